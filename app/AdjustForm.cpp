/*
 * Turns a column of Qt controls into one imaging::Adjustments value and back, and works out where
 * the window goes beside the main window. A user's change to a setting runs through EmitChanged,
 * which refreshes the dependent texts and enabled states, then emits the whole set as Values reads
 * it. SetValues goes the other way with signals blocked, so a caller can load settings without
 * being called back. The pad colour lives in pad_, since its button merely displays it.
 * PlaceToolWindow is plain geometry on rectangles; PlaceBeside feeds it the live windows and
 * applies the answer.
 */
#include "AdjustForm.h"

#include "MainForm.h"

#include "imaging/Dither.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace quellmoor::app {

namespace {

template <typename Value>
struct Choice {
  Value value;
  const char* caption;
};

// The order here is just the order in the list: NewChoice stores the enum value with each entry,
// so rows can move without changing what Chosen and Show find.
constexpr Choice<imaging::Framing> kFramings[] = {
    {imaging::Framing::kNone, "None (top-left corner)"},
    {imaging::Framing::kFit, "Fit (whole picture)"},
    {imaging::Framing::kFill, "Fill (crop the overhang)"},
    {imaging::Framing::kStretch, "Stretch"},
};

constexpr Choice<imaging::Gravity> kGravities[] = {
    {imaging::Gravity::kCentre, "Centre"},
    {imaging::Gravity::kNorth, "Top"},
    {imaging::Gravity::kSouth, "Bottom"},
    {imaging::Gravity::kWest, "Left"},
    {imaging::Gravity::kEast, "Right"},
    {imaging::Gravity::kNorthWest, "Top left"},
    {imaging::Gravity::kNorthEast, "Top right"},
    {imaging::Gravity::kSouthWest, "Bottom left"},
    {imaging::Gravity::kSouthEast, "Bottom right"},
};

constexpr Choice<imaging::PixelAspect> kAspects[] = {
    {imaging::PixelAspect::kPal, "PAL C64"},
    {imaging::PixelAspect::kNtsc, "NTSC C64"},
    {imaging::PixelAspect::kSquare, "Square"},
};

constexpr Choice<imaging::GreyRule> kGreyRules[] = {
    {imaging::GreyRule::kAverage, "Average (R+G+B)/3"},
    {imaging::GreyRule::kLuma, "Luma (Rec. 601)"},
};

// N is deduced from the table, so a new row needs no count changed. The enum is stored as an int,
// the form that Chosen and Show rely on.
template <typename Value, std::size_t N>
QComboBox* NewChoice(const Choice<Value> (&choices)[N], QWidget* parent) {
  auto* box = new QComboBox(parent);
  for (const Choice<Value>& choice : choices)
    box->addItem(QString::fromUtf8(choice.caption), static_cast<int>(choice.value));
  return box;
}

// Value must be the enum of the table that filled `box`; nothing checks it. With no entry selected
// the data is empty and toInt gives 0, so the enumerator numbered 0 comes back.
template <typename Value>
Value Chosen(const QComboBox* box) {
  return static_cast<Value>(box->currentData().toInt());
}

// A value that no entry carries makes findData return -1, which leaves the box with nothing
// selected.
void Show(QComboBox* box, int value) { box->setCurrentIndex(box->findData(value)); }

QSlider* NewSlider(QWidget* parent) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(-100, 100);
  slider->setPageStep(10);
  slider->setMinimumWidth(160);
  return slider;
}

// The slider position nearest to `gamma`.
int GammaPosition(double gamma) {
  // The inverse of 5^(position / 100), so `gamma` must be above 0. For 2.0, ln 2 / ln 5 is 0.4307,
  // giving position 43, which GammaAt turns back into 2.00.
  return static_cast<int>(std::lround(100.0 * std::log(gamma) / std::log(5.0)));
}

}  // namespace

// Controls are filled and set to their defaults before the signals are connected. Adding the first
// entry to a combo box already changes its current index, so an earlier connection would run
// EmitChanged while later controls do not exist yet.
AdjustForm::AdjustForm(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setWindowTitle(QStringLiteral("Adjust Picture"));
  setFont(WindowFont(font()));

  FramingBox = NewChoice(kFramings, this);
  GravityBox = NewChoice(kGravities, this);
  AspectBox = NewChoice(kAspects, this);
  PadButton = new QPushButton(this);
  GreyBox = NewChoice(kGreyRules, this);
  BrightnessSlider = NewSlider(this);
  ContrastSlider = NewSlider(this);
  GammaSlider = NewSlider(this);
  BrightnessValue = new QLabel(this);
  ContrastValue = new QLabel(this);
  GammaValue = new QLabel(this);
  AutoLevelsBox = new QCheckBox(QStringLiteral("Auto Levels"), this);
  DitherBox = new QComboBox(this);
  // The data -1 cannot be a table index, so it marks the choice that leaves dithering to the main
  // window's buttons.
  DitherBox->addItem(QStringLiteral("Dithering buttons"), -1);
  // The data is the index into the whole method table, not the row in this box: row 1 carries
  // kRadioButtonDithers.
  for (std::size_t i = imaging::kRadioButtonDithers; i < imaging::kDitherMethods.size(); ++i) {
    const std::string_view caption = imaging::kDitherMethods[i].caption;
    // A string_view need not end in a null character, so its length is passed along.
    DitherBox->addItem(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                       static_cast<int>(i));
  }
  // With no extra method in the table the box has one entry and nothing to choose.
  DitherBox->setEnabled(DitherBox->count() > 1);
  FlickerBox = new QComboBox(this);
  for (const imaging::ColourFlickerInfo& level : imaging::kColourFlickers)
    FlickerBox->addItem(
        QString::fromUtf8(level.caption.data(), static_cast<qsizetype>(level.caption.size())),
        static_cast<int>(level.level));
  FlickerBox->setToolTip(QStringLiteral(
      "Full Colour: how much the interlaced picture may flicker for colour and detail "
      "(Low for an emulator or a 60 Hz screen, Medium for most screens, High for a PAL CRT)"));
  ResetButton = new QPushButton(QStringLiteral("Reset"), this);

  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Framing:"), FramingBox);
  form->addRow(QStringLiteral("Gravity:"), GravityBox);
  form->addRow(QStringLiteral("Pixel aspect:"), AspectBox);
  form->addRow(QStringLiteral("Pad colour:"), PadButton);
  form->addRow(QStringLiteral("Grey:"), GreyBox);
  const auto sliderRow = [this, form](const QString& caption, QSlider* slider, QLabel* value) {
    auto* row = new QHBoxLayout;
    // Reserves room for a text longer than any the sliders produce (\"-100\" or \"5.00\"), so the
    // slider keeps its width as the number changes.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("-100.00")));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(slider, 1);
    row->addWidget(value);
    form->addRow(caption, row);
  };
  sliderRow(QStringLiteral("Brightness:"), BrightnessSlider, BrightnessValue);
  sliderRow(QStringLiteral("Contrast:"), ContrastSlider, ContrastValue);
  sliderRow(QStringLiteral("Gamma:"), GammaSlider, GammaValue);
  form->addRow(QString(), AutoLevelsBox);
  form->addRow(QStringLiteral("Dither:"), DitherBox);
  form->addRow(QStringLiteral("Flicker:"), FlickerBox);
  form->addRow(QString(), ResetButton);

  // The object names repeat the member names, so a control can be looked up by name with
  // findChild; a new control needs a row here too.
  const std::pair<QObject*, const char*> members[] = {
      {FramingBox, "FramingBox"},
      {GravityBox, "GravityBox"},
      {AspectBox, "AspectBox"},
      {PadButton, "PadButton"},
      {GreyBox, "GreyBox"},
      {BrightnessSlider, "BrightnessSlider"},
      {BrightnessValue, "BrightnessValue"},
      {ContrastSlider, "ContrastSlider"},
      {ContrastValue, "ContrastValue"},
      {GammaSlider, "GammaSlider"},
      {GammaValue, "GammaValue"},
      {AutoLevelsBox, "AutoLevelsBox"},
      {DitherBox, "DitherBox"},
      {FlickerBox, "FlickerBox"},
      {ResetButton, "ResetButton"},
  };
  for (const auto& [member, name] : members) member->setObjectName(QLatin1String(name));

  // Also runs ShowNumbers, which gives the value labels, the pad button and the enabled states
  // their first contents.
  SetValues({});
  ShowFlicker(imaging::ColourFlicker::kMedium);
  for (QComboBox* box : {FramingBox, GravityBox, AspectBox, GreyBox})
    connect(box, &QComboBox::currentIndexChanged, this, &AdjustForm::EmitChanged);
  for (QSlider* slider : {BrightnessSlider, ContrastSlider, GammaSlider})
    connect(slider, &QSlider::valueChanged, this, &AdjustForm::EmitChanged);
  connect(AutoLevelsBox, &QCheckBox::toggled, this, &AdjustForm::EmitChanged);
  connect(PadButton, &QPushButton::clicked, this, &AdjustForm::ChoosePad);
  // The signal's own argument is the row; the lambda drops it and sends the stored method index
  // instead.
  connect(DitherBox, &QComboBox::currentIndexChanged, this,
          [this] { emit DitherChosen(ChosenDither()); });
  connect(FlickerBox, &QComboBox::currentIndexChanged, this,
          [this] { emit FlickerChosen(ChosenFlicker()); });
  // The three calls block the signals of the controls they set, so listeners hear one Reset
  // instead of a series of changes. Reset carries no values: a listener that needs them reads them
  // from the form.
  connect(ResetButton, &QPushButton::clicked, this, [this] {
    SetValues({});
    ShowButtonsChosen();
    ShowFlicker(imaging::ColourFlicker::kMedium);
    emit Reset();
  });
}

// Position 0 gives 1, 100 gives 5, -100 gives 0.2, and 50 gives 2.236, rounded to 2.24. Rounding
// here makes the number shown equal the number used. At the low end neighbours can merge: -99 and
// -100 both give 0.2, so -99 comes back from SetValues as -100.
double AdjustForm::GammaAt(int position) {
  return std::round(100.0 * std::pow(5.0, position / 100.0)) / 100.0;
}

// Disabled controls are read as well, so a gravity chosen for one framing is still reported, and
// kept, under another.
imaging::Adjustments AdjustForm::Values() const {
  imaging::Adjustments values;
  values.framing = Chosen<imaging::Framing>(FramingBox);
  values.gravity = Chosen<imaging::Gravity>(GravityBox);
  values.aspect = Chosen<imaging::PixelAspect>(AspectBox);
  values.pad = pad_;
  values.grey = Chosen<imaging::GreyRule>(GreyBox);
  values.brightness = BrightnessSlider->value();
  values.contrast = ContrastSlider->value();
  values.gamma = GammaAt(GammaSlider->value());
  values.autoLevels = AutoLevelsBox->isChecked();
  return values;
}

void AdjustForm::SetValues(const imaging::Adjustments& values) {
  // The blockers last until the function returns. Without them the first setter that changes
  // something would emit Changed with a mixture of new and old settings.
  const QSignalBlocker blockers[] = {
      QSignalBlocker(FramingBox),  QSignalBlocker(GravityBox),       QSignalBlocker(AspectBox),
      QSignalBlocker(GreyBox),     QSignalBlocker(BrightnessSlider), QSignalBlocker(ContrastSlider),
      QSignalBlocker(GammaSlider), QSignalBlocker(AutoLevelsBox),
  };
  Show(FramingBox, static_cast<int>(values.framing));
  Show(GravityBox, static_cast<int>(values.gravity));
  Show(AspectBox, static_cast<int>(values.aspect));
  // Keeps the 24 colour bits and drops the top byte: 0xFF102030 becomes 0x00102030.
  pad_ = values.pad & 0x00FFFFFFu;
  Show(GreyBox, static_cast<int>(values.grey));
  // The sliders clamp to their range, so a brightness of 150 would show, and be read back, as 100.
  BrightnessSlider->setValue(values.brightness);
  ContrastSlider->setValue(values.contrast);
  GammaSlider->setValue(GammaPosition(values.gamma));
  AutoLevelsBox->setChecked(values.autoLevels);
  // Blocked signals do not reach EmitChanged, so the dependent display is refreshed by hand.
  ShowNumbers();
}

int AdjustForm::ChosenDither() const { return DitherBox->currentData().toInt(); }

imaging::ColourFlicker AdjustForm::ChosenFlicker() const {
  return static_cast<imaging::ColourFlicker>(FlickerBox->currentData().toInt());
}

void AdjustForm::ShowFlicker(imaging::ColourFlicker level) {
  const QSignalBlocker blocker(FlickerBox);
  FlickerBox->setCurrentIndex(FlickerBox->findData(static_cast<int>(level)));
}

// Relies on the \"Dithering buttons\" entry being added first, at row 0.
void AdjustForm::ShowButtonsChosen() {
  const QSignalBlocker blocker(DitherBox);
  DitherBox->setCurrentIndex(0);
}

// Brings everything derived from the controls and pad_ up to date. It emits no setting signal
// itself, so both SetValues and EmitChanged can call it.
void AdjustForm::ShowNumbers() {
  BrightnessValue->setNum(BrightnessSlider->value());
  ContrastValue->setNum(ContrastSlider->value());
  GammaValue->setText(QString::number(GammaAt(GammaSlider->value()), 'f', 2));
  const auto framing = Chosen<imaging::Framing>(FramingBox);
  GravityBox->setEnabled(framing == imaging::Framing::kFill);
  AspectBox->setEnabled(framing == imaging::Framing::kFit || framing == imaging::Framing::kFill);
  PadButton->setEnabled(framing == imaging::Framing::kFit);
  // A swatch and the colour as the converter's --pad takes it.
  const QColor pad = QColor::fromRgb(pad_);
  QPixmap swatch(PadButton->iconSize());
  swatch.fill(pad);
  PadButton->setIcon(swatch);
  // name() writes the colour as #rrggbb, so 0x00FF8000 reads \"#ff8000\".
  PadButton->setText(pad.name());
}

// Cancelling leaves pad_ alone and emits nothing. Assigning pad_ raises no signal, unlike moving a
// slider, so EmitChanged has to be called here.
void AdjustForm::ChoosePad() {
  QColorDialog dialog(QColor::fromRgb(pad_), this);
  dialog.setWindowTitle(QStringLiteral("Pad Colour"));
  if (dialog.exec() != QDialog::Accepted) return;
  const QColor chosen = dialog.selectedColor();
  pad_ = bitmap::Rgb(static_cast<std::uint8_t>(chosen.red()),
                     static_cast<std::uint8_t>(chosen.green()),
                     static_cast<std::uint8_t>(chosen.blue()));
  EmitChanged();
}

// The display is refreshed first, so a listener that runs during Changed already finds the labels
// and enabled states matching the values. The connected signals' arguments are ignored, and the
// state is read afresh.
void AdjustForm::EmitChanged() {
  ShowNumbers();
  emit Changed(Values());
}

namespace {

// The area of `rect` that `covered` hides.
qint64 CoveredArea(const QRect& rect, const QList<QRect>& covered) {
  // Rectangles that overlap each other are counted once apiece. An empty rectangle, such as the
  // default `menu`, adds nothing.
  qint64 area = 0;
  for (const QRect& c : covered) {
    const QRect overlap = rect.intersected(c);
    if (!overlap.isEmpty()) area += qint64(overlap.width()) * overlap.height();
  }
  return area;
}

// `start` moved as little as needed to keep `length` pixels within [low, high] (a length longer
// than the range starts at `low`).
int Within(int start, int length, int low, int high) {
  // Both bounds are inclusive, so the last possible start is high + 1 - length. With length 300 in
  // 0..1023, a start of 900 becomes 724.
  return std::max(low, std::min(start, high + 1 - length));
}

}  // namespace

// QRect's right() and bottom() are the last pixels inside, hence the + 1 and - 1 below. Take a 600
// wide main window, a 250 wide tool, gap 8 and a screen of 0..1023. With the main window at 100
// the tool goes right, at 708; at 300 it goes left, at 42; at 200 neither side fits, so the main
// window moves to 166 and the tool to 774, ending at 1023.
ToolPlacement PlaceToolWindow(const QRect& main, const QList<QRect>& pictures, const QSize& tool,
                              const QRect& available, int gap, const QRect& menu) {
  const int toolTop = Within(main.top(), tool.height(), available.top(), available.bottom());
  // Side by side: right of the main window, else left of it, else the main window moves over
  // just far enough to make room on its right.
  if (main.width() + gap + tool.width() <= available.width()) {
    const int rightOf = main.right() + 1 + gap;
    // The main window's far edge is tested too: one that hangs off the screen is not left there
    // but falls through to the move below.
    if (main.left() >= available.left() && rightOf + tool.width() - 1 <= available.right())
      return {main.topLeft(), {rightOf, toolTop}};
    const int leftOf = main.left() - gap - tool.width();
    if (leftOf >= available.left() && main.right() <= available.right())
      return {main.topLeft(), {leftOf, toolTop}};
    // Main window, gap and tool are clamped as one block, so the tool's right edge stays on the
    // screen.
    const int mainLeft =
        Within(main.left(), main.width() + gap + tool.width(), available.left(), available.right());
    return {{mainLeft, main.top()}, {mainLeft + main.width() + gap, toolTop}};
  }
  // Below the main window, which moves up where that makes room.
  const int toolLeft = Within(main.left(), tool.width(), available.left(), available.right());
  if (main.height() + gap + tool.height() <= available.height()) {
    const int mainTop = Within(main.top(), main.height() + gap + tool.height(), available.top(),
                               available.bottom());
    return {{main.left(), mainTop}, {toolLeft, mainTop + main.height() + gap}};
  }
  // Nowhere clear of the pictures: of the places along the screen's edges, the main window's
  // and the pictures' edges, the one that covers the least of the menu bar (with no window
  // manager, a tool window over it could not be moved away), then of the pictures, then of the
  // main window; the first of equals, beside the main window before elsewhere.
  const int xs[] = {main.right() + 1 + gap, main.left() - gap - tool.width(), available.left(),
                    available.right() + 1 - tool.width(), toolLeft};
  // The order of both lists decides ties, so the preferred places must stay in front.
  const int ys[] = {toolTop, main.bottom() + 1 + gap, available.top(),
                    available.bottom() + 1 - tool.height()};
  QList<int> xChoices(std::begin(xs), std::end(xs));
  QList<int> yChoices(std::begin(ys), std::end(ys));
  // Places flush against a picture's edges, without the gap, tried after the general ones.
  for (const QRect& picture : pictures) {
    xChoices << picture.right() + 1 << picture.left() - tool.width();
    yChoices << picture.bottom() + 1 << picture.top() - tool.height();
  }
  QPoint best;
  // The -1 means no place has been tried yet; areas are never negative, so the first candidate
  // replaces it.
  std::array<qint64, 3> bestCovered{-1, 0, 0};  // menu bar, pictures, main window
  for (int y : yChoices) {
    for (int x : xChoices) {
      const QRect place(QPoint(Within(x, tool.width(), available.left(), available.right()),
                               Within(y, tool.height(), available.top(), available.bottom())),
                        tool);
      // Arrays compare element by element, so {0, 500, 0} beats {1, 0, 0}: one covered menu pixel
      // outweighs any area of picture.
      const std::array<qint64, 3> covered{CoveredArea(place, {menu}), CoveredArea(place, pictures),
                                          CoveredArea(place, {main})};
      // The strict comparison keeps the earlier of equal places, including candidates that
      // clamping has moved to the same spot.
      if (bestCovered[0] < 0 || covered < bestCovered) {
        best = place.topLeft();
        bestCovered = covered;
      }
    }
  }
  return {main.topLeft(), best};
}

void AdjustForm::PlaceBeside(QMainWindow* mainWindow,
                             std::initializer_list<const QWidget*> pictures) {
  // Its frame is not known before it is shown: the main window's margins stand in.
  adjustSize();
  const QSize margins = mainWindow->frameGeometry().size() - mainWindow->geometry().size();
  QList<QRect> shown;
  // A child widget's position is relative to its parent, so its corner is mapped to the screen
  // coordinates that the frames use.
  for (const QWidget* picture : pictures)
    shown << QRect(picture->mapToGlobal(QPoint(0, 0)), picture->size());
  const QMenuBar* menu = mainWindow->menuBar();
  const ToolPlacement place =
      PlaceToolWindow(mainWindow->frameGeometry(), shown, size() + margins,
                      mainWindow->screen()->availableGeometry(), kToolWindowGap,
                      QRect(menu->mapToGlobal(QPoint(0, 0)), menu->size()));
  if (place.main != mainWindow->frameGeometry().topLeft()) mainWindow->move(place.main);
  // For a top-level window move() takes the frame's corner, which is what ToolPlacement holds.
  move(place.tool);
}

}  // namespace quellmoor::app
