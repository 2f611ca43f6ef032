// The window's picture tools: any picture in (Open, drop, the command line), the Adjust Picture
// window, the C64-colour view, and the file dialogs' completion list.

#include "AppTestSupport.h"

#include "app/AboutForm.h"
#include "app/AdjustForm.h"
#include "app/ErrorBox.h"
#include "app/MainForm.h"
#include "app/StartUp.h"
#include "c64/C64Picture.h"
#include "c64/Viewer.h"
#include "imaging/ColourPreview.h"
#include "imaging/Conversion.h"
#include "imaging/Framing.h"
#include "imaging/InterlaceDither.h"
#include "imaging/Palette.h"
#include "picture/PictureReader.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "conversion/Conversion.h"

// Lets Adjustments travel through QVariant, which the data table's column and QFETCH rely on. The
// macro specialises a Qt template, so it has to stand outside any namespace and before the type is
// first used that way.
Q_DECLARE_METATYPE(quellmoor::imaging::Adjustments)

namespace quellmoor::app {
namespace {

using testing::ConvertWithCore;
using testing::ErrorBoxSeen;
using testing::FirstDifference;
using testing::ModalScript;
using testing::ReadErrorBox;

// QVERIFY2 returns from the function it stands in. Used in a helper such as VerifyShows, it skips
// the helper's remaining checks but not the rest of the calling test.
#define QUELLMOOR_VERIFY_SAME_PICTURE(actual, expected)               \
  do {                                                                \
    const QString difference = FirstDifference((actual), (expected)); \
    QVERIFY2(difference.isEmpty(), qPrintable(difference));           \
  } while (false)

// The directory and the slash are joined as adjacent string literals, so QUELLMOOR_SOURCE_DIR must
// be defined as a quoted string when this is compiled.
QString SourceFile(const QString& relative) {
  return QStringLiteral(QUELLMOOR_SOURCE_DIR "/") + relative;
}

// What the window must show and hold for `file` converted with `adjustments` and `dither`: the
// core's conversion of what the picture reader keeps.
struct Expected {
  // `left` is compared with the window's left picture, `plane` with the grey plane in its buffers,
  // and the even field of `fields` with its right picture.
  bitmap::Bitmap left;
  std::unique_ptr<imaging::GreyPlane> plane = std::make_unique<imaging::GreyPlane>();
  imaging::PreviewFields fields;

  // Frame and Convert both start from the source that read.For picks for the framing. Convert gets
  // no light here, so these expectations suit the dithers that do not depend on the colour scheme;
  // the interlace test makes its own planes with the scheme's light.
  Expected(const QString& file, const imaging::Adjustments& adjustments,
           imaging::DitherMethod dither) {
    picture::ReadOptions options;
    options.whole = true;
    const picture::Picture read = picture::ReadPicture(file.toStdString(), options);
    left = imaging::Frame(read.For(adjustments.framing), adjustments);
    imaging::Convert(read.For(adjustments.framing), dither, adjustments, *plane, fields);
  }
};

// What the colour view shows of `plane` in colour scheme `scheme`.
bitmap::Bitmap Colours(const imaging::GreyPlane& plane, std::size_t scheme) {
  // Expects `scheme` to be a valid position in the table, such as c64::kSkinTone. The result is
  // drawn from the grey plane alone, so it can be compared with the view after a scheme change
  // without converting again.
  bitmap::Bitmap out(imaging::kPictureWidth, imaging::kPictureHeight);
  imaging::RenderColourPreview(plane, c64::SchemeLevelColours(c64::kColourSchemes[scheme]),
                               imaging::PaletteColours(imaging::PaletteId::kColodore), out);
  return out;
}

// Drags `files` onto `window` and drops them there. True when the window took the drag.
bool DropFiles(QWidget& window, const QStringList& files) {
  // `data` has to outlive both events, which only point to it. sendEvent delivers them at once,
  // but a true result says only that the drop was taken: callers wait with QTRY_COMPARE for the
  // load itself to finish.
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& file : files)
    urls << (file.startsWith("http") ? QUrl(file) : QUrl::fromLocalFile(file));
  data.setUrls(urls);
  const QPoint at(300, 200);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  // A refused drag ends here, because a window that turns down the enter event would not be sent a
  // drop.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  return drop.isAccepted();
}

// Each test function and each data row gets new windows from init and loses them in cleanup. The
// tests that run the whole program, or open a file at the start, reset `windows_` first so that
// two sets do not exist together.
class PictureWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void completionListClosesWithTheDialog();
  void pictureMenuSitsBeforeAbout();
  void adjustWindowOpensBesideAndStaysNonModal();

  void droppedFileOpensAsOpenDoes();
  void droppingSeveralOpensTheFirst();
  void droppingNoLocalFileIsRefused();
  void droppedBrokenFileShowsTheErrorBox();
  void fileOfNoKindSaysWhatItStartsWith();
  void fileNamedAtStartIsOpened();

  void eachPictureFormatOpens_data();
  void eachPictureFormatOpens();
  void bitmapFilterKeepsTheClassicReader();
  void brokenPictureShowsTheReadersMessage();
  void c64PictureIsShownAsItIsAndABrokenOneShowsTheReadersMessage();

  void eachAdjustmentReconverts_data();
  void eachAdjustmentReconverts();
  void settingsStayAcrossOpensAndDitherChangesUntilReset();
  void adjustmentsBeforeOpenOnlySetTheChoice();
  void extraDitherTakesOverFromTheButtonsUntilOneIsChosen();

  void colourViewShowsTheSchemeAndNeverTheSavedBytes();
  void colourViewChosenBeforeOpenFollowsEveryConversion();
  void brokenFileNamedAtStartShowsTheErrorBoxAndTheWindowStays();

 private:
  TForm1& Form() { return *Form1; }
  // Leaves the dialog on its first entry, the bitmap one, so the file goes through the classic BMP
  // reader. Use OpenPicture for PNG, JPEG, GIF or WebP files. The script must be made before the
  // trigger, which blocks while the modal dialog is open.
  void Open(const QString& path) {
    ModalScript script({testing::ChooseFile(path)});
    Form().Open1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  // Opens `path` through the Open dialog with its pictures filter chosen.
  void OpenPicture(const QString& path) {
    // Besides choosing the filter, the step pins down the dialog's entries and their order. The
    // order matters because Open relies on "*.bmp" being the entry chosen at the start.
    ModalScript script({[path](QWidget* window) {
      if (auto* dialog = qobject_cast<QFileDialog*>(window)) {
        QCOMPARE(dialog->nameFilters(),
                 (QStringList{"*.bmp", kPicturesFilter, kC64PicturesFilter}));
        dialog->selectNameFilter(kPicturesFilter);
      }
      testing::ChooseFile(path)(window);
    }});
    Form().Open1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  // The window's picture, plane and preview are the core's for `expected`.
  void VerifyShows(const Expected& expected) {
    QUELLMOOR_VERIFY_SAME_PICTURE(Form().Image1->Picture(), expected.left);
    QVERIFY(testing::SamePicture(Form().Buffers().greyPlane, *expected.plane));
    // The right picture is compared with the even field, so this holds only for the grey view.
    // With C64 colours shown, tests compare with Colours() instead.
    QUELLMOOR_VERIFY_SAME_PICTURE(Form().Image2->Picture(), expected.fields.even);
  }
  AdjustForm& Adjust() { return *Form().AdjustForm1; }
  void Save(QAction* command, const QString& path) {
    ModalScript script({testing::ChooseFile(path)});
    command->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  QString Fixture(const QString& name) const { return fixtures_.filePath(name); }

  QHash<QString, bitmap::Bitmap> pictures_;  // fixture name -> the picture it holds
  QTemporaryDir fixtures_;
  std::unique_ptr<Windows> windows_;
};

void PictureWindowTest::initTestCase() {
  testing::QuietOffscreenWarnings();
  QVERIFY(fixtures_.isValid());
  // Different seeds give the two files different patterns, so a test that drops both can tell from
  // the pixels which one was opened.
  for (const auto& [name, seed] : {std::pair{"exact.bmp", 1u}, std::pair{"exact2.bmp", 2u}}) {
    pictures_.insert(name, testing::PatternPicture(320, 200, seed));
    testing::WriteBmp24(Fixture(name), pictures_.value(name));
  }
}

void PictureWindowTest::init() {
  windows_ = std::make_unique<Windows>();
  Form1->show();
  Form1->activateWindow();
  // Waits until the window is active, since activation is asynchronous and the tests that follow
  // send it clicks and open dialogs over it.
  QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void PictureWindowTest::cleanup() { windows_.reset(); }

void PictureWindowTest::completionListClosesWithTheDialog() {
  // A person types a path, the completion list comes up over the main window, Return confirms.
  bool listShown = false;
  // Checks that fail in this lambda leave the lambda only. `listShown` is set after the list has
  // been seen, so the outer test still fails if the step returned early.
  ModalScript script({[&](QWidget* window) {
    auto* dialog = qobject_cast<QFileDialog*>(window);
    auto* box = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (box == nullptr) return;
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // The folder read first, as it is when a person has looked at it: then the list comes up
    // as the name is typed.
    auto* files = dialog->findChild<QFileSystemModel*>();
    QVERIFY(files != nullptr);
    dialog->setDirectory(fixtures_.path());
    // QFileSystemModel reads a folder in the background, so the row count is polled. Two rows are
    // expected because initTestCase wrote two files there, exact.bmp and exact2.bmp.
    QTRY_VERIFY(files->rowCount(files->index(fixtures_.path())) >= 2);
    box->setFocus(Qt::OtherFocusReason);
    box->clear();
    // The name is typed in two parts. After "exact.b" the list must appear, with exact.bmp as the
    // fixture that fits; the final "mp" is typed while the list is open, and it must stay up until
    // Return.
    QTest::keyClicks(box, Fixture("exact.b"));
    QTRY_VERIFY(box->completer() != nullptr && box->completer()->popup()->isVisible());
    listShown = true;
    QTest::keyClicks(box, "mp");
    QVERIFY(box->completer()->popup()->isVisible());
    QTest::keyClick(box, Qt::Key_Return);
  }});
  Form().Open1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  QVERIFY(listShown);
  QCOMPARE(Form().Buffers().imageLoaded, 1);

  // The first click after the Open reaches the radio button, through the window system.
  QVERIFY(QApplication::activePopupWidget() == nullptr);
  // The click is sent to the native window and not to the button, so Qt routes it as it would a
  // real one. A completion list left open would catch it and the button would stay unchecked,
  // which a click sent straight to the widget could not reveal.
  QWindow* window = Form().windowHandle();
  const QPoint at = Form().RadioButton1->mapTo(&Form(), QPoint(8, 8));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
  QTRY_VERIFY(Form().RadioButton1->isChecked());
}

void PictureWindowTest::pictureMenuSitsBeforeAbout() {
  TForm1& form = Form();
  const QList<QAction*> bar = form.MainMenu1->actions();
  QCOMPARE(bar.size(), 4);
  QCOMPARE(bar[1]->menu(), form.ExecutableColorScheme1);
  QCOMPARE(bar[2]->menu(), form.Picture1);
  QCOMPARE(bar[3], form.About1);
  QCOMPARE(form.Picture1->title(), QStringLiteral("Picture"));
  // The menu's actions are compared as a whole list, so adding, removing or moving an entry means
  // changing this line too.
  QCOMPARE(form.Picture1->actions(), (QList<QAction*>{form.AdjustPicture1, form.ShowC64Colours1,
                                                      form.FullColour1, form.C64Screen1}));
  QCOMPARE(form.AdjustPicture1->text(), QStringLiteral("Adjust Picture..."));
  QCOMPARE(form.ShowC64Colours1->text(), QStringLiteral("Show C64 Colours"));
  QVERIFY(form.ShowC64Colours1->isCheckable());
  QVERIFY(!form.ShowC64Colours1->isChecked());
  QCOMPARE(form.FullColour1->text(), QStringLiteral("Full Colour"));
  QVERIFY(form.FullColour1->isCheckable());
  QCOMPARE(form.C64Screen1->text(), QStringLiteral("C64 Screen"));
  QVERIFY(!form.FullColour1->isChecked());
}

void PictureWindowTest::adjustWindowOpensBesideAndStaysNonModal() {
  TForm1& form = Form();
  QVERIFY(form.AdjustForm1->isHidden());
  form.AdjustPicture1->trigger();
  QVERIFY(form.AdjustForm1->isVisible());
  QVERIFY(!form.AdjustForm1->isModal());
  QVERIFY(QApplication::activeModalWidget() == nullptr);
  QVERIFY(form.AdjustForm1->windowFlags().testFlag(Qt::Tool));
  // On the screen and clear of both pictures where the screen can hold both windows side by side
  // (app_adjust_screen_1024x768 and _1920x1080; on 1024 x 768 the main window moves over to make
  // room) or one below the other (the offscreen platform's own 800 x 800 screen); on 800 x 600
  // (app_adjust_screen_800x600), where neither has room, over less than half of one picture and
  // clear of the menu bar.
  const QRect available = form.screen()->availableGeometry();
  const QRect tool = form.AdjustForm1->frameGeometry();
  const QRect main = form.frameGeometry();
  const auto describe = [&] {
    return QStringLiteral("screen %1x%2, main %3,%4 %5x%6, tool %7,%8 %9x%10")
        .arg(available.width())
        .arg(available.height())
        .arg(main.x())
        .arg(main.y())
        .arg(main.width())
        .arg(main.height())
        .arg(tool.x())
        .arg(tool.y())
        .arg(tool.width())
        .arg(tool.height());
  };
  QVERIFY2(available.contains(tool), qPrintable(describe()));
  // The main window has to lie fully on the screen unless it is wider than the screen, in which
  // case no position could satisfy the check.
  QVERIFY2(available.contains(main) || main.width() > available.width(), qPrintable(describe()));
  // Sums the area covered over both pictures, in pixels. intersected() gives an empty rectangle
  // where the windows do not meet, and that adds nothing.
  qint64 covered = 0;
  for (const PictureControl* picture : {form.Image1, form.Image2}) {
    const QRect shown(picture->mapToGlobal(QPoint(0, 0)), picture->size());
    const QRect overlap = shown.intersected(tool);
    if (!overlap.isEmpty()) covered += qint64(overlap.width()) * overlap.height();
  }
  // Side by side, or one above the other, the two windows need their own sizes plus a gap of 8
  // pixels. If either direction has that room, no overlap with the main window is accepted.
  if (available.width() >= main.width() + 8 + tool.width() ||
      available.height() >= main.height() + 8 + tool.height()) {
    QVERIFY2(!tool.intersects(main), qPrintable(describe()));
  } else {
    // Half of one 320 x 200 picture is 32000 pixels. The limit applies to the sum for both
    // pictures, so covering 20000 of each, 40000 together, would fail.
    QVERIFY2(covered < 320 * 200 / 2,
             qPrintable(describe() + QStringLiteral(", covers %1").arg(covered)));
    const QRect menu(form.menuBar()->mapToGlobal(QPoint(0, 0)), form.menuBar()->size());
    QVERIFY2(!tool.intersects(menu),
             qPrintable(describe() + QStringLiteral(", over the menu bar")));
  }
  // The main window's commands go on working while it is open.
  ModalScript script({testing::ChooseFile(Fixture("exact.bmp"))});
  form.Open1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  QCOMPARE(form.Buffers().imageLoaded, 1);
  // Closing it hides it; choosing the command again shows the same window.
  form.AdjustForm1->close();
  QVERIFY(form.AdjustForm1->isHidden());
  form.AdjustPicture1->trigger();
  QVERIFY(form.AdjustForm1->isVisible());
}

void PictureWindowTest::droppedFileOpensAsOpenDoes() {
  TForm1& form = Form();
  QVERIFY(DropFiles(form, {Fixture("exact.bmp")}));
  // Waits for the load, which may finish after the drop event has returned. The checks below would
  // otherwise compare pictures that are not there yet.
  QTRY_COMPARE(form.Buffers().imageLoaded, 1);
  QCOMPARE(form.StatusText(0), "Loaded " + Fixture("exact.bmp"));
  QUELLMOOR_VERIFY_SAME_PICTURE(form.SourceBitmap(), pictures_.value("exact.bmp"));
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image1->Picture(), pictures_.value("exact.bmp"));
  const auto core =
      ConvertWithCore(pictures_.value("exact.bmp"), imaging::DitherMethod::kFloydSteinberg);
  QVERIFY(testing::SamePicture(form.Buffers().greyPlane, core->plane));
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), core->preview);
}

void PictureWindowTest::droppingSeveralOpensTheFirst() {
  TForm1& form = Form();
  QVERIFY(DropFiles(form, {Fixture("exact2.bmp"), Fixture("exact.bmp")}));
  QTRY_COMPARE(form.StatusText(0), "Loaded " + Fixture("exact2.bmp"));
  QUELLMOOR_VERIFY_SAME_PICTURE(form.SourceBitmap(), pictures_.value("exact2.bmp"));
  // A web address is not a file: the first local file is taken.
  QVERIFY(DropFiles(form, {"https://example.org/a.png", Fixture("exact.bmp")}));
  // Waits on the status text because `imageLoaded` has been 1 since the first drop and could not
  // show that the second file has arrived.
  QTRY_COMPARE(form.StatusText(0), "Loaded " + Fixture("exact.bmp"));
}

void PictureWindowTest::droppingNoLocalFileIsRefused() {
  QVERIFY(!DropFiles(Form(), {"https://example.org/a.png"}));
  // An empty list of addresses has to be refused at the drag, just like one that holds only a web
  // address.
  QVERIFY(!DropFiles(Form(), {}));
}

void PictureWindowTest::droppedBrokenFileShowsTheErrorBox() {
  TForm1& form = Form();
  QVERIFY(DropFiles(form, {Fixture("exact.bmp")}));
  QTRY_COMPARE(form.Buffers().imageLoaded, 1);
  const bitmap::Bitmap before = form.Image2->Picture();
  // The file starts with the BMP signature but ends after five bytes, inside the header. The
  // length is passed explicitly because the data contains zero bytes, at which a plain C string
  // would stop.
  testing::WriteWholeFile(Fixture("short.bmp"), QByteArray("BM\x10\x00\x00", 5));
  ErrorBoxSeen seen;
  ModalScript script({ReadErrorBox(seen)});
  // The drop is accepted although the file is broken: the window takes the drag on its address and
  // finds the fault only when reading. The earlier picture and status text must survive the failed
  // load.
  QVERIFY(DropFiles(form, {Fixture("short.bmp")}));
  QTRY_COMPARE(script.StepsRun(), 1);
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  QCOMPARE(seen.text, QStringLiteral("Stream read error."));
  QCOMPARE(seen.icon, QMessageBox::Critical);
  QCOMPARE(form.StatusText(0), "Loaded " + Fixture("exact.bmp"));
  QVERIFY(form.Image2->Picture() == before);
}

void PictureWindowTest::fileNamedAtStartIsOpened() {
  // RunQuellmoor makes the program's own windows and sets Form1, so the set made by init has to go
  // first.
  windows_.reset();
  QString loaded;
  bool visible = false;
  // A zero timer fires once the event loop runs. It reads the status and visibility while the form
  // still exists, then quits, which lets RunQuellmoor return; after that Form1 must not be used,
  // so the values are kept in locals.
  QTimer::singleShot(0, [&] {
    loaded = Form1->StatusText(0);
    visible = Form1->isVisible();
    Form1->Quit1->trigger();
  });
  QCOMPARE(RunQuellmoor(StoredBanner(), Fixture("exact.bmp")), 0);
  QVERIFY(visible);
  QCOMPARE(loaded, "Loaded " + Fixture("exact.bmp"));
}

void PictureWindowTest::brokenFileNamedAtStartShowsTheErrorBoxAndTheWindowStays() {
  windows_.reset();
  ErrorBoxSeen seen;
  // Inspect looks at the main window while the error box is still open, which shows that the
  // window was already visible beneath it. The box's text is then read by the wrapped step.
  bool windowShownUnderTheBox = false;
  ModalScript script({testing::Inspect(
      [&](QWidget*) { windowShownUnderTheBox = Form1 != nullptr && Form1->isVisible(); },
      ReadErrorBox(seen))});
  // Quits from the program's own message loop once the box's loop has ended.
  std::int32_t imageLoaded = -1;
  // The timer repeats every 10 ms instead of firing once, since its first ticks may fall inside
  // the error box's own loop. There loopLevel() is 2, and the tick is ignored; at level 1 only the
  // program's loop is running and Quit can end it.
  QTimer quit;
  QObject::connect(&quit, &QTimer::timeout, [&] {
    if (QThread::currentThread()->loopLevel() != 1 || Form1 == nullptr) return;
    imageLoaded = Form1->Buffers().imageLoaded;
    Form1->Quit1->trigger();
  });
  quit.start(10);
  QCOMPARE(RunQuellmoor(StoredBanner(), Fixture("missing.png")), 0);
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  QVERIFY(windowShownUnderTheBox);
  QCOMPARE(seen.text, "Cannot open file " + Fixture("missing.png") + ".");
  QCOMPARE(imageLoaded, 0);
}

void PictureWindowTest::colourViewShowsTheSchemeAndNeverTheSavedBytes() {
  TForm1& form = Form();
  QTemporaryDir out;
  Open(Fixture("exact.bmp"));
  const auto core =
      ConvertWithCore(pictures_.value("exact.bmp"), imaging::DitherMethod::kFloydSteinberg);

  form.ShowC64Colours1->trigger();
  QVERIFY(form.ShowC64Colours1->isChecked());
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), Colours(core->plane, c64::kGreyscale));
  // The view changes what Image2 shows and nothing else: the even field must still hold the grey
  // preview, and the grey plane checked below must not have moved either.
  QUELLMOOR_VERIFY_SAME_PICTURE(form.EvenFieldBitmap(), core->preview);
  form.SkinTone1->trigger();
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), Colours(core->plane, c64::kSkinTone));
  QVERIFY(testing::SamePicture(form.Buffers().greyPlane, core->plane));

  // An MCI file has to be the same whether the colour view is on or off. The executable, in
  // contrast, carries the two colour bytes of the selected scheme.
  Save(form.Save1, out.filePath("view.mci"));
  QCOMPARE(testing::ReadWholeFile(out.filePath("view.mci")), core->MciFile());
  Save(form.SaveC64Executable1, out.filePath("view"));
  const c64::ColourScheme& skin = c64::kColourSchemes[c64::kSkinTone];
  QCOMPARE(testing::ReadWholeFile(out.filePath("view.prg")),
           core->ProgramFile(skin.screenByte, skin.colourRamByte));
  // The save puts the scheme back to Greyscale, and the view follows.
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), Colours(core->plane, c64::kGreyscale));
  form.ColdBlue1->trigger();
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), Colours(core->plane, c64::kColdBlue));

  form.ShowC64Colours1->trigger();
  QVERIFY(!form.ShowC64Colours1->isChecked());
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), core->preview);
}

void PictureWindowTest::colourViewChosenBeforeOpenFollowsEveryConversion() {
  TForm1& form = Form();
  form.ShowC64Colours1->trigger();
  form.ColdBlue1->trigger();
  QVERIFY(form.Image2->Picture().Empty());  // nothing to show yet
  // Both choices were made with no picture loaded, so this first conversion has to pick them up.
  // The dither change below then checks a reconversion of a picture that is already open.
  Open(Fixture("exact.bmp"));
  const auto floyd =
      ConvertWithCore(pictures_.value("exact.bmp"), imaging::DitherMethod::kFloydSteinberg);
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), Colours(floyd->plane, c64::kColdBlue));
  QTest::mouseClick(form.RadioButton4, Qt::LeftButton);
  const auto stucki = ConvertWithCore(pictures_.value("exact.bmp"), imaging::DitherMethod::kStucki);
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), Colours(stucki->plane, c64::kColdBlue));
  QUELLMOOR_VERIFY_SAME_PICTURE(form.EvenFieldBitmap(), stucki->preview);
}

void PictureWindowTest::eachPictureFormatOpens_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("how");  // "open", "drop" or "start"
  // Four formats by three ways of opening give 12 rows. A BMP through the dialog and a photo by
  // drop make two more.
  for (const char* format : {"png", "jpg", "gif", "webp"})
    for (const char* how : {"open", "drop", "start"})
      QTest::addRow("%s by %s", format, how)
          << SourceFile(QStringLiteral("app/tests/data/circle-on-gradient.%1").arg(format)) << how;
  QTest::newRow("bmp by open") << Fixture("exact.bmp") << "open";
  QTest::newRow("photo by drop") << testing::TestDataPath("photos/coffee.png") << "drop";
}

void PictureWindowTest::eachPictureFormatOpens() {
  QFETCH(QString, file);
  QFETCH(QString, how);
  if (how == "open") {
    OpenPicture(file);
  } else if (how == "drop") {
    QVERIFY(DropFiles(Form(), {file}));
    QTRY_COMPARE(Form().Buffers().imageLoaded, 1);
  } else {
    // For "start" the windows are replaced by a new set that is never shown, and the file is
    // opened at once, as the first thing done with the form. The old set is destroyed before the
    // new one is made, so Form1 refers to the new form.
    windows_.reset();
    windows_ = std::make_unique<Windows>();
    Form1->OpenFile(file);
  }
  QCOMPARE(Form().StatusText(0), "Loaded " + file);
  QCOMPARE(Form().Buffers().imageLoaded, 1);
  const Expected expected(file, {}, imaging::DitherMethod::kFloydSteinberg);
  QUELLMOOR_VERIFY_SAME_PICTURE(Form().SourceBitmap(), expected.left);
  VerifyShows(expected);
}

void PictureWindowTest::bitmapFilterKeepsTheClassicReader() {
  // On the dialog's first entry a PNG is no bitmap, as it always was.
  ErrorBoxSeen seen;
  // No filter is selected, so the dialog stays on "*.bmp". The two steps are the dialog itself and
  // the error box that follows it.
  ModalScript script({testing::ChooseFile(SourceFile("app/tests/data/circle-on-gradient.png")),
                      ReadErrorBox(seen)});
  Form().Open1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 2);
  QCOMPARE(seen.text, QStringLiteral("Bitmap image is not valid."));
  QCOMPARE(Form().Buffers().imageLoaded, 0);
}

void PictureWindowTest::c64PictureIsShownAsItIsAndABrokenOneShowsTheReadersMessage() {
  // A Koala picture of a pattern, through the dialog's C64 entry.
  conversion::Conversion maker;
  const bitmap::Bitmap picture = testing::PatternPicture(320, 200, 5);
  maker.SetPicture(picture, picture);
  conversion::Settings colour;
  colour.colour = true;
  maker.SetSettings(colour);
  // `kla` is a view and owns nothing, so `maker` must stay alive and unchanged while it is in use;
  // the span is read again below as the reference picture. `bytes` is a copy, used to write the
  // full file and the shortened one.
  const std::span<const std::uint8_t> kla = maker.Bytes(conversion::Format::kKoala);
  const QByteArray bytes(reinterpret_cast<const char*>(kla.data()), qsizetype(kla.size()));
  testing::WriteWholeFile(Fixture("scene.kla"), bytes);
  {
    ModalScript open({[this](QWidget* window) {
      if (auto* dialog = qobject_cast<QFileDialog*>(window))
        dialog->selectNameFilter(kC64PicturesFilter);
      testing::ChooseFile(Fixture("scene.kla"))(window);
    }});
    Form().Open1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(open, 1);
  }
  const auto file = c64::ReadC64Picture(kla, "scene.kla");
  bitmap::Bitmap screen(320, 200);
  imaging::RenderColourPicture(file->picture,
                               imaging::PaletteColours(imaging::PaletteId::kColodore), screen);
  // A C64 picture is not converted, so left and right show the same drawn screen. The description
  // takes the first status field, and the "Loaded" text, which is in the first field for other
  // pictures, moves to the second.
  QUELLMOOR_VERIFY_SAME_PICTURE(Form().Image1->Picture(), screen);
  QUELLMOOR_VERIFY_SAME_PICTURE(Form().Image2->Picture(), screen);
  QCOMPARE(Form().StatusText(0), QString::fromStdString(file->description));
  QCOMPARE(Form().StatusText(1), "Loaded " + Fixture("scene.kla"));
  for (QAction* item :
       {Form().AdjustPicture1, Form().FullColour1, Form().ShowC64Colours1, Form().SkinTone1})
    QVERIFY2(!item->isEnabled() && !item->statusTip().isEmpty(), qPrintable(item->text()));
  QVERIFY(!Form().RadioButton3->isEnabled());

  // A byte short: the reader's line after the name, and the picture before stays.
  testing::WriteWholeFile(Fixture("short.kla"), bytes.left(bytes.size() - 1));
  ErrorBoxSeen seen;
  {
    ModalScript broken({ReadErrorBox(seen)});
    QVERIFY(DropFiles(Form(), {Fixture("short.kla")}));
    QTRY_COMPARE(broken.StepsRun(), 1);
    QUELLMOOR_VERIFY_SCRIPT(broken, 1);
  }
  QCOMPARE(seen.text, Fixture("short.kla") + ": Koala picture: 10002 bytes, where it has 10003.");
  QUELLMOOR_VERIFY_SAME_PICTURE(Form().Image2->Picture(), screen);

  // Another picture enables the controls again and is converted as ever.
  Open(Fixture("exact.bmp"));
  QVERIFY(Form().AdjustPicture1->isEnabled());
  QVERIFY(Form().RadioButton3->isEnabled());
  QCOMPARE(Form().StatusText(0), "Loaded " + Fixture("exact.bmp"));
  // A default Adjustments with Floyd-Steinberg is expected, so showing the C64 picture must leave
  // no trace in the settings of the next conversion.
  VerifyShows(Expected(Fixture("exact.bmp"), {}, imaging::DitherMethod::kFloydSteinberg));
}

void PictureWindowTest::brokenPictureShowsTheReadersMessage() {
  Open(Fixture("exact.bmp"));
  const bitmap::Bitmap right = Form().Image2->Picture();
  // A PNG cut after its signature and part of its header.
  const QByteArray png =
      testing::ReadWholeFile(SourceFile("app/tests/data/circle-on-gradient.png"));
  // A PNG has an 8-byte signature, then 4 bytes of chunk length and 4 of chunk type. Keeping 20
  // bytes therefore ends the file after the header's width, before its height.
  testing::WriteWholeFile(Fixture("cut.png"), png.left(20));
  ErrorBoxSeen seen;
  ModalScript script({ReadErrorBox(seen)});
  QVERIFY(DropFiles(Form(), {Fixture("cut.png")}));
  QTRY_COMPARE(script.StepsRun(), 1);
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  QVERIFY2(seen.text.startsWith(Fixture("cut.png") + ": "), qPrintable(seen.text));
  // The name and ": " account for two characters more than the name's length, so this asks for at
  // least three characters of message after them. The wording itself is left open.
  QVERIFY(seen.text.size() > Fixture("cut.png").size() + 4);
  QCOMPARE(Form().StatusText(0), "Loaded " + Fixture("exact.bmp"));
  QVERIFY(Form().Image2->Picture() == right);
}

// A file of no kind: what it starts with and what is read, as the converter says it, where it
// once was the BMP reader's "Stream read error".
void PictureWindowTest::fileOfNoKindSaysWhatItStartsWith() {
  Open(Fixture("exact.bmp"));
  const bitmap::Bitmap right = Form().Image2->Picture();
  testing::WriteWholeFile(Fixture("notes.txt"), QByteArray("shopping list\n"));
  ErrorBoxSeen seen;
  ModalScript script({ReadErrorBox(seen)});
  QVERIFY(DropFiles(Form(), {Fixture("notes.txt")}));
  QTRY_COMPARE(script.StepsRun(), 1);
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  // The whole message is compared, so a new readable format that joins the list in the text has to
  // be added here as well.
  QCOMPARE(seen.text, Fixture("notes.txt") +
                          ": not a picture (starts with text; reads BMP, PNG, JPEG, GIF, WebP and "
                          "C64 pictures)");
  QVERIFY(Form().Image2->Picture() == right);
}

void PictureWindowTest::eachAdjustmentReconverts_data() {
  // A control, the value it is moved to, and the settings that gives.
  QTest::addColumn<QString>("control");
  QTest::addColumn<int>("value");
  QTest::addColumn<imaging::Adjustments>("adjustments");
  // Starts from default settings and changes one field, so each row states exactly what its
  // control should alter and a stray second change makes the comparison fail.
  const auto with = [](auto change) {
    imaging::Adjustments a;
    change(a);
    return a;
  };
  using imaging::Framing;
  QTest::newRow("fit") << "FramingBox" << int(Framing::kFit)
                       << with([](auto& a) { a.framing = Framing::kFit; });
  QTest::newRow("fill") << "FramingBox" << int(Framing::kFill)
                        << with([](auto& a) { a.framing = Framing::kFill; });
  QTest::newRow("stretch") << "FramingBox" << int(Framing::kStretch)
                           << with([](auto& a) { a.framing = Framing::kStretch; });
  QTest::newRow("luma") << "GreyBox" << int(imaging::GreyRule::kLuma)
                        << with([](auto& a) { a.grey = imaging::GreyRule::kLuma; });
  QTest::newRow("brightness") << "BrightnessSlider" << 30
                              << with([](auto& a) { a.brightness = 30; });
  QTest::newRow("contrast") << "ContrastSlider" << -40 << with([](auto& a) { a.contrast = -40; });
  // `value` is the slider position and GammaAt(50) the setting it stands for. In the combo box
  // rows `value` is the entry's data; in the check box row it is not used.
  QTest::newRow("gamma") << "GammaSlider" << 50
                         << with([](auto& a) { a.gamma = AdjustForm::GammaAt(50); });
  QTest::newRow("auto levels") << "AutoLevelsBox" << 1
                               << with([](auto& a) { a.autoLevels = true; });
}

void PictureWindowTest::eachAdjustmentReconverts() {
  QFETCH(QString, control);
  QFETCH(int, value);
  QFETCH(imaging::Adjustments, adjustments);
  const QString file = testing::TestDataPath("photos/chelsea.png");
  OpenPicture(file);
  Form().AdjustPicture1->trigger();
  const bitmap::Bitmap classic = Form().Image2->Picture();

  // The control is found by its object name, so the names in the data table must match those set
  // on the Adjust window's widgets.
  QWidget* widget = Adjust().findChild<QWidget*>(control);
  QVERIFY(widget != nullptr);
  if (auto* box = qobject_cast<QComboBox*>(widget))
    box->setCurrentIndex(box->findData(value));
  else if (auto* slider = qobject_cast<QSlider*>(widget))
    slider->setValue(value);
  else if (auto* check = qobject_cast<QCheckBox*>(widget))
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(4, check->height() / 2));
  QVERIFY(Form().Adjustments() == adjustments);
  QVERIFY(Adjust().Values() == adjustments);
  VerifyShows(Expected(file, adjustments, imaging::DitherMethod::kFloydSteinberg));
  // Makes sure the adjustment has a visible effect on this photo; without this, a row whose
  // setting changed nothing would pass unnoticed.
  QVERIFY(Form().Image2->Picture() != classic);
  // Tone and grey settings act on the conversion alone, so the left picture must remain the
  // source. The framing rows are left out because they change the left picture, which VerifyShows
  // has already compared.
  if (adjustments.framing == imaging::Framing::kNone)
    QUELLMOOR_VERIFY_SAME_PICTURE(Form().Image1->Picture(), Form().SourceBitmap());

  QTest::mouseClick(Adjust().ResetButton, Qt::LeftButton);
  QVERIFY(Form().Adjustments() == imaging::Adjustments{});
  QVERIFY(Adjust().Values() == imaging::Adjustments{});
  QUELLMOOR_VERIFY_SAME_PICTURE(Form().Image2->Picture(), classic);
  QUELLMOOR_VERIFY_SAME_PICTURE(Form().Image1->Picture(), Form().SourceBitmap());
}

void PictureWindowTest::settingsStayAcrossOpensAndDitherChangesUntilReset() {
  TForm1& form = Form();
  form.AdjustPicture1->trigger();
  Adjust().FramingBox->setCurrentIndex(Adjust().FramingBox->findData(int(imaging::Framing::kFill)));
  // The gravity choice becomes available with the fill framing and is disabled again once Reset
  // returns to the default framing, which is checked below.
  QVERIFY(Adjust().GravityBox->isEnabled());
  Adjust().GravityBox->setCurrentIndex(Adjust().GravityBox->findData(int(imaging::Gravity::kWest)));
  Adjust().ContrastSlider->setValue(25);
  imaging::Adjustments adjustments;
  adjustments.framing = imaging::Framing::kFill;
  adjustments.gravity = imaging::Gravity::kWest;
  adjustments.contrast = 25;
  QVERIFY(form.Adjustments() == adjustments);
  QCOMPARE(Adjust().ContrastValue->text(), QStringLiteral("25"));

  const QString photo = testing::TestDataPath("photos/coffee.png");
  OpenPicture(photo);
  VerifyShows(Expected(photo, adjustments, imaging::DitherMethod::kFloydSteinberg));
  QTest::mouseClick(form.RadioButton3, Qt::LeftButton);
  VerifyShows(Expected(photo, adjustments, imaging::DitherMethod::kJarvis));
  Open(Fixture("exact.bmp"));
  VerifyShows(Expected(Fixture("exact.bmp"), adjustments, imaging::DitherMethod::kJarvis));

  // The saves write what the preview shows.
  QTemporaryDir out;
  Save(form.Save1, out.filePath("adjusted.mci"));
  auto mci = std::make_unique<c64::MciImage>();
  // The expected file is encoded from a fresh core conversion with the same settings, not from the
  // window's buffers, so an error in either the conversion or the save would show.
  c64::EncodeMci(*Expected(Fixture("exact.bmp"), adjustments, imaging::DitherMethod::kJarvis).plane,
                 *mci);
  QCOMPARE(testing::ReadWholeFile(out.filePath("adjusted.mci")),
           QByteArray(reinterpret_cast<const char*>(mci->data()), qsizetype(mci->size())));

  QTest::mouseClick(Adjust().ResetButton, Qt::LeftButton);
  QVERIFY(!Adjust().GravityBox->isEnabled());
  QCOMPARE(Adjust().ContrastValue->text(), QStringLiteral("0"));
  QCOMPARE(Adjust().GammaValue->text(), QStringLiteral("1.00"));
  // Reset returns the adjustments to their defaults but keeps the selected button, so the classic
  // result to compare with is the Jarvis one.
  QVERIFY(form.RadioButton3->isChecked());
  const auto classic =
      ConvertWithCore(pictures_.value("exact.bmp"), imaging::DitherMethod::kJarvis);
  QVERIFY(testing::SamePicture(form.Buffers().greyPlane, classic->plane));
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), classic->preview);
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image1->Picture(), pictures_.value("exact.bmp"));
}

void PictureWindowTest::adjustmentsBeforeOpenOnlySetTheChoice() {
  TForm1& form = Form();
  // The Adjust window has not been shown and no picture is open. The setting must still be stored,
  // without a conversion being run on an empty source.
  Adjust().BrightnessSlider->setValue(-20);
  QCOMPARE(form.Adjustments().brightness, -20);
  QVERIFY(form.Image1->Picture().Empty());
  QVERIFY(form.Image2->Picture().Empty());
  QCOMPARE(form.Buffers().imageLoaded, 0);
  QTest::mouseClick(Adjust().ResetButton, Qt::LeftButton);
  QVERIFY(form.Image2->Picture().Empty());
  QVERIFY(form.RadioButton2->isChecked());
}

void PictureWindowTest::extraDitherTakesOverFromTheButtonsUntilOneIsChosen() {
  TForm1& form = Form();
  // The core's methods beyond the four buttons, from its table.
  QCOMPARE(Adjust().DitherBox->count(),
           int(imaging::kDitherMethods.size() - imaging::kRadioButtonDithers) + 1);
  const int interlace = Adjust().DitherBox->findData(int(imaging::kRadioButtonDithers));
  // findData returns -1 when nothing matches, and 0 is the entry for the buttons, so a real extra
  // method must have a position above 0.
  QVERIFY(interlace > 0);
  QCOMPARE(Adjust().DitherBox->itemText(interlace), QStringLiteral("Interlace"));

  Open(Fixture("exact.bmp"));
  QTest::mouseClick(form.RadioButton4, Qt::LeftButton);
  Adjust().DitherBox->setCurrentIndex(interlace);
  QVERIFY(form.ExtraDither() == imaging::DitherMethod::kInterlace);
  for (QRadioButton* button :
       {form.RadioButton1, form.RadioButton2, form.RadioButton3, form.RadioButton4})
    QVERIFY(!button->isChecked());
  // Makes the plane the window should hold for `scheme`. The light of the levels is taken from the
  // Pepto palette, although the colour view is drawn with Colodore; using the view's palette here
  // could place the levels differently.
  const auto convertIn = [&](std::size_t scheme) {
    imaging::PreviewFields fields;
    auto plane = std::make_unique<imaging::GreyPlane>();
    const imaging::LevelLight light =
        imaging::LightOfLevels(c64::SchemeLevelColours(c64::kColourSchemes[scheme]),
                               imaging::PaletteColours(imaging::PaletteId::kPepto));
    imaging::Convert(pictures_.value("exact.bmp"), imaging::DitherMethod::kInterlace, *plane,
                     fields, light);
    return plane;
  };
  QVERIFY(testing::SamePicture(form.Buffers().greyPlane, *convertIn(c64::kGreyscale)));
  // The interlace dither places the levels by the scheme's light: a scheme reconverts.
  form.SkinTone1->trigger();
  QVERIFY(testing::SamePicture(form.Buffers().greyPlane, *convertIn(c64::kSkinTone)));
  Open(Fixture("exact.bmp"));
  // Opening the picture again must keep both the extra dither and the scheme, so the plane is
  // still the one made with the skin tone's light.
  QVERIFY(testing::SamePicture(form.Buffers().greyPlane, *convertIn(c64::kSkinTone)));

  // Reset returns to the button that was selected.
  QTest::mouseClick(Adjust().ResetButton, Qt::LeftButton);
  // Selecting an extra method unchecks the four buttons, yet the window remembers which one was
  // chosen. Reset clears the extra method, puts the list back to index 0 and checks RadioButton4
  // again, so the result is Stucki.
  QVERIFY(!form.ExtraDither().has_value());
  QVERIFY(form.RadioButton4->isChecked());
  QCOMPARE(Adjust().DitherBox->currentIndex(), 0);
  const auto stucki = ConvertWithCore(pictures_.value("exact.bmp"), imaging::DitherMethod::kStucki);
  QVERIFY(testing::SamePicture(form.Buffers().greyPlane, stucki->plane));

  // Choosing a button returns to the buttons too.
  Adjust().DitherBox->setCurrentIndex(interlace);
  // RadioButton1 is not the button remembered from before, so the None result shows that the click
  // itself decides the dither and does not merely restore the earlier choice.
  QTest::mouseClick(form.RadioButton1, Qt::LeftButton);
  QVERIFY(!form.ExtraDither().has_value());
  QCOMPARE(Adjust().DitherBox->currentIndex(), 0);
  const auto none = ConvertWithCore(pictures_.value("exact.bmp"), imaging::DitherMethod::kNone);
  QVERIFY(testing::SamePicture(form.Buffers().greyPlane, none->plane));
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), none->preview);
}

}  // namespace
}  // namespace quellmoor::app

// Provides main() with a QApplication for the widgets. The generated .moc file has to follow the
// class definition, as its code refers to the class declared above in this file.
QTEST_MAIN(quellmoor::app::PictureWindowTest)
#include "picture_window_test.moc"
