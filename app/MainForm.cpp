#include "MainForm.h"

#include "AboutForm.h"
#include "AdjustForm.h"
#include "DisabledItemTips.h"
#include "ErrorBox.h"
#include "ScreenForm.h"
#include "StartUp.h"

#include "bitmap/BmpReader.h"
#include "c64/C64Picture.h"
#include "c64/ReadError.h"
#include "c64/SafeFile.h"
#include "c64/Viewer.h"
#include "imaging/Palette.h"
#include "picture/PictureReader.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "conversion/InputFile.h"
#include "conversion/Moves.h"
#include "conversion/PngFile.h"
#include "conversion/Screen.h"

namespace quellmoor::app {

namespace {

constexpr int kClientWidth = 695;
constexpr int kClientHeight = 423;  // below the menu bar, the status bar included
constexpr int kStatusBarHeight = 19;
constexpr int kStatusPanel0Width = 400;

std::string LocalPath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A label or radio button at its place; where the platform's font is wider than the one the
// layout was drawn with, the control grows to the right so that its text is not cut off.
void PlaceText(QWidget* control, int left, int top, int width, int height) {
  control->setGeometry(left, top, std::max(width, control->sizeHint().width()), height);
}

QFrame* NewBevel(QWidget* parent, const QRect& place) {
  auto* bevel = new QFrame(parent);
  bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  bevel->setLineWidth(1);
  bevel->setAttribute(Qt::WA_TransparentForMouseEvents);
  bevel->setGeometry(place);
  return bevel;
}

// The palette the window shows the C64's colours in, and the colour conversion aims at.
constexpr imaging::PaletteId kWindowPalette = imaging::PaletteId::kColodore;

// The first local file among what is dragged, or empty.
QString DraggedFile(const QMimeData* data) {
  if (data == nullptr) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

}  // namespace

QFont WindowFont(QFont base) {
  base.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
                    QStringLiteral("Helvetica"), QStringLiteral("Arial")});
  base.setPixelSize(11);
  return base;
}

QString ProgramFileName(const QString& chosen) {
  if (chosen.endsWith(QStringLiteral(".prg"), Qt::CaseInsensitive)) return chosen;
  return chosen + QStringLiteral(".prg");
}

TForm1::TForm1(const QByteArray& bannerJpeg, QWidget* parent)
    : QMainWindow(parent),
      buffers_(std::make_unique<ProgramBuffers>()),
      sourceBitmap_(imaging::kPictureWidth, imaging::kPictureHeight),
      conversion_(std::make_unique<conversion::Conversion>()) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Quellmoor - ") + QLatin1String(kMakersNotice));
  setWindowIcon(MainIcon());
  setFont(WindowFont(font()));

  BuildMenu();
  BuildControls();
  BuildStatusBar();
  OpenDialog1 = new FileDialog(this, QFileDialog::AcceptOpen);
  SaveDialog1 = new FileDialog(this, QFileDialog::AcceptSave);
  ExportDialog1 = new FileDialog(this, QFileDialog::AcceptSave);
  AdjustForm1 = new AdjustForm(this);
  connect(AdjustForm1, &AdjustForm::Changed, this, &TForm1::OnAdjustmentsChanged);
  connect(AdjustForm1, &AdjustForm::DitherChosen, this, &TForm1::OnExtraDitherChosen);
  connect(AdjustForm1, &AdjustForm::FlickerChosen, this, &TForm1::OnFlickerChosen);
  connect(AdjustForm1, &AdjustForm::Reset, this, &TForm1::OnAdjustmentsReset);
  ScreenForm1 = new ScreenForm(this);
  connect(ScreenForm1, &ScreenForm::Shown, this,
          [this] { RunGuarded(this, [this] { UpdateScreen(); }); });
  connect(ScreenForm1, &ScreenForm::FormatChosen, this,
          [this] { RunGuarded(this, [this] { UpdateScreen(); }); });
  connect(ScreenForm1, &ScreenForm::FlickerChosen, this, &TForm1::OnFlickerChosen);
  setAcceptDrops(true);
  NameMembers();
  Image3->SetGraphic(DecodeJpeg(bannerJpeg));

  const int menuHeight = MainMenu1->heightForWidth(kClientWidth) > 0
                             ? MainMenu1->heightForWidth(kClientWidth)
                             : MainMenu1->sizeHint().height();
  resize(kClientWidth, menuHeight + kClientHeight);
  move(64, 97);

  // Selecting a button fires its handler; no picture is loaded yet, so it only sets the choice.
  RadioButton2->setChecked(true);
}

TForm1::~TForm1() = default;

void TForm1::NameMembers() {
  const std::pair<QObject*, const char*> members[] = {
      {MainMenu1, "MainMenu1"},
      {FileF1, "FileF1"},
      {Open1, "Open1"},
      {Save1, "Save1"},
      {Quit1, "Quit1"},
      {About1, "About1"},
      {Bevel1, "Bevel1"},
      {Bevel2, "Bevel2"},
      {Image1, "Image1"},
      {Image2, "Image2"},
      {OpenDialog1, "OpenDialog1"},
      {SaveDialog1, "SaveDialog1"},
      {Export1, "Export1"},
      {ExportDialog1, "ExportDialog1"},
      {RadioGroup1, "RadioGroup1"},
      {RadioButton1, "RadioButton1"},
      {RadioButton2, "RadioButton2"},
      {RadioButton3, "RadioButton3"},
      {RadioButton4, "RadioButton4"},
      {StatusBar1, "StatusBar1"},
      {SaveC64Executable1, "SaveC64Executable1"},
      {ExecutableColorScheme1, "ExecutableColorScheme1"},
      {Greyscale1, "Greyscale1"},
      {SkinTone1, "SkinTone1"},
      {ColdBlue1, "ColdBlue1"},
      {Bevel3, "Bevel3"},
      {Image3, "Image3"},
      {Label1, "Label1"},
      {Label2, "Label2"},
      {Picture1, "Picture1"},
      {AdjustPicture1, "AdjustPicture1"},
      {ShowC64Colours1, "ShowC64Colours1"},
      {FullColour1, "FullColour1"},
      {AdjustForm1, "AdjustForm1"},
      {C64Screen1, "C64Screen1"},
      {ScreenForm1, "ScreenForm1"},
  };
  for (const auto& [member, name] : members) member->setObjectName(QLatin1String(name));
}

void TForm1::BuildMenu() {
  MainMenu1 = menuBar();
  FileF1 = MainMenu1->addMenu(QStringLiteral("&File"));
  Open1 = FileF1->addAction(QStringLiteral("&Open Bitmap"));
  Save1 = FileF1->addAction(QStringLiteral("&Save C64 MCI"));
  SaveC64Executable1 = FileF1->addAction(QStringLiteral("Save C64 &Executable"));
  Export1 = FileF1->addAction(QStringLiteral("E&xport..."));
  Quit1 = FileF1->addAction(QStringLiteral("&Quit"));
  ExecutableColorScheme1 = MainMenu1->addMenu(QStringLiteral("Executable Color Scheme"));
  Greyscale1 =
      ExecutableColorScheme1->addAction(Text(c64::kColourSchemes[c64::kGreyscale].caption));
  SkinTone1 = ExecutableColorScheme1->addAction(Text(c64::kColourSchemes[c64::kSkinTone].caption));
  ColdBlue1 = ExecutableColorScheme1->addAction(Text(c64::kColourSchemes[c64::kColdBlue].caption));
  Picture1 = MainMenu1->addMenu(QStringLiteral("Picture"));
  AdjustPicture1 = Picture1->addAction(QStringLiteral("Adjust Picture..."));
  ShowC64Colours1 = Picture1->addAction(QStringLiteral("Show C64 Colours"));
  ShowC64Colours1->setCheckable(true);
  FullColour1 = Picture1->addAction(QStringLiteral("Full Colour"));
  FullColour1->setCheckable(true);
  C64Screen1 = Picture1->addAction(QStringLiteral("C64 Screen"));
  About1 = MainMenu1->addAction(QStringLiteral("About"));

  connect(Open1, &QAction::triggered, this, &TForm1::Open1Click);
  connect(Save1, &QAction::triggered, this, &TForm1::Save1Click);
  connect(SaveC64Executable1, &QAction::triggered, this, &TForm1::SaveC64Executable1Click);
  connect(Export1, &QAction::triggered, this, &TForm1::Export1Click);
  connect(Quit1, &QAction::triggered, this, &TForm1::Quit1Click);
  connect(Greyscale1, &QAction::triggered, this, &TForm1::Greyscale1Click);
  connect(SkinTone1, &QAction::triggered, this, &TForm1::SkinTone1Click);
  connect(ColdBlue1, &QAction::triggered, this, &TForm1::ColdBlue1Click);
  connect(About1, &QAction::triggered, this, &TForm1::About1Click);
  connect(AdjustPicture1, &QAction::triggered, this, &TForm1::AdjustPicture1Click);
  connect(ShowC64Colours1, &QAction::triggered, this, &TForm1::ShowC64Colours1Click);
  connect(FullColour1, &QAction::triggered, this, &TForm1::FullColour1Click);
  connect(C64Screen1, &QAction::triggered, this, &TForm1::C64Screen1Click);
  new DisabledItemTips(this, {FileF1, ExecutableColorScheme1, Picture1});
}

void TForm1::BuildControls() {
  // Positions are fixed, relative to the client area below the menu bar; nothing follows the
  // window's size. Controls made later paint over earlier ones.
  auto* client = new QWidget(this);
  setCentralWidget(client);

  Bevel1 = NewBevel(client, {8, 80, 337, 217});
  Bevel2 = NewBevel(client, {352, 80, 337, 217});
  Image1 = new PictureControl(client);
  Image1->setGeometry(16, 88, imaging::kPictureWidth, imaging::kPictureHeight);
  Image2 = new PictureControl(client);
  Image2->setGeometry(360, 88, imaging::kPictureWidth, imaging::kPictureHeight);
  Bevel3 = NewBevel(client, {40, 0, 617, 73});
  Image3 = new PictureControl(client);
  Image3->setGeometry(48, 7, 601, 60);

  Label1 = new QLabel(QStringLiteral("Source Image"), client);
  PlaceText(Label1, 144, 300, 66, 13);
  Label2 = new QLabel(QStringLiteral("Simulated Deflickered C64 Output"), client);
  PlaceText(Label2, 440, 300, 160, 13);

  // The buttons lie over the frame, not in it: as siblings they exclude each other.
  RadioGroup1 = new QGroupBox(QStringLiteral("Dithering"), client);
  RadioGroup1->setGeometry(296, 304, 113, 89);
  // The caption sits on the frame's top line, as in a classic captioned frame, so the first
  // button clears the frame.
  RadioGroup1->setStyleSheet(
      QStringLiteral("QGroupBox { border: 2px groove palette(mid); margin-top: 6px; }"
                     "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                     " left: 7px; padding: 0px 1px; }"));
  QRadioButton** buttons[] = {&RadioButton1, &RadioButton2, &RadioButton3, &RadioButton4};
  const int widths[] = {73, 105, 49, 49};
  for (std::size_t i = 0; i < std::size(buttons); ++i) {
    auto* button = new QRadioButton(Text(imaging::kDitherMethods[i].caption), client);
    PlaceText(button, 304, 320 + 16 * static_cast<int>(i), widths[i], 17);
    *buttons[i] = button;
  }
  // Only a button that becomes selected runs its handler, by mouse or by keyboard.
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton1Click();
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton2Click();
  });
  connect(RadioButton3, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton3Click();
  });
  connect(RadioButton4, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton4Click();
  });
}

void TForm1::BuildStatusBar() {
  StatusBar1 = new QStatusBar(this);
  setStatusBar(StatusBar1);
  StatusBar1->setSizeGripEnabled(true);
  StatusBar1->setFixedHeight(kStatusBarHeight);
  for (QLabel*& panel : statusPanels_) {
    panel = new QLabel(StatusBar1);
    panel->setTextFormat(Qt::PlainText);  // file names are never markup
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  }
  statusPanels_[0]->setFixedWidth(kStatusPanel0Width);
  // Panel 1 takes the rest; a long text is cut at its end rather than widening the window.
  statusPanels_[1]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  StatusBar1->addWidget(statusPanels_[0]);
  StatusBar1->addWidget(statusPanels_[1], 1);
}

QString TForm1::StatusText(int panel) const { return statusPanels_[panel]->text(); }

void TForm1::SetStatusText(int panel, const QString& text) { statusPanels_[panel]->setText(text); }

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TForm1::FormClose() { QCoreApplication::exit(0); }

void TForm1::Quit1Click() {
  RunGuarded(this, [] { QCoreApplication::exit(0); });
}

imaging::DitherMethod TForm1::SelectedDither() const {
  if (RadioButton2->isChecked()) return imaging::DitherMethod::kFloydSteinberg;
  if (RadioButton3->isChecked()) return imaging::DitherMethod::kJarvis;
  if (RadioButton4->isChecked()) return imaging::DitherMethod::kStucki;
  return imaging::DitherMethod::kNone;
}

imaging::DitherMethod TForm1::ConversionDither() const {
  return extraDither_.value_or(SelectedDither());
}

void TForm1::Open1Click() {
  RunGuarded(this, [this] {
    const QString bmpPattern = QStringLiteral("*.bmp");
    const QStringList filters = {bmpPattern, QLatin1String(kPicturesFilter),
                                 QLatin1String(kC64PicturesFilter)};
    OpenDialog1->SetFileName(bmpPattern);
    OpenDialog1->setNameFilters(filters);
    // After the first Open, the folder and the entry used last, while the program runs.
    if (!lastOpenFolder_.isEmpty()) OpenDialog1->setDirectory(lastOpenFolder_);
    if (filters.contains(lastOpenFilter_) && lastOpenFilter_ != bmpPattern) {
      OpenDialog1->selectNameFilter(lastOpenFilter_);
      OpenDialog1->SetFileName(QString());
    }
    if (!OpenDialog1->Execute()) return;
    const QString chosenFilter = OpenDialog1->selectedNameFilter();
    if (filters.contains(chosenFilter)) lastOpenFilter_ = chosenFilter;
    lastOpenFolder_ = QFileInfo(OpenDialog1->FileName()).absolutePath();
    // On its first entry the dialog reads bitmaps alone, as it always has; the pictures entry,
    // the C64 pictures entry or a pattern the user typed lets the content choose the format.
    LoadPicture(OpenDialog1->FileName(), chosenFilter != bmpPattern);
  });
}

void TForm1::OpenFile(const QString& fileName) {
  RunGuarded(this, [this, &fileName] { LoadPicture(fileName, true); });
}

void TForm1::LoadC64Picture(const QString& fileName, conversion::Input& in) {
  std::unique_ptr<c64::C64PictureFile> file = std::move(in.c64);
  try {
    // A disk of several pictures: the user chooses one; cancelling changes nothing.
    if (file->format == c64::C64Format::kDiskImage) {
      const std::vector<std::string> names = c64::DiskPictureNames(in.c64Bytes);
      if (names.size() > 1) {
        const std::optional<std::string> chosen = ChooseDiskPicture(fileName, names);
        if (!chosen) return;
        if (*chosen != file->programName)
          file = c64::ReadC64Picture(in.c64Bytes, LocalPath(fileName), *chosen);
      }
    }
  } catch (const c64::ReadError& error) {
    throw std::runtime_error(LocalPath(fileName) + ": " + error.what());
  }
  const QString description = Text(file->description);
  // What a picture to convert left, so that the next one finds it as it was.
  if (conversion_->C64() == nullptr) {
    statusBeforeC64_ = StatusText(1);
    adjustShownBeforeC64_ = AdjustForm1->isVisible();
  }
  auto next = std::make_unique<conversion::Conversion>();
  next->SetC64Picture(std::move(file));
  next->SetSettings(SettingsFor(ConversionDither(), true));
  // Both pictures show what a PAL screen shows of it.
  sourceBitmap_ = next->ColourView(kWindowPalette);
  loadedFile_ = fileName;
  conversion_ = std::move(next);
  ShowFullColourState();
  ShowSource();
  RunConversion(ConversionDither());
  buffers_->imageLoaded = 1;
  // What it is in the wide panel, where the longest description fits; the file beside it.
  SetStatusText(0, description);
  c64Status_ = QStringLiteral("Loaded ") + fileName;
  SetStatusText(1, c64Status_);
}

std::optional<std::string> TForm1::ChooseDiskPicture(const QString& fileName,
                                                     const std::vector<std::string>& names) {
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("DiskPictureChoice"));
  dialog.setWindowTitle(ApplicationTitle());
  dialog.setLabelText(QStringLiteral("%1 holds %2 pictures. Open which?")
                          .arg(QFileInfo(fileName).fileName())
                          .arg(names.size()));
  dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
  QStringList items;
  // The directory's names are PETSCII, which is ASCII for the letters, digits and signs they hold.
  for (const std::string& name : names)
    items << QString::fromLatin1(name.data(), qsizetype(name.size()));
  dialog.setComboBoxItems(items);
  dialog.setTextValue(items.front());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const qsizetype index = items.indexOf(dialog.textValue());
  if (index < 0) return std::nullopt;
  return names[static_cast<std::size_t>(index)];
}

void TForm1::LoadPicture(const QString& fileName, bool anyFormat) {
  // Everything is made before anything is replaced, so a failed Open changes nothing.
  const std::string path = LocalPath(fileName);
  bitmap::Bitmap fitted;
  // Bitmaps only: the classic reader, its messages and its picture.
  if (!anyFormat) bitmap::LoadFromFile(fitted, path);
  picture::Picture read;
  try {
    // The whole picture too, reduced, for framing now or later.
    picture::ReadOptions options;
    options.corner = anyFormat;
    options.whole = true;
    if (anyFormat) {
      // A C64 picture file or another picture, told apart as every shell tells them.
      picture::PictureReader reader;
      conversion::Input in = conversion::ReadInput(path, reader, options);
      if (in.c64) return LoadC64Picture(fileName, in);
      read = std::move(in.picture);
    } else {
      read = picture::ReadPicture(path, options);
    }
  } catch (const picture::PictureError& error) {
    throw std::runtime_error(path + ": " + error.what());
  } catch (const c64::ReadError& error) {
    throw std::runtime_error(path + ": " + error.what());
  }
  if (anyFormat) fitted = std::move(read.corner);
  bitmap::Fit(fitted, imaging::kPictureWidth, imaging::kPictureHeight);
  auto next = std::make_unique<conversion::Conversion>();
  // The picture's settings, not those of a C64 picture open before it.
  next->SetSettings(SettingsFor(ConversionDither(), false));
  next->SetPicture(fitted, std::move(read.whole));
  next->Framed();
  sourceBitmap_ = std::move(fitted);
  loadedFile_ = fileName;
  const bool afterC64 = conversion_->C64() != nullptr;
  conversion_ = std::move(next);
  ShowSource();
  RunConversion(ConversionDither());
  buffers_->imageLoaded = 1;
  SetStatusText(0, QStringLiteral("Loaded ") + fileName);
  if (afterC64) {
    // As if no C64 picture had been opened: the items, the tool window and the file's name go.
    ShowFullColourState();
    if (StatusText(1) == c64Status_) SetStatusText(1, statusBeforeC64_);
    if (adjustShownBeforeC64_) AdjustForm1->show();
  }
}

void TForm1::ShowSource() {
  if (adjustments_.framing == imaging::Framing::kNone || !conversion_->HasPicture() ||
      conversion_->C64() != nullptr)
    Image1->Draw(sourceBitmap_);
  else
    Image1->Draw(conversion_->Framed());
}

void TForm1::ShowPreview() {
  if (!ShowC64Colours1->isChecked() && conversion_->C64() == nullptr) {
    Image2->Draw(fields_.even);
    return;
  }
  // The colours of the scheme the next program file would carry, as the viewer block holds it.
  Image2->Draw(Current().ColourView(kWindowPalette));
}

conversion::Settings TForm1::SettingsFor(imaging::DitherMethod dither) const {
  return SettingsFor(dither, conversion_ != nullptr && conversion_->C64() != nullptr);
}

conversion::Settings TForm1::SettingsFor(imaging::DitherMethod dither, bool c64) const {
  conversion::Settings settings;
  // A C64 picture is converted again, where a format cannot hold it, as the converter does
  // without options: the controls that would change that are disabled while it is open.
  if (c64) {
    settings.colourSettings.layout = conversion::Info(conversion::Format::kPrg).layout;
    settings.colourSettings.palette = kWindowPalette;
    return settings;
  }
  settings.adjustments = adjustments_;
  settings.dither = dither;
  settings.colour = FullColour1->isChecked();
  settings.scheme = scheme_;
  // The layout of what Save C64 Executable writes.
  settings.colourSettings.layout = conversion::Info(conversion::Format::kPrg).layout;
  settings.colourSettings.palette = kWindowPalette;
  settings.colourSettings.flicker = flicker_;
  return settings;
}

conversion::Conversion& TForm1::Current() {
  conversion_->SetSettings(SettingsFor(ConversionDither()));
  return *conversion_;
}

const imaging::ColourPicture& TForm1::ColourPicture() const {
  static const imaging::ColourPicture none{};
  return conversion_->HasPicture() ? conversion_->Colour() : none;
}

void TForm1::FollowScheme() {
  // The colour conversion chooses its own colours: no scheme changes it; nor one a C64 picture.
  if (buffers_->imageLoaded != 1 || FullColour1->isChecked() || conversion_->C64() != nullptr)
    return;
  // The core's extra dithers may place the levels by the scheme's light.
  if (extraDither_.has_value())
    RunConversion(*extraDither_);
  else if (ShowC64Colours1->isChecked())
    ShowPreview();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString fileName = DraggedFile(event->mimeData());
  if (fileName.isEmpty()) return;
  event->acceptProposedAction();
  // Opened once the drop has ended, so that an error box does not hold up the dragging program.
  QMetaObject::invokeMethod(
      this, [this, fileName] { OpenFile(fileName); }, Qt::QueuedConnection);
}

void TForm1::AdjustPicture1Click() {
  RunGuarded(this, [this] {
    // Clear of the pictures where the screen has room, the first time and whenever it was closed.
    if (AdjustForm1->isHidden()) AdjustForm1->PlaceBeside(this, {Image1, Image2});
    AdjustForm1->show();
    AdjustForm1->raise();
    AdjustForm1->activateWindow();
  });
}

void TForm1::ShowC64Colours1Click() {
  RunGuarded(this, [this] {
    if (buffers_->imageLoaded == 1) ShowPreview();  // the other view of the same conversion
  });
}

void TForm1::FullColour1Click() {
  RunGuarded(this, [this] {
    ShowFullColourState();
    // What the next program file holds, in place of a scheme's words that no longer hold.
    SetStatusText(1, FullColour1->isChecked()
                         ? QStringLiteral("Full Colour: C64 Executable will be saved in the "
                                          "picture's own colours")
                         : Text(c64::kColourSchemes[scheme_].statusText));
    // Either way the right picture and what the saves write come from the other conversion.
    if (buffers_->imageLoaded == 1) RunConversion(ConversionDither());
  });
}

void TForm1::ShowFullColourState() {
  const bool c64 = conversion_->C64() != nullptr;
  // A tip shown for an item or a button would otherwise stay, as it is cleared only by a tip.
  StatusBar1->clearMessage();
  const bool colour = FullColour1->isChecked() && !c64;
  // The tips say why an item is disabled; with Full Colour off every item is as it always was.
  const auto disable = [](QAction* item, bool off, const QString& why) {
    item->setEnabled(!off);
    item->setStatusTip(off ? why : QString());
  };
  disable(Save1, colour,
          QStringLiteral("Full Colour: the raw MCI image has no room for colours; "
                         "use Save C64 Executable or Export..."));
  // A C64 picture is shown and saved as it is; where a format cannot hold it, it is converted
  // again as the converter converts it without options.
  const QString asItIs = QStringLiteral("A C64 picture is shown and saved as it is");
  const QString ownColours = QStringLiteral("Full Colour chooses the colours of every cell itself");
  for (QAction* scheme : {Greyscale1, SkinTone1, ColdBlue1})
    disable(scheme, colour || c64, c64 ? asItIs : ownColours);
  disable(ShowC64Colours1, colour || c64,
          c64 ? asItIs : QStringLiteral("Full Colour shows the C64's colours already"));
  disable(FullColour1, c64, asItIs);
  disable(AdjustPicture1, c64, asItIs);
  if (c64) AdjustForm1->hide();
  RadioGroup1->setEnabled(!c64);
  for (QRadioButton* button : {RadioButton1, RadioButton2, RadioButton3, RadioButton4}) {
    button->setEnabled(!c64);
    button->setToolTip(c64 ? asItIs : QString());
    button->setStatusTip(c64 ? asItIs : QString());
  }
}

void TForm1::OnAdjustmentsChanged(const imaging::Adjustments& adjustments) {
  RunGuarded(this, [this, &adjustments] {
    const bool reframe = adjustments.framing != adjustments_.framing ||
                         adjustments.gravity != adjustments_.gravity ||
                         adjustments.pad != adjustments_.pad ||
                         adjustments.aspect != adjustments_.aspect;
    adjustments_ = adjustments;
    if (buffers_->imageLoaded != 1) return;
    // The conversion frames again only for a change of framing; a change of tone reconverts
    // the framed picture it keeps.
    if (reframe) {
      Current();
      ShowSource();
    }
    RunConversion(ConversionDither());
  });
}

void TForm1::OnExtraDitherChosen(int method) {
  RunGuarded(this, [this, method] {
    if (method < 0) {
      // Back to the buttons: the one selected before the extra dither was chosen.
      extraDither_.reset();
      QRadioButton* button = buttonBeforeExtra_ != nullptr ? buttonBeforeExtra_ : RadioButton2;
      buttonBeforeExtra_ = nullptr;
      button->setChecked(true);  // its handler converts
      return;
    }
    const bool fromButtons = !extraDither_.has_value();
    extraDither_ = imaging::kDitherMethods[static_cast<std::size_t>(method)].method;
    if (fromButtons) {
      // No button stays selected while an extra dither is in use; choosing one returns to them.
      for (QRadioButton* button : {RadioButton1, RadioButton2, RadioButton3, RadioButton4}) {
        if (!button->isChecked()) continue;
        buttonBeforeExtra_ = button;
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
      }
    }
    if (buffers_->imageLoaded == 1) RunConversion(*extraDither_);
  });
}

void TForm1::OnFlickerChosen(imaging::ColourFlicker level) {
  RunGuarded(this, [this, level] {
    flicker_ = level;
    AdjustForm1->ShowFlicker(level);
    ScreenForm1->ShowFlicker(level);
    // Only Full Colour shows it; the files of the colour formats take it when they are made.
    if (buffers_->imageLoaded == 1 && FullColour1->isChecked()) RunConversion(ConversionDither());
  });
}

void TForm1::OnAdjustmentsReset() {
  RunGuarded(this, [this] {
    adjustments_ = {};
    flicker_ = imaging::ColourFlicker::kMedium;
    ScreenForm1->ShowFlicker(flicker_);
    if (buffers_->imageLoaded == 1) ShowSource();
    if (extraDither_.has_value())
      OnExtraDitherChosen(-1);  // converts through the button's handler
    else if (buffers_->imageLoaded == 1)
      RunConversion(ConversionDither());
  });
}

void TForm1::OnDitherSelected(imaging::DitherMethod dither) {
  RunGuarded(this, [this, dither] {
    if (extraDither_.has_value()) {
      // A button chosen while an extra dither was in use returns to the buttons.
      extraDither_.reset();
      buttonBeforeExtra_ = nullptr;
      AdjustForm1->ShowButtonsChosen();
    }
    if (buffers_->imageLoaded != 1) return;  // the choice is made all the same
    RunConversion(dither);
  });
}

void TForm1::RadioButton1Click() { OnDitherSelected(imaging::DitherMethod::kNone); }
void TForm1::RadioButton2Click() { OnDitherSelected(imaging::DitherMethod::kFloydSteinberg); }
void TForm1::RadioButton3Click() { OnDitherSelected(imaging::DitherMethod::kJarvis); }
void TForm1::RadioButton4Click() { OnDitherSelected(imaging::DitherMethod::kStucki); }

void TForm1::RunConversion(imaging::DitherMethod dither) {
  conversion_->SetSettings(SettingsFor(dither));
  if (FullColour1->isChecked() || conversion_->C64() != nullptr) {
    Image2->Draw(conversion_->ColourView(kWindowPalette));
  } else {
    buffers_->greyPlane = conversion_->Plane();
    fields_ = conversion_->Fields();
    ShowPreview();
  }
  UpdateScreen();
}

void TForm1::UpdateScreen() {
  if (ScreenForm1 == nullptr || ScreenForm1->isHidden()) return;
  if (buffers_->imageLoaded != 1 && !conversion_->HasPicture()) {
    ScreenForm1->Clear();
    return;
  }
  const std::vector<std::uint8_t> bytes = WrittenBytes(ScreenForm1->ShownFormat());
  ScreenForm1->SetFrames(
      conversion::ReadOnScreen(bytes, ScreenForm1->ShownFormat(), kWindowPalette),
      adjustments_.aspect);
}

void TForm1::C64Screen1Click() {
  RunGuarded(this, [this] {
    if (ScreenForm1->isHidden()) ScreenForm1->PlaceBeside(this, {Image1, Image2});
    ScreenForm1->show();  // makes its picture
    ScreenForm1->raise();
    ScreenForm1->activateWindow();
  });
}

QString TForm1::ChooseSaveName() {
  SaveDialog1->SetFileName(lastSaveName_);
  if (!SaveDialog1->Execute()) return {};
  lastSaveName_ = SaveDialog1->FileName();
  return lastSaveName_;
}

bool TForm1::MayReplace(const QString& fileName) {
  const QFileInfo file(fileName);
  if (!file.exists() && !file.isSymLink()) return true;
  QMessageBox question(
      QMessageBox::Warning, ApplicationTitle(),
      QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(fileName),
      QMessageBox::Yes | QMessageBox::No, this);
  question.setTextFormat(Qt::PlainText);
  question.setDefaultButton(QMessageBox::No);
  return question.exec() == QMessageBox::Yes;
}

void TForm1::SaveWhole(const QString& fileName, std::span<const std::uint8_t> bytes,
                       const QString& savedText, const QString& failedText) {
  try {
    c64::SaveFile(std::filesystem::path(LocalPath(fileName)), bytes);
  } catch (...) {
    SetStatusText(1, failedText);
    throw;  // the error box names the file and the reason
  }
  SetStatusText(1, savedText);
}

void TForm1::Save1Click() {
  RunGuarded(this, [this] {
    if (buffers_->imageLoaded != 1) return;
    const std::vector<std::uint8_t> bytes = WrittenBytes(conversion::Format::kMci);
    const QString fileName = ChooseSaveName();
    if (fileName.isEmpty() || !MayReplace(fileName)) return;
    SaveWhole(fileName, bytes,
              QStringLiteral("Saved RAW Multicolor C64 Image Data") +
                  ReconvertedNote(conversion::Format::kMci),
              QStringLiteral("RAW Multicolor C64 Image Data not saved"));
    ScreenForm1->ShowFormat(conversion::Format::kMci);
  });
}

void TForm1::SaveC64Executable1Click() {
  RunGuarded(this, [this] {
    // A scheme holds for one program-file save, whatever becomes of it: no picture, cancel,
    // refusal to replace, a failed write.
    struct GreyscaleAfterwards {
      TForm1& form;
      ~GreyscaleAfterwards() {
        c64::ApplyColourScheme(form.buffers_->viewerBlock, c64::kColourSchemes[c64::kGreyscale]);
        form.scheme_ = c64::kGreyscale;
        try {
          form.FollowScheme();
          form.UpdateScreen();
        } catch (...) {
          // Out of memory for the colour view: it shows the earlier scheme until the next change.
        }
      }
    } reset{*this};

    if (buffers_->imageLoaded != 1) return;
    const std::vector<std::uint8_t> bytes = WrittenBytes(conversion::Format::kPrg);
    const QString chosen = ChooseSaveName();
    if (chosen.isEmpty()) return;
    const QString fileName = ProgramFileName(chosen);
    if (!MayReplace(fileName)) return;
    SaveWhole(fileName, bytes,
              QStringLiteral("File saved as c64 .prg executable.") +
                  ReconvertedNote(conversion::Format::kPrg),
              QStringLiteral("c64 .prg executable not saved"));
    ScreenForm1->ShowFormat(conversion::Format::kPrg);
  });
}

std::vector<std::uint8_t> TForm1::ExportBytes(const ExportFormatInfo& format) {
  if (format.written) return WrittenBytes(*format.written);
  // What the right picture shows in colour: Full Colour's picture, or the colour view's.
  return conversion::EncodeRgbPng(Current().ColourView(kWindowPalette));
}

QString TForm1::ReconvertedNote(conversion::Format written) const {
  const c64::C64PictureFile* file = conversion_->C64();
  if (file == nullptr || conversion::MoveOf(*file, written) != conversion::Move::kConverted)
    return {};
  // WrittenBytes has just set the settings it was converted with.
  const bool colour =
      conversion_->GetSettings().colour && conversion::HoldsColour(conversion::Info(written));
  return QStringLiteral(": ") + Text(conversion::ConvertedNote(*file, written)) +
         (colour ? QStringLiteral(", in colour") : QStringLiteral(", in grey"));
}

std::vector<std::uint8_t> TForm1::WrittenBytes(conversion::Format written) {
  if (written == conversion::Format::kMci) {
    // A C64 picture: its own frames where it is grey, else converted again to grey.
    const std::span<const std::uint8_t> mci = conversion_->C64() != nullptr
                                                  ? Current().Bytes(conversion::Format::kMci)
                                                  : Current().GreyBytes(conversion::Format::kMci);
    return {mci.begin(), mci.end()};
  }
  if (written == conversion::Format::kPrg) {
    // The grey program in the scheme chosen, or the colour program.
    const std::span<const std::uint8_t> program = Current().Program();
    return {program.begin(), program.end()};
  }
  // A format that holds the colour conversion alone (Koala) is written in colour with Full
  // Colour off too; the others follow Full Colour, in the current scheme when it is off.
  const std::string stem = std::filesystem::path(LocalPath(loadedFile_)).stem().string();
  conversion::FileOptions options;
  options.stem = stem;
  if (const c64::C64PictureFile* file = conversion_->C64()) {
    // Its own frames where the format holds them, else converted again as the converter does.
    conversion::Settings settings = SettingsFor(ConversionDither());
    settings.colour = conversion::ReconvertsInColour(*file, written, false, false) ||
                      !conversion::HoldsGrey(conversion::Info(written));
    conversion_->SetSettings(settings);
    const std::span<const std::uint8_t> bytes = conversion_->Bytes(written, options);
    return {bytes.begin(), bytes.end()};
  }
  const bool colour = FullColour1->isChecked() || conversion::Info(written).grey == nullptr;
  const std::span<const std::uint8_t> bytes =
      colour ? Current().ColourBytes(written, options) : Current().GreyBytes(written, options);
  return {bytes.begin(), bytes.end()};
}

void TForm1::Export1Click() {
  RunGuarded(this, [this] {
    if (buffers_->imageLoaded != 1) return;
    // The filters each time, since a pattern typed in the dialog replaces them; the format
    // chosen last stays chosen.
    QStringList filters;
    for (const ExportFormatInfo& format : kExportFormats) filters << QLatin1String(format.filter);
    const qsizetype last =
        std::max<qsizetype>(0, filters.indexOf(ExportDialog1->selectedNameFilter()));
    ExportDialog1->setNameFilters(filters);
    ExportDialog1->selectNameFilter(filters[last]);
    if (!ExportDialog1->Execute()) return;
    // The filter chosen; after a typed pattern, the chosen name's extension, else the filter
    // chosen before.
    qsizetype chosen = filters.indexOf(ExportDialog1->selectedNameFilter());
    for (std::size_t i = 0; chosen < 0 && i < kExportFormats.size(); ++i)
      if (AcceptsName(kExportFormats[i], ExportDialog1->FileName()))
        chosen = static_cast<qsizetype>(i);
    const ExportFormatInfo& format =
        kExportFormats[static_cast<std::size_t>(chosen < 0 ? last : chosen)];
    // A name that ends in an extension the format accepts keeps it.
    QString fileName = ExportDialog1->FileName();
    if (!AcceptsName(format, fileName)) fileName += QLatin1String(format.extension);
    if (!MayReplace(fileName)) return;
    const std::vector<std::uint8_t> bytes = ExportBytes(format);
    const QString name = QLatin1String(format.name);
    const QString note = format.written ? ReconvertedNote(*format.written) : QString();
    SaveWhole(fileName, bytes, name + QStringLiteral(" exported") + note,
              name + QStringLiteral(" not exported"));
    // The C64 Screen shows the file exported; a disk holds the program, and the colour preview
    // is the program's picture.
    const bool program = !format.written || conversion::Info(*format.written).disk;
    ScreenForm1->ShowFormat(program ? conversion::Format::kPrg : *format.written);
  });
}

void TForm1::ChooseScheme(std::size_t scheme) {
  RunGuarded(this, [this, scheme] {
    SetStatusText(1, Text(c64::kColourSchemes[scheme].statusText));
    c64::ApplyColourScheme(buffers_->viewerBlock, c64::kColourSchemes[scheme]);
    scheme_ = scheme;
    FollowScheme();
    UpdateScreen();
  });
}

void TForm1::Greyscale1Click() { ChooseScheme(c64::kGreyscale); }
void TForm1::SkinTone1Click() { ChooseScheme(c64::kSkinTone); }
void TForm1::ColdBlue1Click() { ChooseScheme(c64::kColdBlue); }

void TForm1::About1Click() {
  RunGuarded(this, [] {
    if (Form2 != nullptr) Form2->exec();
  });
}

}  // namespace quellmoor::app
