// States that tell the truth: a picture opened after a C64 picture is as if opened first, the
// status texts of the window's own features name the state they leave, a disk of several
// pictures asks which, and the Open dialog keeps the folder and entry used last.

#include "AppTestSupport.h"

#include "app/AdjustForm.h"
#include "app/MainForm.h"
#include "app/StartUp.h"
#include "c64/DiskImage.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QListView>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/Conversion.h"
#include "conversion/PngFile.h"

namespace quellmoor::app {
namespace {

using conversion::Format;
using testing::ModalScript;

// Runs the real main window through Qt Test and checks that its pictures, status texts, enabled
// controls and dialogs follow from the present state, not from what was open before. C64 fixture
// files are made once by the conversion code, without the window, and a new set of windows is
// built before each test row. A test then triggers the window's own actions, and Look gathers the
// result into a Seen that outlives the window. A ModalScript must exist before the command that
// opens a modal dialog, because that command returns only once the dialog has closed.
QByteArray AsBytes(std::span<const std::uint8_t> bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The file of `format` made from `picture`, in colour or grey, named `stem` on a disk.
QByteArray C64File(const bitmap::Bitmap& picture, Format format, bool colour,
                   const std::string& stem = "pic") {
  // The converter is local and gets its settings before the bytes are asked for, so nothing chosen
  // in the window can reach a fixture. The stem becomes the program's name on a disk: the default
  // "pic" is later expected as "PIC".
  conversion::Conversion maker;
  maker.SetPicture(picture, picture);
  conversion::Settings settings;
  settings.colour = colour;
  maker.SetSettings(settings);
  conversion::FileOptions options;
  options.stem = stem;
  return AsBytes(conversion::FileBytes(maker, format, options));
}

// Everything the window shows that a C64 picture opened before could have left.
struct Seen {
  // Held as bitmaps, not as references into the form, because the first Seen is compared after
  // Restart has destroyed the window it came from.
  bitmap::Bitmap source, right;
  QString panel0, panel1, message;
  bool adjustShown = false;
  QStringList enabled;  // the items and buttons enabled, with their tips
};

Seen Look(TForm1& form) {
  Seen seen{form.Image1->Picture(),
            form.Image2->Picture(),
            form.StatusText(0),
            form.StatusText(1),
            form.StatusBar1->currentMessage(),
            form.AdjustForm1->isVisible(),
            {}};
  // Text, enabled flag and tip go into one string per control, in a fixed order, so comparing two
  // lists also catches a tip that still gives the reason of an earlier picture.
  for (QAction* item : {form.Save1, form.SaveC64Executable1, form.Export1, form.Greyscale1,
                        form.SkinTone1, form.ColdBlue1, form.AdjustPicture1, form.ShowC64Colours1,
                        form.FullColour1, form.C64Screen1})
    seen.enabled << QStringLiteral("%1 %2 %3")
                        .arg(item->text())
                        .arg(item->isEnabled())
                        .arg(item->statusTip());
  for (QRadioButton* button :
       {form.RadioButton1, form.RadioButton2, form.RadioButton3, form.RadioButton4})
    seen.enabled << QStringLiteral("%1 %2 %3 %4")
                        .arg(button->text())
                        .arg(button->isEnabled())
                        .arg(button->toolTip(), button->statusTip());
  return seen;
}

// Qt Test calls the private slots by name: initTestCase once, init and cleanup around every data
// row, and a slot ending in _data to fill the table of the test it is named after.
class StateWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void pictureAfterC64PictureIsAsIfOpenedFirst_data();
  void pictureAfterC64PictureIsAsIfOpenedFirst();
  void statusNamesTheStateLeft_data();
  void statusNamesTheStateLeft();
  void diskOfSeveralPicturesAsksWhichToOpen();
  void openDialogKeepsTheFolderAndEntryUsedLast();

 private:
  // Follows the global at each call. A reference obtained here must not be used after Restart,
  // which replaces the windows.
  TForm1& Form() { return *Form1; }
  void Restart() {
    // The old windows go first. Assignment alone would build the new set while the old one still
    // lived, with both behind the same global Form1.
    windows_.reset();
    windows_ = std::make_unique<Windows>();
    Form1->show();
  }
  QString Fixture(const QString& name) const { return fixtures_.filePath(name); }

  QTemporaryDir fixtures_;
  bitmap::Bitmap pattern_;
  std::unique_ptr<Windows> windows_;
};

void StateWindowTest::initTestCase() {
  testing::QuietOffscreenWarnings();
  QVERIFY(fixtures_.isValid());
  // A photo larger than the screen, so that fill crops it, and C64 files of another picture.
  testing::WriteBmp24(Fixture("photo.bmp"), testing::PatternPicture(480, 260, 2));
  // Seed and size differ from the photo's, so anything left of the C64 picture shows up when the
  // photo is compared.
  pattern_ = testing::PatternPicture(320, 200, 5);
  testing::WriteWholeFile(Fixture("colour.kla"), C64File(pattern_, Format::kKoala, true));
  testing::WriteWholeFile(Fixture("colour.tp.mci"), C64File(pattern_, Format::kTruePaint, true));
  testing::WriteWholeFile(Fixture("grey.prg"), C64File(pattern_, Format::kPrg, false));
  testing::WriteWholeFile(Fixture("disk.d64"), C64File(pattern_, Format::kD64, true));
}

void StateWindowTest::init() { Restart(); }

void StateWindowTest::cleanup() { windows_.reset(); }

void StateWindowTest::pictureAfterC64PictureIsAsIfOpenedFirst_data() {
  QTest::addColumn<QString>("c64");
  QTest::addColumn<bool>("fill");
  QTest::addColumn<bool>("adjustOpen");
  QTest::addColumn<bool>("scheme");    // Skin Tone chosen first: its words in panel 1
  QTest::addColumn<bool>("tipShown");  // a disabled button's tip shown when the photo opens
  QTest::newRow("Koala, fill, Adjust open") << "colour.kla" << true << true << false << false;
  QTest::newRow("disk, after a scheme") << "disk.d64" << false << false << true << false;
  QTest::newRow("True Paint, a tip showing") << "colour.tp.mci" << false << false << false << true;
  QTest::newRow("grey program, fill, all") << "grey.prg" << true << true << true << true;
}

// Plays the same steps twice, in new windows: once with the photo alone, once with a C64 picture
// opened before it. The first run is the reference for the second, so no expected picture or text
// is written down here.
void StateWindowTest::pictureAfterC64PictureIsAsIfOpenedFirst() {
  QFETCH(QString, c64);
  QFETCH(bool, fill);
  QFETCH(bool, adjustOpen);
  QFETCH(bool, scheme);
  QFETCH(bool, tipShown);
  // A failed check in this lambda leaves only the lambda. The test is marked failed, but its later
  // lines still run.
  const std::function<void(bool)> run = [&](bool c64First) {
    TForm1& form = Form();
    if (fill) {
      imaging::Adjustments adjustments = form.AdjustForm1->Values();
      adjustments.framing = imaging::Framing::kFill;
      form.AdjustForm1->SetValues(adjustments);
      // Changed is emitted by hand after SetValues, so that the window hears of the new framing as
      // well as the form.
      emit form.AdjustForm1->Changed(adjustments);
    }
    if (adjustOpen) form.AdjustPicture1->trigger();
    if (scheme) form.SkinTone1->trigger();
    if (c64First) {
      form.OpenFile(Fixture(c64));
      // A C64 picture hides the Adjust form, even if it was open. The photo must then bring it
      // back, which the comparison of adjustShown checks at the end.
      QVERIFY(!form.AdjustForm1->isVisible());
      if (tipShown) {
        // The pointer comes to rest on a disabled button, whose tip says why.
        const QPointF at(2, 2);
        // QEnterEvent takes the local, scene and global position. It is sent directly, so the tip
        // is in the status bar when sendEvent returns, with no real pointer involved.
        QEnterEvent enter(at, at, form.RadioButton3->mapToGlobal(at));
        QCoreApplication::sendEvent(form.RadioButton3, &enter);
        QCOMPARE(form.StatusBar1->currentMessage(), form.RadioButton3->statusTip());
        // Two empty texts would pass the comparison above, so the tip must also hold words.
        QVERIFY(!form.StatusBar1->currentMessage().isEmpty());
      }
    }
    form.OpenFile(Fixture("photo.bmp"));
  };
  run(false);
  const Seen first = Look(Form());
  // Checks the reference itself; otherwise a form hidden in both runs would pass.
  QCOMPARE(first.adjustShown, adjustOpen);
  Restart();
  run(true);
  const Seen after = Look(Form());
  QVERIFY2(testing::FirstDifference(after.source, first.source).isEmpty(),
           qPrintable(testing::FirstDifference(after.source, first.source)));
  QVERIFY2(testing::FirstDifference(after.right, first.right).isEmpty(),
           qPrintable(testing::FirstDifference(after.right, first.right)));
  QCOMPARE(after.panel0, first.panel0);
  QCOMPARE(after.panel1, first.panel1);
  // Compared with empty, not with the first run: the tip shown over the disabled button must be
  // gone once the photo is open.
  QCOMPARE(after.message, QString());
  QCOMPARE(after.adjustShown, first.adjustShown);
  QCOMPARE(after.enabled, first.enabled);
}

void StateWindowTest::statusNamesTheStateLeft_data() {
  // Words separated by spaces, carried out from left to right: a fixture's name opens it, the
  // others are commands.
  QTest::addColumn<QString>("steps");
  QTest::addColumn<QString>("panel1");
  const QString skin = QStringLiteral("C64 Executable will be saved in SkinTone Colors");
  const QString full =
      QStringLiteral("Full Colour: C64 Executable will be saved in the picture's own colours");
  // The scheme's own words where its command sets them; Full Colour's while it is on, and the
  // scheme's again once it is off.
  QTest::newRow("scheme") << "photo.bmp skin" << skin;
  QTest::newRow("Full Colour on") << "photo.bmp skin full" << full;
  // Full Colour is a switch: the first "full" puts its words in panel 1, the second takes them
  // away, and Skin Tone's return.
  QTest::newRow("Full Colour off") << "photo.bmp skin full full" << skin;
  QTest::newRow("Full Colour off, no scheme")
      << "photo.bmp full full" << QStringLiteral("C64 Executable will be saved in GreyScales");
  // The raw MCI image holds no colours: a colour picture is converted to grey, and says so; a
  // grey one is saved as it is, with the classic words.
  QTest::newRow("raw MCI of a Koala")
      << "colour.kla mci"
      << "Saved RAW Multicolor C64 Image Data: Koala picture to mci is not exact (the format holds "
         "no colours): converted again from what the screen shows, in grey";
  QTest::newRow("raw MCI of a grey program")
      << "grey.prg mci" << QStringLiteral("Saved RAW Multicolor C64 Image Data");
  QTest::newRow("raw MCI of a photo")
      << "photo.bmp mci" << QStringLiteral("Saved RAW Multicolor C64 Image Data");
  QTest::newRow("Drazlace of a True Paint picture")
      << "colour.tp.mci drl"
      << "Drazlace picture exported: True Paint picture to drazlace is not exact (the format "
         "cannot hold its frames and colours): converted again from what the screen shows, in "
         "colour";
  QTest::newRow("True Paint of a Koala")
      << "colour.kla tp" << QStringLiteral("True Paint picture exported");
}

void StateWindowTest::statusNamesTheStateLeft() {
  QFETCH(QString, steps);
  QFETCH(QString, panel1);
  TForm1& form = Form();
  QTemporaryDir out;
  // The dialog's filter has to tell the format, since the name "pic" has no extension. It is
  // selected before ChooseFile, which confirms the dialog.
  const auto exportAs = [&](const QString& filter) {
    ModalScript script({[&](QWidget* window) {
      if (auto* dialog = qobject_cast<QFileDialog*>(window)) dialog->selectNameFilter(filter);
      testing::ChooseFile(out.filePath("pic"))(window);
    }});
    form.Export1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  };
  for (const QString& step : steps.split(' ')) {
    if (step == QLatin1String("skin")) {
      form.SkinTone1->trigger();
    } else if (step == QLatin1String("full")) {
      form.FullColour1->trigger();
    } else if (step == QLatin1String("mci")) {
      ModalScript script({testing::ChooseFile(out.filePath("pic.mci"))});
      form.Save1->trigger();
      QUELLMOOR_VERIFY_SCRIPT(script, 1);
    } else if (step == QLatin1String("drl")) {
      exportAs(QStringLiteral("Drazlace (*.drl)"));
    } else if (step == QLatin1String("tp")) {
      exportAs(QStringLiteral("True Paint (*.tp.mci)"));
    } else {
      // Any word that is not a command is taken for a fixture, so a new command needs its branch
      // above this one.
      form.OpenFile(Fixture(step));
    }
  }
  QCOMPARE(form.StatusText(1), panel1);
}

void StateWindowTest::diskOfSeveralPicturesAsksWhichToOpen() {
  // Three programs: grey, colour, grey of another picture.
  const bitmap::Bitmap other = testing::PatternPicture(320, 200, 9);
  const auto program = [](const bitmap::Bitmap& picture, bool colour) {
    const QByteArray file = C64File(picture, Format::kPrg, colour);
    return std::vector<std::uint8_t>(file.begin(), file.end());
  };
  const std::vector<std::string> stems = {"first", "second", "third"};
  const std::vector<std::vector<std::uint8_t>> programs = {
      program(pattern_, false), program(pattern_, true), program(other, false)};
  const std::vector<std::uint8_t> disk = c64::BuildPictureDisk(stems, programs);
  testing::WriteWholeFile(Fixture("three.d64"), AsBytes(disk));
  const auto screenOf = [](const std::vector<std::uint8_t>& file) {
    const auto read = c64::ReadC64Picture(file, "x.prg");
    bitmap::Bitmap screen(320, 200);
    imaging::RenderColourPicture(read->picture,
                                 imaging::PaletteColours(imaging::PaletteId::kColodore), screen);
    return screen;
  };
  TForm1& form = Form();
  // The list of the disk's pictures, the first chosen at first; the one chosen is opened.
  QStringList offered;
  {
    ModalScript script({[&](QWidget* window) {
      auto* dialog = qobject_cast<QInputDialog*>(window);
      QVERIFY(dialog != nullptr);
      QVERIFY(dialog->labelText().contains(QStringLiteral("three.d64 holds 3 pictures")));
      // These checks run while OpenFile waits in the dialog. The list is copied out and compared
      // after it returns.
      offered = dialog->comboBoxItems();
      QCOMPARE(dialog->textValue(), QStringLiteral("FIRST"));
      QVERIFY(dialog->findChild<QListView*>() != nullptr);
      dialog->setTextValue(QStringLiteral("THIRD"));
      dialog->accept();
    }});
    form.OpenFile(Fixture("three.d64"));
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  QCOMPARE(offered, (QStringList{"FIRST", "SECOND", "THIRD"}));
  // Index 2 is "THIRD", made from another picture than the first two, so opening the wrong program
  // would show.
  QVERIFY(testing::FirstDifference(form.Image2->Picture(), screenOf(programs[2])).isEmpty());
  QVERIFY2(form.StatusText(0).startsWith(QStringLiteral("program \"THIRD\" on a disk image")),
           qPrintable(form.StatusText(0)));
  // Cancelled: nothing changes.
  const bitmap::Bitmap before = form.Image2->Picture();
  const QString status = form.StatusText(0);
  {
    ModalScript script({testing::Cancel()});
    form.OpenFile(Fixture("three.d64"));
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  QVERIFY(form.Image2->Picture() == before);
  QCOMPARE(form.StatusText(0), status);
  // A disk of one picture opens it without a question.
  {
    ModalScript none({});
    form.OpenFile(Fixture("disk.d64"));
    QUELLMOOR_VERIFY_SCRIPT(none, 0);
  }
  QVERIFY(form.StatusText(0).startsWith(QStringLiteral("program \"PIC\" on a disk image")));
}

// openWith opens the dialog once, notes what it starts with, then uses or cancels it. So each
// Shown tells what the calls before it left behind, not what its own call chose.
void StateWindowTest::openDialogKeepsTheFolderAndEntryUsedLast() {
  QTemporaryDir elsewhere;
  testing::WriteBmp24(elsewhere.filePath("there.bmp"), pattern_);
  struct Shown {
    QString filter, box, folder;
  };
  const auto openWith = [&](const QString& filter, const QString& file) {
    Shown shown;
    ModalScript script({[&](QWidget* window) {
      auto* dialog = qobject_cast<FileDialog*>(window);
      QVERIFY(dialog != nullptr);
      // Read before the filter below is changed, or the dialog's starting state would be lost.
      shown = {dialog->selectedNameFilter(), dialog->FileNameText(),
               dialog->directory().absolutePath()};
      if (!filter.isEmpty()) dialog->selectNameFilter(filter);
      if (file.isEmpty())
        testing::Cancel()(window);
      else
        testing::ChooseFile(file)(window);
    }});
    Form().Open1->trigger();
    // The macro is wrapped in a lambda of its own because a check that fails returns without a
    // value, which openWith cannot do as it returns a Shown.
    [&] { QUELLMOOR_VERIFY_SCRIPT(script, 1); }();
    return shown;
  };
  // The first Open: the first entry, "*.bmp" in the box.
  const Shown first = openWith(QLatin1String(kPicturesFilter), elsewhere.filePath("there.bmp"));
  QCOMPARE(first.filter, QStringLiteral("*.bmp"));
  QCOMPARE(first.box, QStringLiteral("*.bmp"));
  // Then the entry and the folder used last, also after a cancel.
  const Shown second = openWith({}, {});
  QCOMPARE(second.filter, QLatin1String(kPicturesFilter));
  QCOMPARE(second.box, QString());
  QCOMPARE(second.folder, QDir(elsewhere.path()).absolutePath());
  const Shown third = openWith(QStringLiteral("*.bmp"), Fixture("photo.bmp"));
  // Still the pictures entry: this call's switch to "*.bmp" is seen only by the next one.
  QCOMPARE(third.filter, QLatin1String(kPicturesFilter));
  const Shown fourth = openWith({}, {});
  QCOMPARE(fourth.filter, QStringLiteral("*.bmp"));
  QCOMPARE(fourth.box, QStringLiteral("*.bmp"));
  QCOMPARE(fourth.folder, QDir(fixtures_.path()).absolutePath());
  // A new run starts as the first did.
  Restart();
  const Shown again = openWith({}, {});
  QCOMPARE(again.filter, QStringLiteral("*.bmp"));
  QCOMPARE(again.box, QStringLiteral("*.bmp"));
}

}  // namespace
}  // namespace quellmoor::app

// Stands outside the namespaces because it defines main. The moc file after it holds the code
// Q_OBJECT needs for a class defined in a .cpp, and has to follow that class.
QTEST_MAIN(quellmoor::app::StateWindowTest)

#include "state_window_test.moc"
