// The C64 Screen window: the file a save or an export writes, as the C64 shows it, at a whole
// zoom on the C64's pixels, blended, frame by frame and as a flicker map; what it keeps.

#include "AppTestSupport.h"

#include "app/AdjustForm.h"
#include "app/MainForm.h"
#include "app/ScreenForm.h"
#include "app/StartUp.h"
#include "imaging/SeenFlicker.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <span>
#include <vector>

#include "conversion/Screen.h"

namespace quellmoor::app {
namespace {

using conversion::Format;
using testing::ModalScript;

// The iterator pair copies the bytes one by one, and each char becomes unsigned on the way, so a
// byte held as -1 arrives as 255.
std::vector<std::uint8_t> Bytes(const QByteArray& file) { return {file.begin(), file.end()}; }

// Gives a palette entry as an opaque QRgb, the form QImage::pixel() returns, so a shown pixel can
// be compared with it directly. The index is not checked; the tests pass 0 and 15.
QRgb Colodore(std::uint8_t colour) {
  const imaging::Rgb rgb = imaging::PaletteColours(imaging::PaletteId::kColodore)[colour];
  return qRgb(rgb.r, rgb.g, rgb.b);
}

// Qt Test runs the private slots as tests and feeds a test from the slot of the same name ending
// in _data. init() and cleanup() run around each test and each data row, so every row gets fresh
// windows, while the fixture pictures are written once and shared. The plain private members are
// helpers and are not run.
class ScreenWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void zoomedSizesFollowThePixelAspect_data();
  void zoomedSizesFollowThePixelAspect();
  void showsTheScreenInItsBorderAtTheLargestWholeZoom();
  void ctrlWheelAndKeysStepTheZoom();
  void ntscPixelsAndScreen();
  void framesAlternateAtHalfTheRefresh();
  void oneFramePictureDoesNotAlternate();
  void flickerMapShowsTheSeenFlickerAndItsMean();
  void showsTheFileSavedOrExportedLast_data();
  void showsTheFileSavedOrExportedLast();
  void followsEveryChangeOfTheRightPicture();
  void keepsSizeViewAndZoom();

 private:
  TForm1& Form() { return *Form1; }
  ScreenForm& Screen() { return *Form().ScreenForm1; }
  // Waits until the window really has the asked size and then lets pending events run, because the
  // automatic zoom depends on the room in the view. A failed QTRY_COMPARE only returns from this
  // helper; the calling test goes on, already marked as failed.
  void OpenScreen(QSize size) {
    Form().C64Screen1->trigger();
    Screen().resize(size);
    QTRY_COMPARE(Screen().size(), size);
    QCoreApplication::processEvents();
  }
  QString Fixture(const QString& name) const { return fixtures_.filePath(name); }

  QTemporaryDir fixtures_;
  // Owns the windows that Form() and Screen() reach through Form1, so neither helper may be used
  // once this has been reset.
  std::unique_ptr<Windows> windows_;
};

void ScreenWindowTest::initTestCase() {
  testing::QuietOffscreenWarnings();
  // If the folder could not be made, this stops the run before the pictures are written into it.
  QVERIFY(fixtures_.isValid());
  testing::WriteBmp24(Fixture("pattern.bmp"), testing::PatternPicture(320, 200, 3));
  // Nothing is painted here: the tests rely on a new Bitmap being white all over.
  bitmap::Bitmap white(320, 200);
  testing::WriteBmp24(Fixture("white.bmp"), white);
}

void ScreenWindowTest::init() {
  windows_ = std::make_unique<Windows>();
  Form1->show();
  // A new window takes over the zoom and view the last one kept, so a test that ended at 4x or in
  // the flicker map would otherwise change the start of the next. The size is kept as well, but
  // each test sets its own through OpenScreen().
  Screen().SetZoom(kAutoZoom);
  Screen().SetMode(ScreenMode::kBlend);
}

// Does nothing when the test has already reset the pointer itself, as keepsSizeViewAndZoom() does.
void ScreenWindowTest::cleanup() { windows_.reset(); }

// Each row holds two separate checks: the size of the screen at the given zoom, and the largest
// whole zoom that fits the given room. The aspect travels as an int, and the test casts it back to
// the enum.
void ScreenWindowTest::zoomedSizesFollowThePixelAspect_data() {
  QTest::addColumn<int>("aspect");
  QTest::addColumn<int>("zoom");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QSize>("room");
  QTest::addColumn<int>("largest");
  const int pal = int(imaging::PixelAspect::kPal);
  const int ntsc = int(imaging::PixelAspect::kNtsc);
  const int square = int(imaging::PixelAspect::kSquare);
  // 384 x 272 (NTSC 384 x 247) C64 pixels, 0.936 (0.75, 1) of a row wide.
  QTest::newRow("PAL 1x") << pal << 1 << QSize(359, 272) << QSize(359, 272) << 1;
  // The width is 384 * 3 * 0.936 = 1078.3, rounded to 1078, and the height 272 * 3 = 816; the rows
  // are never stretched, only the width follows the aspect.
  QTest::newRow("PAL 3x") << pal << 3 << QSize(1078, 816) << QSize(1100, 830) << 3;
  // The room would hold 7x as well, about 2516 x 1904, so this row checks that the zoom stops at
  // 6.
  QTest::newRow("PAL 6x") << pal << 6 << QSize(2156, 1632) << QSize(4000, 4000) << 6;
  QTest::newRow("NTSC 2x") << ntsc << 2 << QSize(576, 494) << QSize(600, 800) << 2;
  // The room is one pixel narrower than the 768 that 2x needs, so the answer drops to 1x.
  QTest::newRow("square 2x") << square << 2 << QSize(768, 544) << QSize(767, 544) << 1;
  // Not even 1x fits in 100 x 100, yet the answer is 1 and not 0.
  QTest::newRow("too small") << pal << 1 << QSize(359, 272) << QSize(100, 100) << 1;
}

void ScreenWindowTest::zoomedSizesFollowThePixelAspect() {
  QFETCH(int, aspect);
  QFETCH(int, zoom);
  QFETCH(QSize, size);
  QFETCH(QSize, room);
  QFETCH(int, largest);
  const auto pixels = static_cast<imaging::PixelAspect>(aspect);
  const conversion::ScreenGeometry screen = conversion::ScreenOf(pixels);
  QCOMPARE(ZoomedScreen(screen, pixels, zoom), size);
  QCOMPARE(LargestZoom(screen, pixels, room), largest);
}

void ScreenWindowTest::showsTheScreenInItsBorderAtTheLargestWholeZoom() {
  TForm1& form = Form();
  form.OpenFile(Fixture("white.bmp"));
  OpenScreen({800, 760});
  ScreenForm& screen = Screen();
  QVERIFY(screen.isVisible());
  QCOMPARE(screen.ShownFormat(), Format::kPrg);
  QVERIFY(screen.Note->text().contains(QStringLiteral("C64 program: grey picture program")));
  // The view is a little smaller than the window: 2x (719 x 544) fits, 3x does not.
  const QSize room = screen.Scroll->viewport()->size();
  QVERIFY2(room.width() >= 719 && room.height() >= 544 && room.height() < 816,
           qPrintable(QStringLiteral("%1 x %2").arg(room.width()).arg(room.height())));
  QCOMPARE(screen.ZoomInUse(), 2);
  const QImage& shown = screen.View->Shown();
  QCOMPARE(shown.size(), QSize(719, 544));
  // White converts to light grey, the colour-RAM colour of the grey scheme, in a black border.
  for (const QPoint at : {QPoint(2, 2), QPoint(716, 541), QPoint(359, 60), QPoint(20, 272)})
    QCOMPARE(shown.pixel(at), Colodore(0));
  QCOMPARE(shown.pixel(359, 272), Colodore(15));
  // C64 pixel (40, 40) of the screen falls at 74.9, so column 75, and row 80. The picture starts
  // 32 pixels in and 35 down, at about column 60 and row 70, so this point lies just inside its
  // top left corner, while the points checked before lie in the border on each side.
  QCOMPARE(shown.pixel(int(std::lround(40 * 2 * 0.936)), 2 * 40), Colodore(15));
  QVERIFY(screen.Note->text().contains(QStringLiteral("2x")));
  // Larger than the window: it scrolls. Fit: as large as fits, whatever the zoom.
  screen.SetZoom(4);
  QCOMPARE(screen.ZoomInUse(), 4);
  QCOMPARE(screen.View->Shown().size(), QSize(1437, 1088));
  screen.SetZoom(kFitZoom);
  // Fit is no whole zoom, so the zoom in use reads 0. The room was measured while 2x fitted, and
  // at least one side of the picture has to fill it exactly.
  QCOMPARE(screen.ZoomInUse(), 0);
  QVERIFY(screen.View->Shown().width() <= room.width());
  QVERIFY(screen.View->Shown().height() <= room.height());
  QVERIFY(screen.View->Shown().width() == room.width() ||
          screen.View->Shown().height() == room.height());
}

void ScreenWindowTest::ctrlWheelAndKeysStepTheZoom() {
  Form().OpenFile(Fixture("pattern.bmp"));
  OpenScreen({800, 760});
  ScreenForm& screen = Screen();
  QCOMPARE(screen.ZoomInUse(), 2);
  // Sends the event straight to the view and returns once it has been handled, so the zoom can be
  // checked on the next line. A delta of 120 is one notch of a common wheel.
  const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
    const QPointF at(10, 10);
    QWheelEvent event(at, screen.View->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(screen.View, &event);
  };
  // The zoom chosen is still automatic here, so the first notch steps from the 2x in use to 3x.
  // The two notches back then go through 2x to 1x.
  wheel(120, Qt::ControlModifier);
  QCOMPARE(screen.ChosenZoom(), 3);
  wheel(-120, Qt::ControlModifier);
  wheel(-120, Qt::ControlModifier);
  QCOMPARE(screen.ChosenZoom(), 1);
  wheel(-120, Qt::ControlModifier);
  QCOMPARE(screen.ChosenZoom(), 1);  // no smaller
  wheel(120, Qt::NoModifier);        // scrolls only
  QCOMPARE(screen.ChosenZoom(), 1);
  screen.activateWindow();
  QTest::keyClick(&screen, Qt::Key_Plus, Qt::ControlModifier);
  // Equal counts as Plus, since on many keyboards plus is the shifted equal key. The two presses
  // take 1x to 3x.
  QTest::keyClick(&screen, Qt::Key_Equal, Qt::ControlModifier);
  QCOMPARE(screen.ChosenZoom(), 3);
  QTest::keyClick(&screen, Qt::Key_Minus, Qt::ControlModifier);
  QCOMPARE(screen.ChosenZoom(), 2);
  // Eight steps from 2x are more than there are: the fourth reaches 6x, and the rest must leave it
  // there.
  for (int i = 0; i < 8; ++i) QTest::keyClick(&screen, Qt::Key_Plus, Qt::ControlModifier);
  QCOMPARE(screen.ChosenZoom(), kLargestZoom);
  QCOMPARE(screen.View->Shown().size(), QSize(2156, 1632));
}

void ScreenWindowTest::ntscPixelsAndScreen() {
  TForm1& form = Form();
  form.OpenFile(Fixture("white.bmp"));
  OpenScreen({800, 760});
  imaging::Adjustments ntsc = form.AdjustForm1->Values();
  ntsc.framing = imaging::Framing::kStretch;  // the whole picture, no pad
  ntsc.aspect = imaging::PixelAspect::kNtsc;
  form.AdjustForm1->SetValues(ntsc);
  // The signal carries the new values on to the conversion and from there to the Screen window,
  // whose aspect is checked below.
  emit form.AdjustForm1->Changed(ntsc);
  ScreenForm& screen = Screen();
  QCOMPARE(screen.Aspect(), imaging::PixelAspect::kNtsc);
  QCOMPARE(screen.ZoomInUse(), 2);
  QCOMPARE(screen.View->Shown().size(), QSize(576, 494));
  QVERIFY(screen.Note->text().contains(QStringLiteral("NTSC pixels")));
  // The display window starts at row 23 of NTSC's screen: 46 rows at 2x.
  const int x = 288;
  QCOMPARE(screen.View->Shown().pixel(x, 44), Colodore(0));
  // Rows 44 and 47 lie on either side of the edge at row 46.
  QVERIFY(screen.View->Shown().pixel(x, 47) != Colodore(0));
}

void ScreenWindowTest::framesAlternateAtHalfTheRefresh() {
  TForm1& form = Form();
  form.OpenFile(Fixture("pattern.bmp"));
  form.FullColour1->trigger();
  OpenScreen({800, 760});
  ScreenForm& screen = Screen();
  QVERIFY(screen.Frames()->interlaced);
  screen.SetMode(ScreenMode::kFrames);
  // A screen that reports less than 20 Hz is taken as 60 Hz. Each frame stays for two refreshes,
  // so at 60 Hz the interval is 2000 / 60 = 33.3, rounded to 33 ms, and the note says 30 times a
  // second.
  const double refresh = form.screen()->refreshRate() >= 20 ? form.screen()->refreshRate() : 60;
  QCOMPARE(screen.FrameInterval(), int(std::lround(2000 / refresh)));
  QVERIFY(screen.FrameTimer().isActive());
  QVERIFY2(screen.Note->text().contains(
               QStringLiteral("%1 times a second").arg(1000.0 / screen.FrameInterval(), 0, 'f', 0)),
           qPrintable(screen.Note->text()));
  QVERIFY(screen.Note->text().contains(QStringLiteral("half this screen's")));
  // Seen through the timer: A, B, A, B, each image the frame's.
  const QImage a = screen.View->Shown();
  QCOMPARE(screen.ShownFrame(), 0);
  QSignalSpy ticks(&screen.FrameTimer(), &QTimer::timeout);
  std::vector<int> seen;
  std::vector<QImage> images;
  // Ends after four ticks or when none comes within a second. In the second case the list is too
  // short and the comparison below fails before the images are indexed.
  while (seen.size() < 4 && ticks.wait(1000)) {
    seen.push_back(screen.ShownFrame());
    images.push_back(screen.View->Shown());
  }
  QCOMPARE(seen, (std::vector<int>{1, 0, 1, 0}));
  QVERIFY(images[0] != a);
  QCOMPARE(images[1], a);
  QCOMPARE(images[2], images[0]);
  // Back to Blend, or hidden: the timer stops.
  screen.SetMode(ScreenMode::kBlend);
  QVERIFY(!screen.FrameTimer().isActive());
  QCOMPARE(screen.ShownFrame(), 0);
  // Starts the timer again, so that the check after hide() shows that hiding stops it too.
  screen.SetMode(ScreenMode::kFrames);
  QVERIFY(screen.FrameTimer().isActive());
  screen.hide();
  QVERIFY(!screen.FrameTimer().isActive());
}

void ScreenWindowTest::oneFramePictureDoesNotAlternate() {
  Form().OpenFile(Fixture("pattern.bmp"));
  OpenScreen({800, 760});
  ScreenForm& screen = Screen();
  // Koala holds a single frame, so there is nothing to alternate with, and the flicker between its
  // frames must be exactly zero.
  screen.ShowFormat(Format::kKoala);
  QVERIFY(!screen.Frames()->interlaced);
  screen.SetMode(ScreenMode::kFrames);
  QVERIFY(!screen.FrameTimer().isActive());
  QVERIFY(screen.Note->text().contains(QStringLiteral("one frame")));
  QCOMPARE(*screen.MeanFlicker(), 0.0);
}

void ScreenWindowTest::flickerMapShowsTheSeenFlickerAndItsMean() {
  TForm1& form = Form();
  form.OpenFile(Fixture("pattern.bmp"));
  form.FullColour1->trigger();
  OpenScreen({800, 760});
  ScreenForm& screen = Screen();
  screen.SetMode(ScreenMode::kFlickerMap);
  // These references into the window's frames are used only until the flicker choice changes
  // below; after that the test asks Frames() again.
  const conversion::FileOnScreen& shownFile = *screen.Frames();
  const conversion::PreviewFrames& frames = shownFile.frames;
  const double mean = imaging::SeenFlicker(frames.a, frames.b);
  QVERIFY(mean > 0);
  QCOMPARE(*screen.MeanFlicker(), mean);
  QCOMPARE(screen.FlickerMean->text(),
           QStringLiteral("seen flicker %1 (mean)").arg(mean, 0, 'f', 4));
  // The map is the core's heat over the blend in grey, in the border.
  std::vector<float> map(64000);
  imaging::SeenFlickerMap(frames.a, frames.b, map);
  bitmap::Bitmap grey = shownFile.blend;
  for (bitmap::Pixel& pixel : grey.Pixels())
    pixel = bitmap::Grey(
        std::uint8_t((bitmap::Red(pixel) + bitmap::Green(pixel) + bitmap::Blue(pixel)) / 3));
  bitmap::Bitmap heat;
  conversion::RenderFlickerMap(grey, map, heat);
  const QImage& shown = screen.View->Shown();
  QCOMPARE(shown.size(), QSize(719, 544));
  // A block in the middle of C64 pixel (160, 100): row 2 * (35 + 100) + 1.
  const bitmap::Pixel expected = heat.At(160, 100);
  // The centre of the pixel is at (32 + 160 + 0.5) * 2 * 0.936 = 360.4, so column 360. A C64 pixel
  // is only about 1.87 columns wide here, so the shown colour may differ a little from the map's
  // own, and up to 24 levels are let through.
  const QRgb centre = shown.pixel(int(std::lround((32 + 160 + 0.5) * 2 * 0.936)), 271);
  QVERIFY2(std::abs(qRed(centre) - int(bitmap::Red(expected))) <= 24 &&
               std::abs(qGreen(centre) - int(bitmap::Green(expected))) <= 24,
           qPrintable(QString::number(centre, 16) + " " + QString::number(expected, 16)));
  QCOMPARE(shown.pixel(2, 2), Colodore(0));
  // The flicker choice here is Adjust Picture's, both ways, and it converts again.
  const QString before = screen.FlickerMean->text();
  screen.FlickerBox->setCurrentIndex(
      screen.FlickerBox->findData(int(imaging::ColourFlicker::kHigh)));
  QCOMPARE(form.AdjustForm1->ChosenFlicker(), imaging::ColourFlicker::kHigh);
  // The mean is read right after the choice, so the new conversion has to be finished by the time
  // the box's change returns.
  QVERIFY(*screen.MeanFlicker() != mean);
  QVERIFY(screen.FlickerMean->text() != before);
  form.AdjustForm1->FlickerBox->setCurrentIndex(
      form.AdjustForm1->FlickerBox->findData(int(imaging::ColourFlicker::kLow)));
  QCOMPARE(screen.FlickerBox->currentData().toInt(), int(imaging::ColourFlicker::kLow));
  QCOMPARE(*screen.MeanFlicker(),
           imaging::SeenFlicker(screen.Frames()->frames.a, screen.Frames()->frames.b));
}

// What is shown is the file the window wrote last: its own bytes read back.
void ScreenWindowTest::showsTheFileSavedOrExportedLast_data() {
  QTest::addColumn<bool>("colour");
  QTest::addColumn<QString>("filter");  // an Export filter, or "mci" / "prg" for the saves
  QTest::addColumn<int>("shown");
  QTest::addColumn<bool>("interlaced");
  QTest::newRow("Koala, grey") << false << "Koala (*.kla)" << int(Format::kKoala) << false;
  QTest::newRow("Koala, colour") << true << "Koala (*.kla)" << int(Format::kKoala) << false;
  QTest::newRow("Drazlace, grey") << false << "Drazlace (*.drl)" << int(Format::kDrazlace) << true;
  QTest::newRow("True Paint, colour")
      << true << "True Paint (*.tp.mci)" << int(Format::kTruePaint) << true;
  // The format shown differs from the one written: a disk image is shown as the program on it, so
  // kPrg is expected.
  QTest::newRow("disk, colour") << true << "Disk image (*.d64)" << int(Format::kPrg) << true;
  QTest::newRow("FLI, grey") << false << "FLI Graph (*.bml)" << int(Format::kFli) << false;
  QTest::newRow("IFLI, colour") << true << "Gunpaint (*.gun)" << int(Format::kIfli) << true;
  QTest::newRow("raw MCI") << false << "mci" << int(Format::kMci) << true;
  QTest::newRow("program, colour") << true << "prg" << int(Format::kPrg) << true;
}

void ScreenWindowTest::showsTheFileSavedOrExportedLast() {
  QFETCH(bool, colour);
  QFETCH(QString, filter);
  QFETCH(int, shown);
  QFETCH(bool, interlaced);
  TForm1& form = Form();
  form.OpenFile(Fixture("pattern.bmp"));
  if (colour) form.FullColour1->trigger();
  OpenScreen({800, 760});
  ScreenForm& screen = Screen();
  // Not the format about to be written, so that following it shows.
  screen.ShowFormat(shown == int(Format::kKoala) ? Format::kTruePaint : Format::kKoala);
  QTemporaryDir out;
  QString written;
  if (filter == QLatin1String("mci")) {
    written = out.filePath("pic.mci");
    // The script must stand ready before the action is triggered, because the trigger does not
    // return until the dialog it opens has been answered.
    ModalScript script({testing::ChooseFile(written)});
    form.Save1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  } else if (filter == QLatin1String("prg")) {
    written = out.filePath("pic.prg");
    ModalScript script({testing::ChooseFile(written)});
    form.SaveC64Executable1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  } else {
    ModalScript script({[&](QWidget* window) {
      // The filter has to be chosen before the file is, since choosing the file completes the
      // dialog. The name is given without an extension.
      if (auto* dialog = qobject_cast<QFileDialog*>(window)) dialog->selectNameFilter(filter);
      testing::ChooseFile(out.filePath("pic"))(window);
    }});
    form.Export1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    // The folder is new for each row, so the one file in it is the export, whatever name it was
    // given.
    QCOMPARE(files.size(), 1);
    written = out.filePath(files[0]);
  }
  QCOMPARE(int(screen.ShownFormat()), shown);
  QCOMPARE(screen.Frames()->interlaced, interlaced);
  const auto format = static_cast<Format>(shown);
  // A disk shows the program it holds: the same frames.
  const conversion::FileOnScreen file = conversion::ReadOnScreen(
      Bytes(testing::ReadWholeFile(written)),
      filter.contains(QLatin1String("d64")) ? Format::kD64 : format, imaging::PaletteId::kColodore);
  QVERIFY(screen.Frames()->frames.a == file.frames.a);
  QVERIFY(screen.Frames()->frames.b == file.frames.b);
  QVERIFY(screen.Frames()->blend == file.blend);
  // The FLI layouts show no picture in their leftmost band: the flicker is measured without it.
  const bool fli = format == Format::kFli || format == Format::kIfli;
  QCOMPARE(screen.Frames()->frames.columns.begin, fli ? imaging::kFliBugColumns : 0);
  // The measured columns are passed along: over the full width the FLI formats would give another
  // mean than the window's.
  QCOMPARE(*screen.MeanFlicker(),
           imaging::SeenFlicker(file.frames.a, file.frames.b, file.frames.columns));
}

void ScreenWindowTest::followsEveryChangeOfTheRightPicture() {
  TForm1& form = Form();
  form.OpenFile(Fixture("pattern.bmp"));
  OpenScreen({800, 760});
  ScreenForm& screen = Screen();
  // Returns a copy, so each picture kept below stays as it was while the window goes on to the
  // next.
  const auto blend = [&] { return screen.Frames()->blend; };
  const bitmap::Bitmap floyd = blend();
  form.RadioButton1->setChecked(true);  // No Dither
  QVERIFY(blend() != floyd);
  const bitmap::Bitmap none = blend();
  form.ColdBlue1->trigger();  // the program's colours
  QVERIFY(blend() != none);
  imaging::Adjustments brighter = form.AdjustForm1->Values();
  brighter.brightness = 40;
  emit form.AdjustForm1->Changed(brighter);
  const bitmap::Bitmap bright = blend();
  QVERIFY(bright != none);
  form.FullColour1->trigger();
  QVERIFY(blend() != bright);
  QVERIFY(blend() == form.Image2->Picture());  // the program's blend is the right picture
  // Hidden, it makes nothing; shown again, it is up to date.
  screen.hide();
  // Switches full colour off again while the window is hidden, so the picture due on reopening is
  // the brightened one from before it was switched on.
  form.FullColour1->trigger();
  form.C64Screen1->trigger();
  QVERIFY(blend() == bright);
}

void ScreenWindowTest::keepsSizeViewAndZoom() {
  Form().OpenFile(Fixture("pattern.bmp"));
  OpenScreen({800, 650});
  Screen().SetMode(ScreenMode::kFlickerMap);
  Screen().SetZoom(1);
  Screen().hide();
  {
    // A second window, made while the first is only hidden, shows that the values are already kept
    // at hiding and not just when the program ends.
    ScreenForm again(nullptr);
    QCOMPARE(again.Mode(), ScreenMode::kFlickerMap);
    QCOMPARE(again.ChosenZoom(), 1);
    QCOMPARE(again.size(), QSize(800, 650));
  }
  // The program ends with the window open: its last size is kept too.
  OpenScreen({900, 700});
  // Destroys the windows without hiding this one first, so the size must be kept on that path as
  // well.
  windows_.reset();
  ScreenForm next(nullptr);
  QCOMPARE(next.size(), QSize(900, 700));
}

}  // namespace
}  // namespace quellmoor::app

// The settings the window keeps go to a folder of the test's own.
int main(int argc, char** argv) {
  QTemporaryDir config;
  // Has to be set before any window reads its settings. The folder is declared first and so
  // removed last, after the test object and the application are gone.
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QApplication app(argc, argv);
  quellmoor::app::ScreenWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "screen_window_test.moc"
