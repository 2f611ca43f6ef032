/*
 * Shows in a tool window how a C64 file looks on a screen: both frames blended, the frames in
 * turn, or a heat map of the flicker. SetFrames takes the rendered frames and derives the flicker
 * mean and the heat picture from them; Rebuild then settles the zoom and scales the images the
 * chosen view needs, and Repaint hands one to the ScreenView and runs or stops the frame timer.
 * Changing the view, the zoom or the frames therefore goes through Rebuild, while a timer tick
 * needs Repaint alone. The choices of file and flicker level leave as signals. View, zoom and
 * window size are kept in the settings, but only once the window has been shown.
 */
#include "ScreenForm.h"

#include "AdjustForm.h"

#include "imaging/Framing.h"
#include "imaging/SeenFlicker.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quellmoor::app {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The settings kept from the first time the window is used; the program keeps none before.
QSettings Kept() { return QSettings(QStringLiteral("Quellmoor"), QStringLiteral("quellmoor")); }

// Copies row by row, as each side finds its own line starts. The values go over unchanged, so
// bitmap::Pixel must hold red, green and blue where QRgb does.
QImage ImageOf(const bitmap::Bitmap& picture) {
  QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
  for (int y = 0; y < picture.Height(); ++y)
    std::copy_n(picture.ScanLine(y), picture.Width(), reinterpret_cast<QRgb*>(image.scanLine(y)));
  return image;
}

// PAL leaves the switch and takes the final return, so the function has a result on every path.
QString AspectWords(imaging::PixelAspect aspect) {
  switch (aspect) {
    case imaging::PixelAspect::kNtsc:
      return QStringLiteral("NTSC pixels (0.75 as wide as tall)");
    case imaging::PixelAspect::kSquare:
      return QStringLiteral("square pixels");
    case imaging::PixelAspect::kPal:
      break;
  }
  return QStringLiteral("PAL pixels (0.936 as wide as tall)");
}

// The formats a file can be shown of: every C64 file of the table but the disk, which holds the
// program.
std::vector<conversion::Format> ShownFormats() {
  std::vector<conversion::Format> formats;
  // The table's order becomes the order of the entries in FormatBox.
  for (const conversion::FormatInfo& info : conversion::kFormats)
    if (!info.screen && !info.disk) formats.push_back(info.format);
  return formats;
}

}  // namespace

// The height stays a whole multiple of the rows; only the width takes the pixel shape and is
// rounded. With a ratio of 0.936, a screen 400 wide at zoom 2 becomes 748.8, so 749 across.
QSize ZoomedScreen(const conversion::ScreenGeometry& screen, imaging::PixelAspect aspect,
                   int zoom) {
  const double wide = imaging::PixelWidthOverHeight(aspect);
  return {static_cast<int>(std::lround(screen.width * zoom * wide)), screen.height * zoom};
}

// Tries the zooms downwards and takes the first that fits both ways. 1 is returned untested: a
// room too small even for that leaves the rest to the scroll bars.
int LargestZoom(const conversion::ScreenGeometry& screen, imaging::PixelAspect aspect, QSize room) {
  for (int zoom = kLargestZoom; zoom > 1; --zoom) {
    const QSize size = ZoomedScreen(screen, aspect, zoom);
    if (size.width() <= room.width() && size.height() <= room.height()) return zoom;
  }
  return 1;
}

// The dark surround is the widget's own background, filled by Qt before paintEvent, which draws
// only the image.
ScreenView::ScreenView(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette surround = palette();
  surround.setColor(QPalette::Window, QColor(48, 48, 48));
  setPalette(surround);
}

void ScreenView::Show(const QImage& image) {
  const bool resized = image.size() != shown_.size();
  shown_ = image;
  // The minimum size is what makes the scroll area offer scroll bars. Frames A and B have the same
  // size, so alternating them repaints without a new layout.
  if (resized) setMinimumSize(shown_.size());
  update();
}

void ScreenView::paintEvent(QPaintEvent*) {
  if (shown_.isNull()) return;
  QPainter painter(this);
  // Centres the image when the scroll area has stretched the view beyond it.
  painter.drawImage((width() - shown_.width()) / 2, (height() - shown_.height()) / 2, shown_);
}

void ScreenView::wheelEvent(QWheelEvent* event) {
  // A wheel turn without Ctrl, or a purely sideways one, is no zoom step and takes the normal way
  // to the scroll area.
  if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) {
    QWidget::wheelEvent(event);  // scrolls
    return;
  }
  // Only the direction counts: one event is one step, however large its delta.
  emit ZoomStep(event->angleDelta().y() > 0 ? 1 : -1);
  event->accept();
}

// The boxes are filled before their signals are connected, because the first addItem already
// changes the current index and would otherwise run the handlers on a half-built window.
ScreenForm::ScreenForm(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setWindowTitle(QStringLiteral("C64 Screen"));

  FormatBox = new QComboBox(this);
  for (const conversion::Format format : ShownFormats()) {
    const conversion::FormatInfo& info = conversion::Info(format);
    // The enum value travels as the item's data, so that ShownFormat and ShowFormat do not depend
    // on the order of the entries. The other boxes work the same way.
    FormatBox->addItem(Text(info.caption), static_cast<int>(format));
  }
  FormatBox->setToolTip(
      QStringLiteral("The file shown: the format saved or exported last, or the one chosen here"));
  ModeBox = new QComboBox(this);
  ModeBox->addItem(QStringLiteral("Blend"), static_cast<int>(ScreenMode::kBlend));
  ModeBox->addItem(QStringLiteral("Frames"), static_cast<int>(ScreenMode::kFrames));
  ModeBox->addItem(QStringLiteral("Flicker map"), static_cast<int>(ScreenMode::kFlickerMap));
  ZoomBox = new QComboBox(this);
  // Auto and Fit are marker values among the real zooms. Auto must stay the first entry, as an
  // unknown stored zoom falls back to index 0.
  ZoomBox->addItem(QStringLiteral("Auto"), kAutoZoom);
  for (int zoom = 1; zoom <= kLargestZoom; ++zoom)
    ZoomBox->addItem(QStringLiteral("%1x").arg(zoom), zoom);
  ZoomBox->addItem(QStringLiteral("Fit"), kFitZoom);
  ZoomBox->setToolTip(QStringLiteral(
      "Auto: the largest whole zoom that fits the window; Fit: as large as fits (Ctrl + wheel, "
      "Ctrl + + and Ctrl + - step the zoom)"));
  FlickerBox = new QComboBox(this);
  for (const imaging::ColourFlickerInfo& level : imaging::kColourFlickers)
    FlickerBox->addItem(Text(level.caption), static_cast<int>(level.level));
  FlickerBox->setToolTip(QStringLiteral(
      "Full Colour's flicker, as in Adjust Picture: how much the interlaced formats may flicker "
      "for colour and detail"));
  FlickerMean = new QLabel(this);
  FlickerMean->setToolTip(QStringLiteral(
      "The mean flicker the eye sees over the picture: the frames' step in light, blurred as the "
      "eye blurs it (0: none; 1: black against white on every pixel)"));
  Note = new QLabel(this);
  Note->setWordWrap(true);
  View = new ScreenView(this);
  Scroll = new QScrollArea(this);
  Scroll->setWidget(View);
  // Lets the view grow to fill the viewport with its surround; the minimum size set in
  // ScreenView::Show stops it from shrinking below the image.
  Scroll->setWidgetResizable(true);
  Scroll->setAlignment(Qt::AlignCenter);
  Scroll->setFrameShape(QFrame::NoFrame);

  auto* controls = new QHBoxLayout;
  const auto add = [&](const QString& caption, QWidget* control) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(control);
    controls->addWidget(label);
    controls->addWidget(control);
    controls->addSpacing(8);
  };
  add(QStringLiteral("&File:"), FormatBox);
  add(QStringLiteral("&View:"), ModeBox);
  add(QStringLiteral("&Zoom:"), ZoomBox);
  add(QStringLiteral("F&licker:"), FlickerBox);
  controls->addWidget(FlickerMean);
  controls->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(controls);
  layout->addWidget(Note);
  layout->addWidget(Scroll, 1);

  const std::pair<QObject*, const char*> members[] = {
      {FormatBox, "FormatBox"},     {ModeBox, "ModeBox"},
      {ZoomBox, "ZoomBox"},         {FlickerBox, "FlickerBox"},
      {FlickerMean, "FlickerMean"}, {Note, "Note"},
      {Scroll, "Scroll"},           {View, "View"}};
  for (const auto& [member, name] : members) member->setObjectName(QLatin1String(name));

  // Half the screen's refresh: every frame shown for two refreshes, which any screen keeps.
  if (const QScreen* screen = QGuiApplication::primaryScreen();
      screen != nullptr && screen->refreshRate() >= 20)
    refreshRate_ = screen->refreshRate();
  frameTimer_.setTimerType(Qt::PreciseTimer);
  // Two refreshes in whole milliseconds: at 60 Hz, 2000 / 60 = 33.3 gives 33.
  frameTimer_.setInterval(static_cast<int>(std::lround(2000.0 / refreshRate_)));
  connect(&frameTimer_, &QTimer::timeout, this, [this] {
    shownFrame_ = 1 - shownFrame_;
    Repaint();
  });

  // Nothing is redrawn here: the view keeps its frames until SetFrames or Clear is called.
  connect(FormatBox, &QComboBox::currentIndexChanged, this, [this] {
    Remember();
    emit FormatChosen(ShownFormat());
  });
  connect(ModeBox, &QComboBox::currentIndexChanged, this, [this] {
    // Every change of view starts again from frame A.
    shownFrame_ = 0;
    Remember();
    Rebuild();
  });
  connect(ZoomBox, &QComboBox::currentIndexChanged, this, [this] {
    Remember();
    Rebuild();
  });
  connect(FlickerBox, &QComboBox::currentIndexChanged, this, [this] {
    emit FlickerChosen(static_cast<imaging::ColourFlicker>(FlickerBox->currentData().toInt()));
  });
  connect(View, &ScreenView::ZoomStep, this, &ScreenForm::StepZoom);
  // Ctrl and = is taken as well, since on many keyboards + is the shifted = key.
  for (const QKeySequence& keys :
       {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)})
    connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] { StepZoom(1); });
  connect(new QShortcut(QKeySequence(QKeySequence::ZoomOut), this), &QShortcut::activated, this,
          [this] { StepZoom(-1); });

  ShowFlicker(imaging::ColourFlicker::kMedium);
  // What the user chose in an earlier run, else Blend at the largest zoom that fits.
  QSettings kept = Kept();
  {
    // Without the blockers, restoring the choices would run the handlers, and with them Rebuild,
    // before the window has its size.
    const QSignalBlocker modeBlocker(ModeBox);
    const QSignalBlocker zoomBlocker(ZoomBox);
    // For a stored value that no entry has, findData gives -1, which becomes 0: Blend here, Auto
    // below.
    ModeBox->setCurrentIndex(std::max(0, ModeBox->findData(kept.value("screen/mode", 0).toInt())));
    ZoomBox->setCurrentIndex(
        std::max(0, ZoomBox->findData(kept.value("screen/zoom", kAutoZoom).toInt())));
  }
  // At first: the screen at 3x on PAL pixels with the controls, as far as the screen has room.
  const QSize first = kept.value("screen/size", QSize(1100, 900)).toSize();
  resize(first);
  ShowNote();
}

// Also when the program ends with the window open.
ScreenForm::~ScreenForm() { Remember(); }

conversion::Format ScreenForm::ShownFormat() const {
  return static_cast<conversion::Format>(FormatBox->currentData().toInt());
}

// A format without an entry, such as the disk, leaves the box alone. A real change emits
// FormatChosen just as a choice by the user does; the format already shown emits nothing.
void ScreenForm::ShowFormat(conversion::Format format) {
  const int index = FormatBox->findData(static_cast<int>(format));
  if (index >= 0) FormatBox->setCurrentIndex(index);
}

// Blocked, so that a level set from outside is not sent back as FlickerChosen.
void ScreenForm::ShowFlicker(imaging::ColourFlicker level) {
  const QSignalBlocker blocker(FlickerBox);
  FlickerBox->setCurrentIndex(FlickerBox->findData(static_cast<int>(level)));
}

ScreenMode ScreenForm::Mode() const {
  return static_cast<ScreenMode>(ModeBox->currentData().toInt());
}

// Not blocked: the box's handler does the remembering and the rebuilding.
void ScreenForm::SetMode(ScreenMode mode) {
  ModeBox->setCurrentIndex(ModeBox->findData(static_cast<int>(mode)));
}

// May be kAutoZoom or kFitZoom; zoomInUse_ holds what that came to.
int ScreenForm::ChosenZoom() const { return ZoomBox->currentData().toInt(); }

// `zoom` must be a value the box holds: 1 to kLargestZoom, kAutoZoom or kFitZoom.
void ScreenForm::SetZoom(int zoom) { ZoomBox->setCurrentIndex(ZoomBox->findData(zoom)); }

// Ends on a fixed zoom, so a step leaves Auto or Fit. Under Auto, zoomInUse_ is already a whole
// zoom; under Fit it is 0 and the shown height decides, rounded down: 700 / 272 gives 2, so a step
// up chooses 3x and a step down 1x.
void ScreenForm::StepZoom(int step) {
  // From Auto or Fit, a step starts at the whole zoom nearest what is shown.
  const int from = zoomInUse_ > 0 ? zoomInUse_ : std::max(1, View->Shown().height() / 272);
  SetZoom(std::clamp(from + step, 1, kLargestZoom));
}

void ScreenForm::SetFrames(conversion::FileOnScreen frames, imaging::PixelAspect aspect) {
  aspect_ = aspect;
  std::vector<float> map(static_cast<std::size_t>(imaging::kPictureWidth) *
                         imaging::kPictureHeight);
  // Read before `frames` is moved from below. The map and its mean get the same columns, so both
  // speak of the same part of the picture.
  const imaging::ScreenColumns columns = frames.frames.columns;
  imaging::SeenFlickerMap(frames.frames.a, frames.frames.b, map, columns);
  meanFlicker_ = imaging::MeanOverColumns(map, columns);
  // The heat over the picture in grey, where no colour of the picture passes for heat.
  bitmap::Bitmap grey = frames.blend;
  // The plain mean of the three channels: 90, 120 and 30 give 80.
  for (bitmap::Pixel& pixel : grey.Pixels())
    pixel = bitmap::Grey(static_cast<std::uint8_t>(
        (bitmap::Red(pixel) + bitmap::Green(pixel) + bitmap::Blue(pixel)) / 3));
  bitmap::Bitmap heat;
  conversion::RenderFlickerMap(grey, map, heat);
  heat_ = heat;
  // Must come after the last use of `frames`, as the move empties it.
  frames_ = std::move(frames);
  Rebuild();
}

// With no frames and no mean, ShowNote drops the flicker figure and asks for a picture. aspect_
// stays as the last SetFrames left it.
void ScreenForm::Clear() {
  frames_.reset();
  meanFlicker_.reset();
  heat_ = {};
  Rebuild();
}

// Sets the picture into the whole screen with its border, coloured from the colodore palette. The
// zoom is not applied here but by Rebuild.
QImage ScreenForm::Scaled(const bitmap::Bitmap& display) const {
  const conversion::ScreenGeometry screen = conversion::ScreenOf(aspect_);
  const imaging::Rgb border =
      imaging::PaletteColours(imaging::PaletteId::kColodore)[conversion::kBorderColour];
  return ImageOf(conversion::OnScreen(display, screen, bitmap::Rgb(border.r, border.g, border.b)));
}

void ScreenForm::Rebuild() {
  const conversion::ScreenGeometry screen = conversion::ScreenOf(aspect_);
  const QSize room = Scroll->viewport()->size();
  const int chosen = ChosenZoom();
  // 0 stands for Fit, which has no whole zoom; StepZoom and ShowNote test for it.
  zoomInUse_ = chosen == kAutoZoom  ? LargestZoom(screen, aspect_, room)
               : chosen == kFitZoom ? 0
                                    : chosen;
  if (!frames_) {
    blend_ = frameA_ = frameB_ = {};
    Repaint();
    ShowNote();
    return;
  }
  QSize size;
  if (zoomInUse_ > 0) {
    size = ZoomedScreen(screen, aspect_, zoomInUse_);
  } else {
    const QSize one = ZoomedScreen(screen, aspect_, 1);
    // The tighter direction decides, but never below a quarter: a 360 x 272 screen in a room of
    // 900 x 544 could grow 2.5 or 2 times, so it takes 2 and becomes 720 x 544.
    const double scale = std::max(
        0.25, std::min(double(room.width()) / one.width(), double(room.height()) / one.height()));
    size = QSize(static_cast<int>(std::lround(one.width() * scale)),
                 static_cast<int>(std::lround(one.height() * scale)));
  }
  // Whole rows for each C64 row; across, each C64 pixel is `aspect` of a row high, so the columns
  // are resampled from the whole zoom's blocks, which keeps them sharp but at their edges.
  const auto zoomed = [&](const QImage& image) {
    if (zoomInUse_ == 0) return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // First every pixel becomes a sharp block, then only the width is resampled: 400 pixels at
    // zoom 2 make blocks 800 across, squeezed to 749 for a ratio of 0.936. With square pixels the
    // widths agree and the second step falls away.
    const QImage blocks = image.scaled(image.width() * zoomInUse_, size.height(),
                                       Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return blocks.width() == size.width()
               ? blocks
               : blocks.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  };
  // Only what the view shows: each is a few milliseconds at the larger zooms.
  blend_ = frameA_ = frameB_ = heatScaled_ = {};
  // The images of the other views are now empty, so a change of view needs Rebuild, not just
  // Repaint.
  switch (Mode()) {
    case ScreenMode::kBlend:
      blend_ = zoomed(Scaled(frames_->blend));
      break;
    case ScreenMode::kFrames:
      // Both frames are scaled ahead, which leaves the timer nothing to do but swap them.
      frameA_ = zoomed(Scaled(frames_->frames.a));
      frameB_ = zoomed(Scaled(frames_->frames.b));
      break;
    case ScreenMode::kFlickerMap:
      heatScaled_ = zoomed(Scaled(heat_));
      break;
  }
  Repaint();
  ShowNote();
}

void ScreenForm::Repaint() {
  const ScreenMode mode = Mode();
  const bool frames = mode == ScreenMode::kFrames && frames_ && frames_->interlaced;
  // A running timer is left alone, because start() would begin its interval anew. A hidden window
  // does not start it; showEvent comes back here through Rebuild.
  if (frames && isVisible() && !frameTimer_.isActive()) frameTimer_.start();
  // Back to frame A, which is also the one shown for a file that is not interlaced.
  if (!frames) {
    frameTimer_.stop();
    shownFrame_ = 0;
  }
  switch (mode) {
    case ScreenMode::kBlend:
      View->Show(blend_);
      break;
    case ScreenMode::kFrames:
      View->Show(shownFrame_ == 0 ? frameA_ : frameB_);
      break;
    case ScreenMode::kFlickerMap:
      View->Show(heatScaled_);
      break;
  }
  ShowNote();
}

void ScreenForm::ShowNote() {
  FlickerMean->setText(meanFlicker_
                           ? QStringLiteral("seen flicker %1 (mean)").arg(*meanFlicker_, 0, 'f', 4)
                           : QString());
  if (!frames_) {
    Note->setText(QStringLiteral("No picture: open one."));
    return;
  }
  const QString what = Text(conversion::Info(ShownFormat()).what);
  const QString file = frames_->description.empty()
                           ? what
                           : QStringLiteral("%1: %2").arg(what, Text(frames_->description));
  const QString zoom =
      zoomInUse_ > 0 ? QStringLiteral("%1x").arg(zoomInUse_) : QStringLiteral("fitted");
  const QString shape = QStringLiteral("%1, %2").arg(AspectWords(aspect_), zoom);
  QString view;
  switch (Mode()) {
    case ScreenMode::kBlend:
      view = frames_->interlaced ? QStringLiteral("Blend: what the eye sees of the two frames")
                                 : QStringLiteral("one frame, shown on every video frame");
      break;
    case ScreenMode::kFrames:
      // The rate is worked out from the timer's rounded interval: 33 ms gives 30.3, shown as 30.
      view = frames_->interlaced ? QStringLiteral(
                                       "Frames: A and B in turn, %1 times a second (half this "
                                       "screen's %2 Hz; a C64 shows 50, so the shimmer is "
                                       "exaggerated)")
                                       .arg(1000.0 / frameTimer_.interval(), 0, 'f', 0)
                                       .arg(refreshRate_, 0, 'f', 0)
                                 : QStringLiteral("Frames: one frame, nothing alternates");
      break;
    case ScreenMode::kFlickerMap:
      view = QStringLiteral(
          "Flicker map: the flicker the eye sees as heat (red a little, white the most) on the "
          "picture dimmed to grey");
      break;
  }
  // Two lines in every view, so that the screen does not move when the view changes.
  Note->setText(file + QStringLiteral(".\n") + view + QStringLiteral(". ") + shape + '.');
}

// Does nothing until showEvent has set remember_, so a window that was never opened leaves no
// settings behind. The file format and flicker level are not kept.
void ScreenForm::Remember() const {
  if (!remember_) return;
  QSettings kept = Kept();
  kept.setValue("screen/mode", ModeBox->currentData().toInt());
  // Stores the choice, not zoomInUse_, so that Auto and Fit adapt again in the next run.
  kept.setValue("screen/zoom", ChosenZoom());
  kept.setValue("screen/size", size());
}

void ScreenForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  remember_ = true;
  // Emitted before Rebuild, so that frames set by a directly connected slot are in place. Rebuild
  // is needed in any case: the viewport may have a new size, and the frame timer was stopped on
  // hiding.
  emit Shown();
  Rebuild();
}

void ScreenForm::hideEvent(QHideEvent* event) {
  frameTimer_.stop();
  Remember();
  QWidget::hideEvent(event);
}

void ScreenForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only Auto and Fit depend on the room; a fixed zoom keeps its images and just scrolls.
  if (ChosenZoom() == kAutoZoom || ChosenZoom() == kFitZoom) Rebuild();
}

void ScreenForm::PlaceBeside(QMainWindow* mainWindow,
                             std::initializer_list<const QWidget*> pictures) {
  // The main window's frame thickness serves for this window too: 1016 x 739 outside and 1000 x
  // 700 inside give 16 x 39. The main window should be on screen already, or its frame may not be
  // counted yet.
  const QSize margins = mainWindow->frameGeometry().size() - mainWindow->geometry().size();
  QList<QRect> shown;
  for (const QWidget* picture : pictures)
    shown << QRect(picture->mapToGlobal(QPoint(0, 0)), picture->size());
  const QRect available = mainWindow->screen()->availableGeometry();
  // No larger than the screen leaves room for.
  resize(size().boundedTo(available.size() - margins));
  const QMenuBar* menu = mainWindow->menuBar();
  // Everything here is in global coordinates and outer sizes, frame included, which is also what
  // move() expects for a window.
  const ToolPlacement place =
      PlaceToolWindow(mainWindow->frameGeometry(), shown, size() + margins, available,
                      kToolWindowGap, QRect(menu->mapToGlobal(QPoint(0, 0)), menu->size()));
  // The main window moves only if the placement asks for another corner.
  if (place.main != mainWindow->frameGeometry().topLeft()) mainWindow->move(place.main);
  move(place.tool);
}

}  // namespace quellmoor::app
