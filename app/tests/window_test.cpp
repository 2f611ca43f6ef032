// The main window and the About box, driven through their real menus, buttons and dialogs.

#include "AppTestSupport.h"

#include "app/AboutForm.h"
#include "app/ErrorBox.h"
#include "app/MainForm.h"
#include "app/StartUp.h"
#include "c64/Viewer.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace quellmoor::app {
namespace {

using testing::Cancel;
using testing::ChooseFile;
using testing::ConvertWithCore;
using testing::ErrorBoxSeen;
using testing::FirstDifference;
using testing::Inspect;
using testing::ModalScript;
using testing::Press;
using testing::ReadErrorBox;
using testing::ReadWholeFile;
using testing::SamePicture;

// Works the main window and the About box the way a user does, by triggering menu actions,
// clicking buttons and answering dialogs, then checks files, pictures, status texts and buffers.
// Each row gets new windows and an empty output folder from init. Expected conversions come from
// ConvertWithCore, which converts the same picture apart from the window, and a WindowState taken
// before a command shows what that command changed. A ModalScript is built before a command that
// opens dialogs, since a modal dialog blocks it, and is verified afterwards with the number of
// dialogs that should have appeared.
constexpr char kMciSaved[] = "Saved RAW Multicolor C64 Image Data";
constexpr char kPrgSaved[] = "File saved as c64 .prg executable.";
constexpr char kSkinToneText[] = "C64 Executable will be saved in SkinTone Colors";
constexpr char kColdBlueText[] = "C64 Executable will be saved in Blue Tones";

// Everything a command might change, to show that one changed nothing.
struct WindowState {
  // Copies, not references, since the form's buffers go on changing after the snapshot and the two
  // states are compared only later.
  bitmap::Bitmap source, left, right, even, odd;
  std::vector<std::uint8_t> plane;
  c64::ViewerBlock viewer{};
  std::int32_t imageLoaded = 0;
  QString panel0, panel1;

  // The plane is copied to its very end, with the margin behind the picture, so a conversion that
  // leaves the visible picture as it was can still be noticed.
  explicit WindowState(const TForm1& form)
      : source(form.SourceBitmap()),
        left(form.Image1->Picture()),
        right(form.Image2->Picture()),
        even(form.EvenFieldBitmap()),
        odd(form.OddFieldBitmap()),
        plane(form.Buffers().greyPlane.begin(), form.Buffers().greyPlane.end()),
        viewer(form.Buffers().viewerBlock),
        imageLoaded(form.Buffers().imageLoaded),
        panel0(form.StatusText(0)),
        panel1(form.StatusText(1)) {}

  // The first part that differs, or empty.
  QString Difference(const WindowState& other) const {
    // The search stops at the first difference, so further changes stay unnamed until that one is
    // gone. For the panels both texts are given, this state's first.
    if (source != other.source) return QStringLiteral("SourceBitmap");
    if (left != other.left) return QStringLiteral("left picture");
    if (right != other.right) return QStringLiteral("right picture");
    if (even != other.even) return QStringLiteral("EvenFieldBitmap");
    if (odd != other.odd) return QStringLiteral("OddFieldBitmap");
    if (plane != other.plane) return QStringLiteral("GreyPlane");
    if (viewer != other.viewer) return QStringLiteral("ViewerBlock");
    if (imageLoaded != other.imageLoaded) return QStringLiteral("ImageLoaded");
    if (panel0 != other.panel0) return "panel 0: " + panel0 + " / " + other.panel0;
    if (panel1 != other.panel1) return "panel 1: " + panel1 + " / " + other.panel1;
    return {};
  }
};

// A macro, not a function, because a failed QVERIFY2 returns from the function it stands in and
// must end the test itself. For the same reason it fits only where a plain return is allowed. The
// do/while makes it one statement, also after an if.
#define QUELLMOOR_VERIFY_UNCHANGED(before, after)                         \
  do {                                                                    \
    const QString difference = (before).Difference(after);                \
    QVERIFY2(difference.isEmpty(), qPrintable("changed: " + difference)); \
  } while (false)

#define QUELLMOOR_VERIFY_SAME_PICTURE(actual, expected)               \
  do {                                                                \
    const QString difference = FirstDifference((actual), (expected)); \
    QVERIFY2(difference.isEmpty(), qPrintable(difference));           \
  } while (false)

// `picture` at the top-left of a white 320 x 200 picture, cut where it is larger.
bitmap::Bitmap OnWhite(const bitmap::Bitmap& picture) {
  // A new Bitmap is white, so only the overlap has to be copied. For a 400 x 250 picture the loops
  // stop at 320 and 200 and the rest is cut; for 100 x 50 they fill that corner and the rest stays
  // white.
  bitmap::Bitmap result(imaging::kPictureWidth, imaging::kPictureHeight);
  for (int y = 0; y < std::min(picture.Height(), result.Height()); ++y)
    for (int x = 0; x < std::min(picture.Width(), result.Width()); ++x)
      result.Set(x, y, picture.At(x, y));
  return result;
}

// The tests ask for offsets 69 and 95, the two bytes a colour scheme sets. The same offsets hold
// them in a saved .prg.
std::uint8_t ViewerByte(const TForm1& form, std::size_t offset) {
  return form.Buffers().viewerBlock[offset];
}

// Qt Test runs init and cleanup around each test and each row of its _data slot, so no test may
// count on what another left. The fixtures folder is shared: tests may add files to it but must
// not alter those made in initTestCase.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void controlsSitAtTheirPlacesInCreationOrder_data();
  void controlsSitAtTheirPlacesInCreationOrder();
  void windowFrameCaptionAndClientArea();
  void menuHasTheItemsWithoutShortcutsOrChecks();
  void startStateIsEmptyWithFloydSteinberg();
  void enlargingTheWindowMovesOnlyTheStatusBar();

  void openShowsThePictureAndItsConversion_data();
  void openShowsThePictureAndItsConversion();
  void openDialogStartsWithBmpPatternThatListsInsteadOfOpening();
  void openCancelledChangesNothing();
  void failedOpenShowsErrorBoxAndChangesNothing_data();
  void failedOpenShowsErrorBoxAndChangesNothing();

  void radioChoiceReconvertsFromTheLeftPicture();
  void radioChoiceByKeyboardReconverts();
  void radioChoiceBeforeOpenOnlySelects();

  void savesWriteTheCoreBytesInEachScheme_data();
  void savesWriteTheCoreBytesInEachScheme();
  void savesBeforeOpenShowNoDialogAndKeepStatusText();
  void cancelledSavesWriteNothingAndKeepStatusText();
  void saveDialogKeepsTheNameAsConfirmed();
  void existingFileIsReplacedOnlyWhenConfirmed_data();
  void existingFileIsReplacedOnlyWhenConfirmed();
  void prgIsAppendedUnlessTheNameEndsInPrg_data();
  void prgIsAppendedUnlessTheNameEndsInPrg();
  void failedSaveShowsTheReasonAndSaysSoInPanel1();

  void schemeCommandsSetStatusAndViewerOnly_data();
  void schemeCommandsSetStatusAndViewerOnly();

  void aboutBoxShowsModallyAndOkClosesIt();

 private:
  TForm1& Form() { return *Form1; }
  QString Fixture(const QString& name) const { return fixtures_.filePath(name); }
  QString Out(const QString& name) const { return out_->filePath(name); }
  void Open(const QString& path);
  void Save(QAction* command, const QString& typed);

  QTemporaryDir fixtures_;
  QHash<QString, bitmap::Bitmap> expectedPictures_;  // fixture path -> the picture it holds
  // A pointer, so that init can put a new, empty folder in its place; several tests check that a
  // save left nothing in it.
  std::unique_ptr<QTemporaryDir> out_;
  std::unique_ptr<Windows> windows_;
};

void WindowTest::initTestCase() {
  testing::QuietOffscreenWarnings();
  QVERIFY(fixtures_.isValid());
  struct Pattern {
    const char* name;
    int width, height;
    std::uint32_t seed;
  };
  for (const Pattern& p : {Pattern{"exact.bmp", 320, 200, 1}, Pattern{"large.bmp", 400, 250, 2},
                           Pattern{"small.bmp", 100, 50, 3}}) {
    const bitmap::Bitmap picture = testing::PatternPicture(p.width, p.height, p.seed);
    testing::WriteBmp24(Fixture(QLatin1String(p.name)), picture);
    expectedPictures_.insert(Fixture(QLatin1String(p.name)), picture);
  }
  // The content decides, not the name.
  QVERIFY(QFile::copy(Fixture("exact.bmp"), Fixture("exact.dat")));
  expectedPictures_.insert(Fixture("exact.dat"), expectedPictures_.value(Fixture("exact.bmp")));
  for (const char* name : {"rgb24", "pal8", "pal8topdown", "pal4rle"}) {
    const QString bmp = testing::TestDataPath(QStringLiteral("bmpsuite/g/%1.bmp").arg(name));
    const QString ppm = testing::TestDataPath(QStringLiteral("bmpsuite/ref/g/%1.ppm").arg(name));
    // Stops here with the bitmap's path if either half of a pair is missing, before that could
    // look like a failure of the window.
    QVERIFY2(QFile::exists(bmp) && QFile::exists(ppm), qPrintable(bmp));
    // The PPM holds the suite's own rendering, so the bitmap reader is not checked against itself.
    expectedPictures_.insert(bmp, testing::ReadPpm(ppm));
  }
}

void WindowTest::init() {
  out_ = std::make_unique<QTemporaryDir>();
  QVERIFY(out_->isValid());
  windows_ = std::make_unique<Windows>();
  QVERIFY(Form1 != nullptr && Form2 != nullptr);
  Form1->show();
  Form1->activateWindow();
  // Keyboard input and focus need an active window, so the row does not begin until the window is.
  QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void WindowTest::cleanup() {
  windows_.reset();
  out_.reset();
}

// The script is in place before trigger, which returns only after the dialog has closed. Exactly
// one dialog may appear, so a file that cannot be opened, and brings an error box too, needs its
// own script.
void WindowTest::Open(const QString& path) {
  ModalScript script({ChooseFile(path)});
  Form().Open1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
}

// Works for either save command. It also allows one dialog only: saving over an existing file asks
// a question and needs a script with a second step.
void WindowTest::Save(QAction* command, const QString& typed) {
  ModalScript script({ChooseFile(typed)});
  command->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
}

void WindowTest::controlsSitAtTheirPlacesInCreationOrder_data() {
  QTest::addColumn<QRect>("place");
  // Set for labels and buttons, whose text may need more room than the fixed width; the other
  // controls must match it exactly.
  QTest::addColumn<bool>("mayGrowForText");
  // Creation order is painting order: later controls lie over earlier ones.
  QTest::newRow("Bevel1") << QRect(8, 80, 337, 217) << false;
  QTest::newRow("Bevel2") << QRect(352, 80, 337, 217) << false;
  // The picture lies within its bevel. Bevel1 ends at x 8 + 337 = 345 and Image1 at 16 + 320 =
  // 336, which leaves 8 pixels at the left and 9 at the right.
  QTest::newRow("Image1") << QRect(16, 88, 320, 200) << false;
  QTest::newRow("Image2") << QRect(360, 88, 320, 200) << false;
  QTest::newRow("Bevel3") << QRect(40, 0, 617, 73) << false;
  QTest::newRow("Image3") << QRect(48, 7, 601, 60) << false;
  QTest::newRow("Label1") << QRect(144, 300, 66, 13) << true;
  QTest::newRow("Label2") << QRect(440, 300, 160, 13) << true;
  QTest::newRow("RadioGroup1") << QRect(296, 304, 113, 89) << false;
  QTest::newRow("RadioButton1") << QRect(304, 320, 73, 17) << true;
  // The buttons follow each other every 16 pixels but are 17 high, so each overlaps the next by
  // one pixel. This one ends at 304 + 105 = 409, the right edge of RadioGroup1 at 296 + 113.
  QTest::newRow("RadioButton2") << QRect(304, 336, 105, 17) << true;
  QTest::newRow("RadioButton3") << QRect(304, 352, 49, 17) << true;
  QTest::newRow("RadioButton4") << QRect(304, 368, 49, 17) << true;
}

void WindowTest::controlsSitAtTheirPlacesInCreationOrder() {
  QFETCH(QRect, place);
  QFETCH(bool, mayGrowForText);
  // The row's name is also the control's object name, so renaming a row breaks the lookup.
  const QString name = QString::fromLatin1(QTest::currentDataTag());
  auto* control = Form().findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  // Positions are in the client area, right below the menu bar: the central widget.
  QWidget* client = Form().centralWidget();
  QCOMPARE(control->parentWidget(), client);
  QCOMPARE(control->pos(), place.topLeft());
  QCOMPARE(control->height(), place.height());
  // Growing is allowed, but not shrinking, and the width must hold the text in the font in use.
  if (mayGrowForText) {
    QVERIFY(control->width() >= place.width());
    QVERIFY2(control->width() >= control->sizeHint().width(), "the text is cut off");
  } else {
    QCOMPARE(control->width(), place.width());
  }

  const QStringList order = {"Bevel1",      "Bevel2",       "Image1",       "Image2",
                             "Bevel3",      "Image3",       "Label1",       "Label2",
                             "RadioGroup1", "RadioButton1", "RadioButton2", "RadioButton3",
                             "RadioButton4"};
  QStringList made;
  // children() lists siblings in the order they were made, until one is raised or lowered. Names
  // outside the table are passed over, so a new control does not upset the order.
  for (QObject* child : client->children())
    if (order.contains(child->objectName())) made << child->objectName();
  QCOMPARE(made, order);
}

void WindowTest::windowFrameCaptionAndClientArea() {
  TForm1& form = Form();
  QCOMPARE(form.windowTitle(), QStringLiteral("Quellmoor - (c) 2026 Quellmoor Team"));
  QCOMPARE(form.pos(), QPoint(64, 97));
  const Qt::WindowFlags flags = form.windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(form.minimumSize() != form.maximumSize());  // resizable

  // 695 x 423 below the menu bar: the controls' area, then the status bar across the bottom.
  const int menuBottom = form.MainMenu1->geometry().bottom() + 1;
  QCOMPARE(form.width(), 695);
  // The menu bar's height varies with the style, so sizes are taken from its lower edge: 404 for
  // the controls and 19 for the status bar make the 423.
  QCOMPARE(form.height() - menuBottom, 423);
  QCOMPARE(form.centralWidget()->geometry(), QRect(0, menuBottom, 695, 404));
  QCOMPARE(form.StatusBar1->geometry(), QRect(0, menuBottom + 404, 695, 19));
  QVERIFY(form.StatusBar1->isSizeGripEnabled());

  // Two panels: panel 0 about 400 pixels, panel 1 from there to the size grip.
  const QList<QLabel*> panels = form.StatusBar1->findChildren<QLabel*>();
  QCOMPARE(panels.size(), 2);
  const QRect panel0 = panels[0]->geometry();
  const QRect panel1 = panels[1]->geometry();
  QVERIFY2(std::abs(panel1.left() - 400) <= 8, qPrintable(QString::number(panel1.left())));
  QVERIFY(panel0.right() < panel1.left());
  QVERIFY2(panel1.right() >= 695 - 32, qPrintable(QString::number(panel1.right())));

  const QList<QSize> iconSizes = form.windowIcon().availableSizes();
  QVERIFY(iconSizes.contains(QSize(32, 32)));
  QCOMPARE(form.font().pixelSize(), 11);
}

void WindowTest::menuHasTheItemsWithoutShortcutsOrChecks() {
  TForm1& form = Form();
  QStringList bar;
  for (QAction* action : form.MainMenu1->actions()) bar << action->text();
  QCOMPARE(bar, (QStringList{"&File", "Executable Color Scheme", "Picture", "About"}));
  QCOMPARE(form.MainMenu1->actions().last(), form.About1);
  // About stands in the bar as a plain action without a menu, so a click on it acts at once.
  QVERIFY(form.About1->menu() == nullptr);

  const auto texts = [](const QMenu* menu) {
    QStringList items;
    for (QAction* action : menu->actions()) items << action->text();
    return items;
  };
  QCOMPARE(texts(form.FileF1),
           (QStringList{"&Open Bitmap", "&Save C64 MCI", "Save C64 &Executable", "E&xport...",
                        "&Quit"}));
  QCOMPARE(texts(form.ExecutableColorScheme1),
           (QStringList{"Greyscale", "Skin Tone", "Cold Blue"}));
  QCOMPARE(form.FileF1->actions(),
           (QList<QAction*>{form.Open1, form.Save1, form.SaveC64Executable1, form.Export1,
                            form.Quit1}));
  QCOMPARE(form.ExecutableColorScheme1->actions(),
           (QList<QAction*>{form.Greyscale1, form.SkinTone1, form.ColdBlue1}));

  for (QAction* action : {form.Open1, form.Save1, form.SaveC64Executable1, form.Export1,
                          form.Quit1, form.Greyscale1, form.SkinTone1, form.ColdBlue1,
                          form.About1}) {
    QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
    QVERIFY2(!action->isCheckable(), qPrintable(action->text()));
    // No picture is open here, yet the save commands must be enabled: they open no dialog until
    // there is one, as savesBeforeOpenShowNoDialogAndKeepStatusText checks.
    QVERIFY2(action->isEnabled(), qPrintable(action->text()));
  }
}

void WindowTest::startStateIsEmptyWithFloydSteinberg() {
  TForm1& form = Form();
  QVERIFY(!form.RadioButton1->isChecked());
  QVERIFY(form.RadioButton2->isChecked());
  QVERIFY(!form.RadioButton3->isChecked());
  QVERIFY(!form.RadioButton4->isChecked());
  QCOMPARE(form.RadioButton1->text(), QStringLiteral("No Dither"));
  QCOMPARE(form.RadioButton2->text(), QStringLiteral("Floyd Steinberg"));
  QCOMPARE(form.RadioButton3->text(), QStringLiteral("Jarvis"));
  QCOMPARE(form.RadioButton4->text(), QStringLiteral("Stucki"));
  QCOMPARE(form.RadioGroup1->title(), QStringLiteral("Dithering"));
  QCOMPARE(form.Label1->text(), QStringLiteral("Source Image"));
  QCOMPARE(form.Label2->text(), QStringLiteral("Simulated Deflickered C64 Output"));
  // The buttons lie over the frame, not in it, and exclude each other as siblings.
  QCOMPARE(form.RadioButton1->parentWidget(), form.RadioGroup1->parentWidget());

  QCOMPARE(form.Buffers().imageLoaded, 0);
  // Nothing is shown yet, while the buffers below already have their full size: white bitmaps and
  // a plane of zeros.
  QVERIFY(form.Image1->Picture().Empty());
  QVERIFY(form.Image2->Picture().Empty());
  QVERIFY(form.Image1->Shown().isNull());
  QVERIFY(form.Image2->Shown().isNull());
  QCOMPARE(form.StatusText(0), QString());
  QCOMPARE(form.StatusText(1), QString());
  const bitmap::Bitmap white(320, 200);
  QVERIFY(form.SourceBitmap() == white);
  QVERIFY(form.EvenFieldBitmap() == white);
  QVERIFY(form.OddFieldBitmap() == white);
  QVERIFY(std::all_of(form.Buffers().greyPlane.begin(), form.Buffers().greyPlane.end(),
                      [](std::uint8_t b) { return b == 0; }));
  QVERIFY(form.Buffers().viewerBlock == c64::kInitialViewerBlock);

  // The banner, unscaled at the control's top-left.
  const QImage banner = form.Image3->Shown();
  QCOMPARE(banner.size(), QSize(600, 60));
  QCOMPARE(banner, DecodeJpeg(StoredBanner()));
  // The control is 601 pixels wide and the banner 600. Pixel 599, 59 is the banner's last, and
  // matching it in the painted control shows that it was not stretched.
  const QImage painted = form.Image3->grab().toImage();
  QCOMPARE(painted.pixelColor(10, 10), banner.pixelColor(10, 10));
  QCOMPARE(painted.pixelColor(599, 59), banner.pixelColor(599, 59));
}

void WindowTest::enlargingTheWindowMovesOnlyTheStatusBar() {
  TForm1& form = Form();
  QHash<QWidget*, QRect> before;
  for (QWidget* control : form.centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    before.insert(control, control->geometry());
  form.resize(900, 640);
  // The window system may apply the new size later, so the test waits for it.
  QTRY_COMPARE(form.size(), QSize(900, 640));
  for (auto it = before.begin(); it != before.end(); ++it)
    QCOMPARE(it.key()->geometry(), it.value());
  QCOMPARE(form.StatusBar1->geometry().bottom(), 639);
  QCOMPARE(form.StatusBar1->width(), 900);
}

void WindowTest::openShowsThePictureAndItsConversion_data() {
  QTest::addColumn<QString>("file");
  QTest::newRow("320x200 exact") << Fixture("exact.bmp");
  QTest::newRow("400x250 cut to its top-left") << Fixture("large.bmp");
  QTest::newRow("100x50 extended with white") << Fixture("small.bmp");
  QTest::newRow("bitmap named .dat") << Fixture("exact.dat");
  // The list must match the one in initTestCase; a name without an expected picture would be
  // looked up as a default Bitmap.
  for (const char* name : {"rgb24", "pal8", "pal8topdown", "pal4rle"})
    QTest::newRow(qPrintable(QStringLiteral("suite %1 against its rendering").arg(name)))
        << testing::TestDataPath(QStringLiteral("bmpsuite/g/%1.bmp").arg(name));
}

void WindowTest::openShowsThePictureAndItsConversion() {
  QFETCH(QString, file);
  TForm1& form = Form();
  form.ColdBlue1->trigger();  // panel 1 is the save and scheme commands' own

  // Inspect makes one step of two parts: the checks first, then the choice that closes the dialog.
  ModalScript script({Inspect(
      [](QWidget* window) {
        auto* dialog = qobject_cast<FileDialog*>(window);
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->FileNameText(), QStringLiteral("*.bmp"));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
      },
      ChooseFile(file))});
  form.Open1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 1);

  // The window works on 320 x 200, so the expected picture is cut or extended before it is
  // converted.
  const bitmap::Bitmap expected = OnWhite(expectedPictures_.value(file));
  QUELLMOOR_VERIFY_SAME_PICTURE(form.SourceBitmap(), expected);
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image1->Picture(), expected);
  const auto core = ConvertWithCore(expected, imaging::DitherMethod::kFloydSteinberg);
  QVERIFY(SamePicture(form.Buffers().greyPlane, core->plane));
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), core->preview);
  QCOMPARE(form.Buffers().imageLoaded, 1);
  QCOMPARE(form.StatusText(0), "Loaded " + QDir::cleanPath(file));
  QCOMPARE(form.StatusText(1), QString::fromLatin1(kColdBlueText));

  // What is painted is the picture, opaque, pixel for pixel.
  const QImage painted = form.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The mask drops the top byte, so only red, green and blue are compared. The points include both
  // ends of the picture, where a shift by one would show.
  for (const QPoint p : {QPoint(0, 0), QPoint(319, 199), QPoint(37, 21), QPoint(200, 150)})
    QCOMPARE(painted.pixel(p) & 0xFFFFFF, expected.At(p.x(), p.y()) & 0xFFFFFF);
  // White beyond a small picture converts to the lightest level.
  if (expectedPictures_.value(file).Width() < 320)
    QCOMPARE(form.Buffers().greyPlane[150 * 320 + 319], std::uint8_t{192});
}

void WindowTest::openDialogStartsWithBmpPatternThatListsInsteadOfOpening() {
  ModalScript script({[](QWidget* window) {
    auto* dialog = qobject_cast<FileDialog*>(window);
    if (dialog == nullptr) return;
    // Confirming the pattern keeps the dialog open, listing the names that match.
    dialog->accept();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->nameFilters(), QStringList{"*.bmp"});
    // Closes the dialog, as the trigger below does not return while it is open.
    dialog->reject();
  }});
  const WindowState before(Form());
  Form().Open1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  QUELLMOOR_VERIFY_UNCHANGED(before, WindowState(Form()));
}

void WindowTest::openCancelledChangesNothing() {
  // A loaded picture gives the window something to lose; in an empty one a cancel that cleared the
  // state would go unnoticed.
  Open(Fixture("exact.bmp"));
  const WindowState before(Form());
  ModalScript script({Cancel()});
  Form().Open1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  QUELLMOOR_VERIFY_UNCHANGED(before, WindowState(Form()));
}

void WindowTest::failedOpenShowsErrorBoxAndChangesNothing_data() {
  QTest::addColumn<QString>("file");
  // An empty but not null array would be written as an empty file, as the test asks isNull.
  QTest::addColumn<QByteArray>("content");  // written first unless null
  QTest::addColumn<QString>("message");
  QTest::newRow("JPEG named .bmp")
      << Fixture("photo.bmp") << StoredBanner() << "Bitmap image is not valid.";
  QTest::newRow("missing file") << Fixture("missing.bmp") << QByteArray()
                                << "Cannot open file " + Fixture("missing.bmp") + ".";
  // The length is given because the text contains zero bytes, at which a plain literal would end:
  // B, M, 0x10, 0 and 0 make 5. The file stops inside the header.
  QTest::newRow("5 bytes") << Fixture("short.bmp") << QByteArray("BM\x10\x00\x00", 5)
                           << "Stream read error.";
  QTest::newRow("plane count 2") << testing::TestDataPath("bmpsuite/b/badplanes.bmp")
                                 << QByteArray() << "Bitmap image is not valid.";
}

void WindowTest::failedOpenShowsErrorBoxAndChangesNothing() {
  QFETCH(QString, file);
  QFETCH(QByteArray, content);
  QFETCH(QString, message);
  if (!content.isNull()) testing::WriteWholeFile(file, content);

  Open(Fixture("exact.bmp"));
  const WindowState before(Form());
  ErrorBoxSeen seen;
  // The second step answers the error box, which comes up inside the same trigger after the file
  // dialog has closed.
  ModalScript script({ChooseFile(file), ReadErrorBox(seen)});
  Form().Open1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 2);
  QCOMPARE(seen.text, message);
  QCOMPARE(seen.title, ApplicationTitle(QCoreApplication::arguments().first()));
  QCOMPARE(seen.icon, QMessageBox::Critical);
  QCOMPARE(seen.buttons, 1);
  QVERIFY(seen.modal);
  QUELLMOOR_VERIFY_UNCHANGED(before, WindowState(Form()));

  // The window goes on working with the earlier picture.
  QTest::mouseClick(Form().RadioButton1, Qt::LeftButton);
  // Only a conversion from the earlier picture can give this preview, so the failed file left
  // nothing behind in the source.
  const auto core =
      ConvertWithCore(expectedPictures_.value(Fixture("exact.bmp")), imaging::DitherMethod::kNone);
  QUELLMOOR_VERIFY_SAME_PICTURE(Form().Image2->Picture(), core->preview);
}

void WindowTest::radioChoiceReconvertsFromTheLeftPicture() {
  TForm1& form = Form();
  Open(Fixture("exact.bmp"));
  // value() returns a copy; binding it to a const reference keeps that copy alive to the end of
  // the function.
  const bitmap::Bitmap& picture = expectedPictures_.value(Fixture("exact.bmp"));
  const auto stucki = ConvertWithCore(picture, imaging::DitherMethod::kStucki);
  const auto floyd = ConvertWithCore(picture, imaging::DitherMethod::kFloydSteinberg);
  // If both methods gave the same preview, the comparisons below could not tell whether anything
  // was converted.
  QVERIFY(stucki->preview != floyd->preview);

  const WindowState opened(form);
  QTest::mouseClick(form.RadioButton4, Qt::LeftButton);
  QVERIFY(form.RadioButton4->isChecked());
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), stucki->preview);
  QVERIFY(SamePicture(form.Buffers().greyPlane, stucki->plane));
  // Kept to show that a second Stucki conversion matches the first. It would not if a conversion
  // started from the previous result instead of the source.
  const bitmap::Bitmap firstStucki = form.Image2->Picture();

  QTest::mouseClick(form.RadioButton2, Qt::LeftButton);
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), floyd->preview);
  QTest::mouseClick(form.RadioButton4, Qt::LeftButton);
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), firstStucki);

  // The radio handlers leave the source, the left picture and the status bar alone.
  const WindowState after(form);
  QVERIFY(after.source == opened.source);
  QVERIFY(after.left == opened.left);
  QCOMPARE(after.panel0, opened.panel0);
  QCOMPARE(after.panel1, opened.panel1);

  // Each conversion diffuses the last rows' error into the plane's margin once more, so an
  // untouched margin shows that choosing the selected button again converted nothing.
  const std::vector<std::uint8_t> plane(form.Buffers().greyPlane.begin(),
                                        form.Buffers().greyPlane.end());
  // Stucki, Floyd Steinberg and Stucki have run since the picture was opened, and the margin must
  // have changed by now. Only then does an unchanged margin after the next click mean that no
  // conversion took place.
  QVERIFY(!std::equal(plane.begin() + imaging::kPictureBytes, plane.end(),
                      opened.plane.begin() + imaging::kPictureBytes));
  QTest::mouseClick(form.RadioButton4, Qt::LeftButton);
  QVERIFY(form.RadioButton4->isChecked());
  // Compares the whole plane, margin included; the picture part alone would be the same after
  // another Stucki conversion.
  QVERIFY(std::equal(plane.begin(), plane.end(), form.Buffers().greyPlane.begin()));
}

void WindowTest::radioChoiceByKeyboardReconverts() {
  TForm1& form = Form();
  Open(Fixture("large.bmp"));
  const bitmap::Bitmap picture = OnWhite(expectedPictures_.value(Fixture("large.bmp")));
  // Offscreen, nothing gives the window back its activation after the dialog.
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  // An arrow key moves the choice from the button that has the focus, so the focus must have
  // arrived before the key is sent.
  form.RadioButton2->setFocus();
  QTRY_VERIFY(form.RadioButton2->hasFocus());
  // Down goes to the next button of the group and checks it, which takes Floyd Steinberg to
  // Jarvis.
  QTest::keyClick(form.RadioButton2, Qt::Key_Down);
  QVERIFY2(
      form.RadioButton3->isChecked(),
      qPrintable(QStringLiteral("focus on %1")
                     .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                      : QStringLiteral("nothing"))));
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(),
                                ConvertWithCore(picture, imaging::DitherMethod::kJarvis)->preview);
  // Two steps up, from Jarvis over Floyd Steinberg to No Dither. Each key goes to the button that
  // has the focus by then.
  QTest::keyClick(form.RadioButton3, Qt::Key_Up);
  QTest::keyClick(form.RadioButton2, Qt::Key_Up);
  QVERIFY(form.RadioButton1->isChecked());
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(),
                                ConvertWithCore(picture, imaging::DitherMethod::kNone)->preview);
}

void WindowTest::radioChoiceBeforeOpenOnlySelects() {
  TForm1& form = Form();
  const WindowState before(form);
  QTest::mouseClick(form.RadioButton3, Qt::LeftButton);
  QVERIFY(form.RadioButton3->isChecked());
  QVERIFY(!form.RadioButton2->isChecked());
  // Holds although another button is now checked, since WindowState does not cover the buttons.
  QUELLMOOR_VERIFY_UNCHANGED(before, WindowState(form));

  Open(Fixture("exact.bmp"));
  const auto jarvis = ConvertWithCore(expectedPictures_.value(Fixture("exact.bmp")),
                                      imaging::DitherMethod::kJarvis);
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), jarvis->preview);
}

void WindowTest::savesWriteTheCoreBytesInEachScheme_data() {
  QTest::addColumn<QString>("scheme");  // the menu item
  QTest::addColumn<QString>("status");
  QTest::addColumn<int>("screenByte");
  QTest::addColumn<int>("colourRamByte");
  QTest::newRow("Greyscale") << "Greyscale1"
                             << "C64 Executable will be saved in GreyScales" << 0xBC << 0x0F;
  QTest::newRow("Skin Tone") << "SkinTone1" << kSkinToneText << 0x98 << 0x0A;
  QTest::newRow("Cold Blue") << "ColdBlue1" << kColdBlueText << 0x6E << 0x03;
}

void WindowTest::savesWriteTheCoreBytesInEachScheme() {
  QFETCH(QString, scheme);
  QFETCH(QString, status);
  QFETCH(int, screenByte);
  QFETCH(int, colourRamByte);
  TForm1& form = Form();
  Open(Fixture("exact.bmp"));
  // Jarvis instead of the default, so that a save which ignored the chosen method would write
  // other bytes.
  QTest::mouseClick(form.RadioButton3, Qt::LeftButton);
  const auto core = ConvertWithCore(expectedPictures_.value(Fixture("exact.bmp")),
                                    imaging::DitherMethod::kJarvis);

  form.findChild<QAction*>(scheme)->trigger();
  QCOMPARE(form.StatusText(1), status);

  // Save C64 MCI: the MCI image alone, under the name as chosen; the scheme stays.
  Save(form.Save1, Out("picture.mci"));
  const QByteArray mci = ReadWholeFile(Out("picture.mci"));
  QCOMPARE(mci.size(), 16384);
  QVERIFY(mci == core->MciFile());
  QCOMPARE(form.StatusText(1), QString::fromLatin1(kMciSaved));
  // Saving the MCI image does not reset the scheme: offsets 69 and 95 still hold the row's bytes,
  // ready for the executable.
  QCOMPARE(ViewerByte(form, 69), screenByte);
  QCOMPARE(ViewerByte(form, 95), colourRamByte);

  // Save C64 Executable: ".prg" appended, the scheme chosen before, then back to Greyscale.
  Save(form.SaveC64Executable1, Out("picture"));
  QVERIFY(!QFile::exists(Out("picture")));
  const QByteArray prg = ReadWholeFile(Out("picture.prg"));
  // The program is the 16384 bytes of the MCI file behind 257 others: 257 + 16384 = 16641. From
  // index 257 on it must therefore equal the file saved before.
  QCOMPARE(prg.size(), 16641);
  QVERIFY(prg == core->ProgramFile(static_cast<std::uint8_t>(screenByte),
                                   static_cast<std::uint8_t>(colourRamByte)));
  // The cast is needed where char is signed: 0xBC would otherwise read as -68 and differ from 188.
  QCOMPARE(static_cast<std::uint8_t>(prg[69]), screenByte);
  QCOMPARE(static_cast<std::uint8_t>(prg[95]), colourRamByte);
  QVERIFY(prg.mid(257) == mci);
  QCOMPARE(form.StatusText(1), QString::fromLatin1(kPrgSaved));
  // Saving the executable uses up the scheme: the viewer block is back at Greyscale's 0xBC and
  // 0x0F.
  QCOMPARE(ViewerByte(form, 69), std::uint8_t{0xBC});
  QCOMPARE(ViewerByte(form, 95), std::uint8_t{0x0F});

  // No scheme is chosen in between, so the second program must come out in Greyscale.
  Save(form.SaveC64Executable1, Out("again"));
  QVERIFY(ReadWholeFile(Out("again.prg")) == core->ProgramFile(0xBC, 0x0F));
}

void WindowTest::savesBeforeOpenShowNoDialogAndKeepStatusText() {
  TForm1& form = Form();
  form.SkinTone1->trigger();
  // One script without steps spans both commands, so a dialog from either would be counted.
  ModalScript script({});
  form.Save1->trigger();
  QCOMPARE(form.StatusText(1), QString::fromLatin1(kSkinToneText));
  // Save C64 MCI leaves Skin Tone in force, while Save C64 Executable returns to Greyscale even
  // though it saved nothing.
  QCOMPARE(ViewerByte(form, 69), std::uint8_t{0x98});
  form.SaveC64Executable1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 0);
  QCOMPARE(form.StatusText(1), QString::fromLatin1(kSkinToneText));
  QVERIFY(form.Buffers().viewerBlock == c64::kInitialViewerBlock);  // back to Greyscale
  QVERIFY(QDir(out_->path()).isEmpty());
}

void WindowTest::cancelledSavesWriteNothingAndKeepStatusText() {
  TForm1& form = Form();
  Open(Fixture("exact.bmp"));
  form.SkinTone1->trigger();
  ModalScript script({Cancel(), Cancel()});
  form.Save1->trigger();
  QCOMPARE(form.StatusText(1), QString::fromLatin1(kSkinToneText));
  QCOMPARE(ViewerByte(form, 95), std::uint8_t{0x0A});
  form.SaveC64Executable1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 2);
  // After a cancel the text of panel 1 and the viewer block part ways: the words are still Skin
  // Tone's, the bytes already Greyscale's.
  QCOMPARE(form.StatusText(1), QString::fromLatin1(kSkinToneText));
  QVERIFY(form.Buffers().viewerBlock == c64::kInitialViewerBlock);
  QVERIFY(QDir(out_->path()).isEmpty());
}

void WindowTest::saveDialogKeepsTheNameAsConfirmed() {
  TForm1& form = Form();
  Open(Fixture("exact.bmp"));
  // Makes a step that checks what the dialog starts with and then cancels it. Name and folder are
  // captured by value, because the step runs after this lambda has returned.
  const auto boxShows = [](const QString& name, const QString& folder) {
    return Inspect(
        [name, folder](QWidget* window) {
          auto* dialog = qobject_cast<FileDialog*>(window);
          QVERIFY(dialog != nullptr);
          QCOMPARE(dialog->FileNameText(), name);
          // canonicalPath resolves symbolic links, which the temporary folder's path may contain.
          QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
        },
        Cancel());
  };
  Save(form.Save1, Out("kept.mci"));
  {
    // A cancel in between does not change what the next showing starts with.
    ModalScript script({boxShows("kept.mci", out_->path()), boxShows("kept.mci", out_->path())});
    // The two commands share one remembered name: the executable's dialog starts with the name
    // given for the MCI file.
    form.SaveC64Executable1->trigger();
    form.Save1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 2);
  }
  Save(form.SaveC64Executable1, Out("viewer"));
  QVERIFY(QFile::exists(Out("viewer.prg")));
  // Written as viewer.prg but shown again as "viewer": the dialog remembers what was typed, not
  // the name with the extension added.
  ModalScript script({boxShows("viewer", out_->path())});
  form.Save1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
}

void WindowTest::existingFileIsReplacedOnlyWhenConfirmed_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("existing");  // made before the save, holding "old"
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("answer");  // QMessageBox::NoButton: no question expected
  QTest::addColumn<QString>("target");
  QTest::addColumn<bool>("written");
  const int none = QMessageBox::NoButton;
  QTest::newRow("MCI, new name") << "Save1"
                                 << ""
                                 << "a.mci" << none << "a.mci" << true;
  QTest::newRow("MCI, existing, No") << "Save1"
                                     << "a.mci"
                                     << "a.mci" << int(QMessageBox::No) << "a.mci" << false;
  QTest::newRow("MCI, existing, Yes") << "Save1"
                                      << "a.mci"
                                      << "a.mci" << int(QMessageBox::Yes) << "a.mci" << true;
  // Typed "p" becomes p.prg, and that file exists, so the question must come up although no file
  // "p" does.
  QTest::newRow("prg, final name exists, No") << "SaveC64Executable1"
                                              << "p.prg"
                                              << "p" << int(QMessageBox::No) << "p.prg" << false;
  QTest::newRow("prg, final name exists, Yes") << "SaveC64Executable1"
                                               << "p.prg"
                                               << "p" << int(QMessageBox::Yes) << "p.prg" << true;
  // The reverse case: "p" exists but is not the file written, so nothing is asked and "p" keeps
  // its content.
  QTest::newRow("prg, only the chosen name exists") << "SaveC64Executable1"
                                                    << "p"
                                                    << "p" << none << "p.prg" << true;
}

void WindowTest::existingFileIsReplacedOnlyWhenConfirmed() {
  QFETCH(QString, command);
  QFETCH(QString, existing);
  QFETCH(QString, typed);
  QFETCH(int, answer);
  QFETCH(QString, target);
  QFETCH(bool, written);
  TForm1& form = Form();
  Open(Fixture("small.bmp"));
  const auto core = ConvertWithCore(OnWhite(expectedPictures_.value(Fixture("small.bmp"))),
                                    imaging::DitherMethod::kFloydSteinberg);
  form.ColdBlue1->trigger();
  if (!existing.isEmpty()) testing::WriteWholeFile(Out(existing), "old");

  // The steps depend on the row: one for the file dialog, and a second for the question if the row
  // has an answer.
  std::vector<ModalScript::Step> steps{ChooseFile(Out(typed))};
  QString question;
  if (answer != QMessageBox::NoButton)
    steps.push_back(Inspect(
        [&question](QWidget* window) {
          if (auto* box = qobject_cast<QMessageBox*>(window)) question = box->text();
        },
        Press(static_cast<QMessageBox::StandardButton>(answer))));
  ModalScript script(std::move(steps));
  form.findChild<QAction*>(command)->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, answer == QMessageBox::NoButton ? 1 : 2);
  // The question must name the file that would be replaced, with .prg for an executable, not the
  // name as typed.
  if (answer != QMessageBox::NoButton)
    QVERIFY2(question.contains(Out(target)), qPrintable(question));

  const QByteArray expected = command == "Save1" ? core->MciFile() : core->ProgramFile(0x6E, 0x03);
  if (written) {
    QVERIFY(ReadWholeFile(Out(target)) == expected);
    QCOMPARE(form.StatusText(1), QString::fromLatin1(command == "Save1" ? kMciSaved : kPrgSaved));
  } else {
    QCOMPARE(ReadWholeFile(Out(target)), QByteArray("old"));
    QCOMPARE(form.StatusText(1), QString::fromLatin1(kColdBlueText));
  }
  if (!existing.isEmpty() && existing != target)
    QCOMPARE(ReadWholeFile(Out(existing)), QByteArray("old"));
  // Greyscale is back whether the file was written or the question answered with No.
  if (command == "SaveC64Executable1")
    QVERIFY(form.Buffers().viewerBlock == c64::kInitialViewerBlock);
}

void WindowTest::prgIsAppendedUnlessTheNameEndsInPrg_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("written");
  QTest::newRow("no extension") << "pic"
                                << "pic.prg";
  QTest::newRow(".prg") << "pic.prg"
                        << "pic.prg";
  // Capitals count as the extension too, so no second one is added and the name keeps its case.
  QTest::newRow(".PRG") << "PIC.PRG"
                        << "PIC.PRG";
  QTest::newRow("other extension") << "pic.bin"
                                   << "pic.bin.prg";
}

void WindowTest::prgIsAppendedUnlessTheNameEndsInPrg() {
  QFETCH(QString, typed);
  QFETCH(QString, written);
  Open(Fixture("exact.bmp"));
  Save(Form().SaveC64Executable1, Out(typed));
  // The list must hold this one file, so a file left under the typed name would show as well.
  QCOMPARE(QDir(out_->path()).entryList(QDir::Files), QStringList{written});
  QCOMPARE(ReadWholeFile(Out(written)).size(), 16641);
}

void WindowTest::failedSaveShowsTheReasonAndSaysSoInPanel1() {
  TForm1& form = Form();
  Open(Fixture("exact.bmp"));
  form.SkinTone1->trigger();
  // A folder that does not exist makes the save fail for a plain reason, after the dialog has
  // accepted the name.
  const QString folder = Out("no such folder");

  ErrorBoxSeen mciError;
  {
    ModalScript script({ChooseFile(folder + "/a.mci"), ReadErrorBox(mciError)});
    form.Save1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 2);
  }
  QVERIFY2(mciError.text.contains(folder + "/a.mci"), qPrintable(mciError.text));
  QCOMPARE(mciError.text, WithFullStop(mciError.text));
  QCOMPARE(mciError.title, ApplicationTitle());
  QCOMPARE(mciError.icon, QMessageBox::Critical);
  QCOMPARE(form.StatusText(1), QStringLiteral("RAW Multicolor C64 Image Data not saved"));

  ErrorBoxSeen prgError;
  {
    ModalScript script({ChooseFile(folder + "/p"), ReadErrorBox(prgError)});
    form.SaveC64Executable1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 2);
  }
  // The path in the message has .prg already added, so it names the file that was tried.
  QVERIFY2(prgError.text.contains(folder + "/p.prg"), qPrintable(prgError.text));
  QCOMPARE(form.StatusText(1), QStringLiteral("c64 .prg executable not saved"));
  // A failed save ends the scheme just as a successful or cancelled one does.
  QVERIFY(form.Buffers().viewerBlock == c64::kInitialViewerBlock);
  QVERIFY(QDir(out_->path()).isEmpty());
}

void WindowTest::schemeCommandsSetStatusAndViewerOnly_data() {
  QTest::addColumn<QString>("scheme");
  QTest::addColumn<QString>("status");
  QTest::addColumn<int>("screenByte");
  QTest::addColumn<int>("colourRamByte");
  QTest::addColumn<bool>("pictureLoaded");
  // Three schemes, before and after a picture is opened, make six rows. addRow takes a printf
  // format, which gives every row its own name.
  for (const bool loaded : {false, true}) {
    const char* when = loaded ? ", picture loaded" : ", before Open";
    QTest::addRow("Greyscale%s", when)
        << "Greyscale1"
        << "C64 Executable will be saved in GreyScales" << 0xBC << 0x0F << loaded;
    QTest::addRow("Skin Tone%s", when) << "SkinTone1" << kSkinToneText << 0x98 << 0x0A << loaded;
    QTest::addRow("Cold Blue%s", when) << "ColdBlue1" << kColdBlueText << 0x6E << 0x03 << loaded;
  }
}

void WindowTest::schemeCommandsSetStatusAndViewerOnly() {
  QFETCH(QString, scheme);
  QFETCH(QString, status);
  QFETCH(int, screenByte);
  QFETCH(int, colourRamByte);
  QFETCH(bool, pictureLoaded);
  TForm1& form = Form();
  if (pictureLoaded) Open(Fixture("exact.bmp"));
  form.SkinTone1->trigger();
  form.ColdBlue1->trigger();  // a different scheme in force before
  // Starts from the real state and changes only what the command may change, panel 1 and the two
  // viewer bytes. Any other difference then fails the comparison, which a check of those two alone
  // would miss.
  WindowState expected(form);
  expected.panel1 = status;
  c64::ApplyColourScheme(expected.viewer, static_cast<std::uint8_t>(screenByte),
                         static_cast<std::uint8_t>(colourRamByte));

  ModalScript script({});
  form.findChild<QAction*>(scheme)->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 0);
  QUELLMOOR_VERIFY_UNCHANGED(expected, WindowState(form));
}

void WindowTest::aboutBoxShowsModallyAndOkClosesIt() {
  TForm1& form = Form();
  TForm2& about = *Form2;
  QVERIFY(about.isHidden());
  QCOMPARE(about.windowTitle(), QStringLiteral("About"));
  const Qt::WindowFlags flags = about.windowFlags();
  // The flags ask for no system menu and no frame buttons, which leaves OK as the way to close the
  // box.
  for (const Qt::WindowType button : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                      Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
    QVERIFY(!flags.testFlag(button));

  // Runs inside the About box's modal loop, so the trigger below has not returned yet. The click
  // on OK at the end is what lets it go on.
  const auto firstShowing = [&about, &form](QWidget* window) {
    QCOMPARE(window, &about);
    QVERIFY(about.isModal());
    QVERIFY(!form.isActiveWindow() || QApplication::activeModalWidget() == &about);
    QCOMPARE(about.pos(), QPoint(192, 107));
    QCOMPARE(about.Label1->text(), QStringLiteral("Quellmoor"));
    QCOMPARE(about.Label2->text(), QStringLiteral("V4.0"));
    QCOMPARE(about.Label3->text(), QStringLiteral("(c) 2026 Quellmoor Team"));
    QCOMPARE(about.Label1->pos(), QPoint(8, 8));
    QCOMPARE(about.Label2->pos(), QPoint(72, 24));
    QCOMPARE(about.Label3->pos(), QPoint(0, 40));
    QCOMPARE(about.Button1->geometry(), QRect(64, 64, 57, 25));
    QCOMPARE(about.Button1->text(), QStringLiteral("OK"));
    // A plain QDialog closes on Escape; this one must stay.
    QTest::keyClick(&about, Qt::Key_Escape);
    QVERIFY2(about.isVisible(), "Escape closed the About box");
    about.move(300, 200);  // the user drags it away
    QTest::mouseClick(about.Button1, Qt::LeftButton);
  };
  const auto secondShowing = [&about](QWidget* window) {
    QCOMPARE(window, &about);
    // The box is not put back at its first place; it opens where it was left, at 300, 200.
    QCOMPARE(about.pos(), QPoint(300, 200));
    QTest::keyClick(about.Button1, Qt::Key_Space);
  };

  const WindowState before(form);
  {
    ModalScript script({firstShowing});
    form.About1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  QVERIFY(about.isHidden());
  // 1 is QDialog::Accepted, the result of OK rather than of a rejected dialog.
  QCOMPARE(about.result(), 1);
  QUELLMOOR_VERIFY_UNCHANGED(before, WindowState(form));

  Open(Fixture("exact.bmp"));
  const WindowState opened(form);
  // Cleared so that the 1 checked after the second showing cannot be left from the first.
  about.setResult(0);
  {
    ModalScript script({secondShowing});
    form.About1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  QCOMPARE(about.result(), 1);
  QUELLMOOR_VERIFY_UNCHANGED(opened, WindowState(form));
}

}  // namespace
}  // namespace quellmoor::app

// Generates main, which creates the application and runs the slots. The moc file below must come
// after the class, as it defines the members that Q_OBJECT declares in it.
QTEST_MAIN(quellmoor::app::WindowTest)
#include "window_test.moc"
