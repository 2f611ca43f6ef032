// The window's pure rules, its artwork, and the picture control.

#include "AppTestSupport.h"

#include "app/AdjustForm.h"
#include "app/Banner.h"
#include "app/ErrorBox.h"
#include "app/MainForm.h"
#include "app/PictureControl.h"

#include <QFile>
#include <QSet>
#include <QTest>

namespace quellmoor::app {
namespace {

// Tests the parts of the window code that give an answer without the message loop: text and file
// name rules, the stored banner and icon, the picture control's drawing, and the placing of the
// tool window. Most rules are pure functions fed from data tables, where each row pairs an input
// with its expected result. The artwork tests compare the program's built-in data with the files
// of the source tree, read through a path fixed at build time. The picture control is the one
// widget shown, because its painting has to be seen in real pixels.
QByteArray ReadSource(const QString& relative) {
  return testing::ReadWholeFile(QStringLiteral(QUELLMOOR_SOURCE_DIR "/") + relative);
}

class UnitTest : public QObject {
  Q_OBJECT

 private slots:
  void applicationTitleIsTheNameUpToItsFirstDot_data();
  void applicationTitleIsTheNameUpToItsFirstDot();
  void fullStopIsAddedAfterCharactersThatSortAfterDot_data();
  void fullStopIsAddedAfterCharactersThatSortAfterDot();
  void programFileNameAppendsPrgUnlessItIsThere_data();
  void programFileNameAppendsPrgUnlessItIsThere();

  void storedBannerIsABaseline600x60Jpeg();
  void jpegDecodesColourAndGreyPictures();
  void damagedJpegFailsWithItsReason_data();
  void damagedJpegFailsWithItsReason();
  void iconIs32x32InAtMost16Colours();

  void pictureIsMadeWhiteAtTheControlsSizeAndPaintedOpaque();

  void toolWindowGoesWhereTheScreenHasRoom_data();
  void toolWindowGoesWhereTheScreenHasRoom();
};

// The folder goes first, then everything from the first dot on, then all letters but the first are
// lowered: "/opt/QuellMoor.bin.old" gives "QuellMoor.bin.old", "QuellMoor", "Quellmoor". The first
// letter is never raised, so "quellmoor" stays as it is.
void UnitTest::applicationTitleIsTheNameUpToItsFirstDot_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  QTest::newRow("lower case") << "/usr/bin/quellmoor"
                              << "quellmoor";
  QTest::newRow("first letter kept") << "./build/app/Quellmoor"
                                     << "Quellmoor";
  QTest::newRow("rest lowered") << "QUELLMOOR"
                                << "Quellmoor";
  QTest::newRow("up to the first dot") << "/opt/QuellMoor.bin.old"
                                       << "Quellmoor";
  QTest::newRow("dots in the folder") << "/home/a.b/bin.d/viewer"
                                      << "viewer";
  // Lowering must follow Unicode; an ASCII-only one would leave the umlaut right by chance but is
  // no guide for letters further on.
  QTest::newRow("beyond ASCII") << "ÄRGER"
                                << "Ärger";
  // The first dot is the first character here, so nothing is left before it.
  QTest::newRow("name starts with a dot") << "/tmp/.hidden"
                                          << "";
  QTest::newRow("empty") << ""
                         << "";
}

void UnitTest::applicationTitleIsTheNameUpToItsFirstDot() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(ApplicationTitle(path), title);
}

// The last character alone decides, by its code against that of the dot, 0x2E. The slash (0x2F),
// digits and letters lie above it and get a full stop; the hyphen (0x2D), comma, bracket, space
// and line break lie below and get none. An empty message has no last character and stays empty.
void UnitTest::fullStopIsAddedAfterCharactersThatSortAfterDot_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("letter") << "Bitmap image is not valid"
                          << "Bitmap image is not valid.";
  QTest::newRow("digit") << "Code: 8"
                         << "Code: 8.";
  QTest::newRow("slash") << "Cannot open file /tmp/"
                         << "Cannot open file /tmp/.";
  QTest::newRow("beyond ASCII") << "Datei fehlt: ä"
                                << "Datei fehlt: ä.";
  QTest::newRow("after a line break") << "Win32 Error.  Code: 87.\nThe parameter is incorrect"
                                      << "Win32 Error.  Code: 87.\nThe parameter is incorrect.";
  QTest::newRow("full stop") << "Done."
                             << "Done.";
  QTest::newRow("space") << "Done "
                         << "Done ";
  QTest::newRow("line break") << "Done\n"
                              << "Done\n";
  QTest::newRow("hyphen") << "Done -"
                          << "Done -";
  QTest::newRow("comma") << "Done,"
                         << "Done,";
  QTest::newRow("closing bracket") << "Done (1)"
                                   << "Done (1)";
  QTest::newRow("empty") << ""
                         << "";
}

void UnitTest::fullStopIsAddedAfterCharactersThatSortAfterDot() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(WithFullStop(message), shown);
}

// The end of the name is compared without regard to case, and a name that passes keeps its own
// spelling. Otherwise the extension is appended, never put in place of another: "pic.bin" becomes
// "pic.bin.prg".
void UnitTest::programFileNameAppendsPrgUnlessItIsThere_data() {
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<QString>("written");
  QTest::newRow("no extension") << "/tmp/pic"
                                << "/tmp/pic.prg";
  QTest::newRow(".prg") << "/tmp/pic.prg"
                        << "/tmp/pic.prg";
  QTest::newRow(".PRG") << "/tmp/PIC.PRG"
                        << "/tmp/PIC.PRG";
  QTest::newRow(".pRg") << "pic.pRg"
                        << "pic.pRg";
  QTest::newRow("other extension") << "pic.bin"
                                   << "pic.bin.prg";
  QTest::newRow(".prg inside the name") << "pic.prg.txt"
                                        << "pic.prg.txt.prg";
  QTest::newRow("prg without the dot") << "picprg"
                                       << "picprg.prg";
  QTest::newRow(".prg folder") << "/tmp/x.prg/pic"
                               << "/tmp/x.prg/pic.prg";
}

void UnitTest::programFileNameAppendsPrgUnlessItIsThere() {
  QFETCH(QString, chosen);
  QFETCH(QString, written);
  QCOMPARE(ProgramFileName(chosen), written);
}

void UnitTest::storedBannerIsABaseline600x60Jpeg() {
  const QByteArray banner = StoredBanner();
  QCOMPARE(banner, ReadSource("app/resources/banner.jpg"));
  // Baseline: a start-of-frame 0 marker and no progressive one.
  QVERIFY(banner.startsWith("\xFF\xD8"));
  // Searching all the bytes works because JPEG puts a zero after an 0xFF inside compressed scan
  // data, so the marker cannot turn up there by accident.
  QVERIFY(banner.contains("\xFF\xC0"));
  QVERIFY(!banner.contains("\xFF\xC2"));
  const QImage picture = DecodeJpeg(banner);
  QCOMPARE(picture.size(), QSize(600, 60));
  // Not one flat colour: it shows something.
  QSet<QRgb> colours;
  // Takes 200 samples along the middle row, of which more than 20 must differ.
  for (int x = 0; x < 600; x += 3) colours.insert(picture.pixel(x, 30));
  QVERIFY(colours.size() > 20);
}

void UnitTest::jpegDecodesColourAndGreyPictures() {
  // JPEG is lossy, so each channel may be off by up to 8.
  const auto near = [](QColor actual, QColor expected) {
    return std::abs(actual.red() - expected.red()) <= 8 &&
           std::abs(actual.green() - expected.green()) <= 8 &&
           std::abs(actual.blue() - expected.blue()) <= 8;
  };
  const QImage halves = DecodeJpeg(ReadSource("app/tests/data/red-blue-halves.jpg"));
  QCOMPARE(halves.size(), QSize(16, 16));
  // Both samples lie well away from the middle, where compression can blend the two colours.
  QVERIFY2(near(halves.pixelColor(2, 8), Qt::red), qPrintable(halves.pixelColor(2, 8).name()));
  QVERIFY2(near(halves.pixelColor(13, 8), Qt::blue), qPrintable(halves.pixelColor(13, 8).name()));
  // A grey JPEG must come out with three equal channels.
  const QImage grey = DecodeJpeg(ReadSource("app/tests/data/grey-128.jpg"));
  QCOMPARE(grey.size(), QSize(16, 16));
  QVERIFY2(near(grey.pixelColor(8, 8), QColor(128, 128, 128)),
           qPrintable(grey.pixelColor(8, 8).name()));
}

// The last two rows begin as a valid JPEG and then stop. The half banner matters most: a decoder
// that fills up the missing rows and returns a picture would fail it.
void UnitTest::damagedJpegFailsWithItsReason_data() {
  QTest::addColumn<QByteArray>("data");
  const QByteArray banner = StoredBanner();
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("not a JPEG") << QByteArray("BM this is no JPEG at all");
  QTest::newRow("header only") << banner.left(200);
  QTest::newRow("cut in the middle") << banner.left(banner.size() / 2);
}

void UnitTest::damagedJpegFailsWithItsReason() {
  QFETCH(QByteArray, data);
  try {
    DecodeJpeg(data);
    QFAIL("decoded");
  } catch (const BannerError& error) {
    const QString message = QString::fromStdString(error.what());
    // The fixed opening is 38 characters long, so a size above 40 proves that a reason of at least
    // three characters follows it.
    QVERIFY2(message.startsWith("The banner picture cannot be decoded: ") && message.size() > 40,
             qPrintable(message));
  }
}

void UnitTest::iconIs32x32InAtMost16Colours() {
  const QImage icon(QStringLiteral(":/quellmoor.png"));
  QCOMPARE(icon.size(), QSize(32, 32));
  // pixel() includes the alpha value, so one colour at two opacities counts as two.
  QSet<QRgb> colours;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) colours.insert(icon.pixel(x, y));
  QVERIFY2(colours.size() <= 16, qPrintable(QString::number(colours.size())));
  QVERIFY(!MainIcon().isNull());
}

void UnitTest::pictureIsMadeWhiteAtTheControlsSizeAndPaintedOpaque() {
  PictureControl control(nullptr);
  // The size is set before the first Draw(), which makes the picture at the control's size; until
  // then there is none.
  control.resize(320, 200);
  QVERIFY(control.Picture().Empty());
  QVERIFY(control.Shown().isNull());

  // Wider but lower than the control; the fourth byte of every pixel is 0.
  bitmap::Bitmap wide(400, 100);
  // Every pixel tells its own position, so a shifted or scaled copy shows up. Column 319 holds 319
  // & 0xFF = 63 as red.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 400; ++x) wide.Set(x, y, bitmap::Rgb(x & 0xFF, y, 0x40));
  control.Draw(wide);
  const bitmap::Bitmap& picture = control.Picture();
  QCOMPARE(picture.Width(), 320);
  QCOMPARE(picture.Height(), 200);
  // The last column that fits still has its own value, so the surplus 80 columns were cut off and
  // not squeezed in. Row 100, the first below the drawing, is white.
  QCOMPARE(picture.At(319, 99), bitmap::Rgb(319 & 0xFF, 99, 0x40));
  QCOMPARE(picture.At(0, 100), bitmap::kWhite);

  // A later, smaller drawing covers only its own area.
  control.Draw(bitmap::Bitmap(10, 10));
  // A new Bitmap is white. Pixel (9, 9) is its last corner, and (10, 10), just outside, must keep
  // the value from the first drawing.
  QCOMPARE(control.Picture().At(9, 9), bitmap::kWhite);
  QCOMPARE(control.Picture().At(10, 10), bitmap::Rgb(10, 10, 0x40));

  control.show();
  QVERIFY(QTest::qWaitForWindowExposed(&control));
  const QImage painted = control.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // One point each from the second drawing, just outside it, the corner of the first, and the area
  // never drawn on.
  for (const QPoint p : {QPoint(5, 5), QPoint(10, 10), QPoint(319, 99), QPoint(100, 150)}) {
    QCOMPARE(qAlpha(painted.pixel(p)), 255);
    // The stored pixels have 0 in the fourth byte and the painted ones 255, so the mask leaves
    // that byte out of the comparison.
    QCOMPARE(painted.pixel(p) & 0xFFFFFFu, control.Picture().At(p.x(), p.y()));
  }
}

// The main window 701 x 466 (frame), its pictures 320 x 200 at (8, 100) and (370, 100) in it, and
// the Adjust Picture window 300 x 420, 8 pixels apart.
void UnitTest::toolWindowGoesWhereTheScreenHasRoom_data() {
  // The rows follow the order of preference: beside the main window, below it, then over it. Side
  // by side takes 701 + 8 + 300 = 1009 pixels of width, one above the other 466 + 8 + 420 = 894 of
  // height. Expected positions are written as sums to show which edge they come from.
  QTest::addColumn<QPoint>("main");
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QPoint>("mainThen");
  QTest::addColumn<QPoint>("tool");

  // Side by side.
  QTest::newRow("1920 x 1080: right of the main window")
      << QPoint(64, 97) << QRect(0, 0, 1920, 1050) << QPoint(64, 97) << QPoint(64 + 701 + 8, 97);
  // On the right the tool would end at 64 + 709 + 300 = 1073, past 1024, and on the left it would
  // start at -244. As 1009 fits, the main window moves from 64 to 15.
  QTest::newRow("1024 x 768, the main window at the left: it moves left to make room")
      << QPoint(64, 97) << QRect(0, 0, 1024, 768) << QPoint(1024 - 300 - 8 - 701, 97)
      << QPoint(1024 - 300, 97);
  // The right has no room, but the left has: the tool starts at 12, and the main window need not
  // move.
  QTest::newRow("1024 x 768, the main window at the right: to its left")
      << QPoint(320, 50) << QRect(0, 0, 1024, 768) << QPoint(320, 50) << QPoint(320 - 8 - 300, 50);
  // The tool would fit on the right even with the main window at -100, yet that window is brought
  // to the edge first.
  QTest::newRow("1024 x 768, the main window past the left edge: it moves onto the screen")
      << QPoint(-100, 50) << QRect(0, 0, 1024, 768) << QPoint(0, 50) << QPoint(701 + 8, 50);
  QTest::newRow("a second screen to the right of the first")
      << QPoint(1920 + 64, 97) << QRect(1920, 0, 1280, 1024) << QPoint(1920 + 64, 97)
      << QPoint(1920 + 64 + 701 + 8, 97);
  QTest::newRow("low on the screen: moved up to fit")
      << QPoint(64, 500) << QRect(0, 0, 1920, 768) << QPoint(64, 500)
      << QPoint(64 + 701 + 8, 768 - 420);
  // Fitting the bottom would put the top at 400 - 420 = -20; the top edge wins and the tool
  // overhangs below.
  QTest::newRow("a screen lower than the tool window: its top at the screen's")
      << QPoint(64, 10) << QRect(0, 0, 1920, 400) << QPoint(64, 10) << QPoint(64 + 701 + 8, 0);
  // Below.
  QTest::newRow("too narrow for both, high enough: below")
      << QPoint(50, 20) << QRect(0, 0, 1000, 1000) << QPoint(50, 20) << QPoint(50, 20 + 466 + 8);
  // Starting at 300 the pair would end at 1194, so the main window rises to 1000 - 894 = 106 and
  // the tool stands at 580.
  QTest::newRow("too narrow for both, low on the screen: the main window moves up")
      << QPoint(50, 300) << QRect(0, 0, 1000, 1000) << QPoint(50, 1000 - 420 - 8 - 466)
      << QPoint(50, 1000 - 420);
  // Covering the least: the main window stays.
  QTest::newRow("800 x 600: where it covers the least of the pictures")
      << QPoint(50, 40) << QRect(0, 0, 800, 600) << QPoint(50, 40) << QPoint(800 - 300, 600 - 420);
  // The left now hides 228 x 200 = 45600 picture pixels against 254 x 200 = 50800 on the right.
  // The upper left corner would hide just as many, but the menu bar too.
  QTest::newRow("800 x 600, the main window lower: clear of the menu bar, the least of pictures")
      << QPoint(64, 97) << QRect(0, 0, 800, 600) << QPoint(64, 97) << QPoint(0, 600 - 420);
  // The pictures end above 340 and the tool starts at 348, so both lower corners are clear of
  // them. The main window decides: 41 columns of it are covered on the right, 284 on the left.
  QTest::newRow(
      "a panel on the left and at the top: clear of the pictures, the least of the window")
      << QPoint(64, 40) << QRect(48, 32, 1024 - 48, 768 - 32) << QPoint(64, 40)
      << QPoint(1024 - 300, 768 - 420);
  // Two picture rows are covered either way, 42 pixels wide on the left and 280 on the right. The
  // main window stays put although it reaches 951 on a screen 900 wide.
  QTest::newRow("the main window past the screen's right edge: inside the screen")
      << QPoint(250, 50) << QRect(0, 0, 900, 768) << QPoint(250, 50) << QPoint(0, 768 - 420);
  QTest::newRow("a screen narrower than the tool window: its left at the screen's")
      << QPoint(0, 0) << QRect(0, 0, 280, 600) << QPoint(0, 0) << QPoint(0, 600 - 420);
}

void UnitTest::toolWindowGoesWhereTheScreenHasRoom() {
  QFETCH(QPoint, main);
  QFETCH(QRect, available);
  QFETCH(QPoint, mainThen);
  QFETCH(QPoint, tool);
  // Pictures and menu bar are passed in screen coordinates, so they are built from the main
  // window's position before any move.
  const QList<QRect> pictures = {QRect(main + QPoint(8, 100), QSize(320, 200)),
                                 QRect(main + QPoint(370, 100), QSize(320, 200))};
  const QRect menu(main, QSize(701, 20));
  const ToolPlacement place =
      PlaceToolWindow(QRect(main, QSize(701, 466)), pictures, QSize(300, 420), available, 8, menu);
  // The placement is returned, not carried out, and both positions count, since making room may
  // shift the main window too.
  QCOMPARE(place.main, mainThen);
  QCOMPARE(place.tool, tool);
}

}  // namespace
}  // namespace quellmoor::app

// Creates the application object before the tests run, which PictureControl needs as a widget.
QTEST_MAIN(quellmoor::app::UnitTest)
#include "unit_test.moc"
