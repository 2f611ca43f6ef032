// Full Colour: the window's colour conversion, the menu items it changes, and what it saves.

#include "AppTestSupport.h"

#include "app/AdjustForm.h"
#include "app/MainForm.h"
#include "app/StartUp.h"
#include "c64/ColourProgram.h"
#include "c64/DiskImage.h"
#include "c64/Drazlace.h"
#include "c64/Fli.h"
#include "c64/FliProgram.h"
#include "c64/Koala.h"
#include "c64/TruePaint.h"
#include "c64/Viewer.h"
#include "imaging/ColourConversion.h"
#include "imaging/ColourPicture.h"
#include "imaging/ColourPreview.h"
#include "imaging/Palette.h"
#include "picture/PictureReader.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quellmoor::app {
namespace {

using testing::FirstDifference;
using testing::ModalScript;

// The do/while (false) makes the macro one statement, so it can follow an unbraced `if`, as it
// does in the export test. The inner scope lets one function use it many times without
// `difference` being declared twice. FirstDifference must return an empty string for equal
// pictures.
#define QUELLMOOR_VERIFY_SAME_PICTURE(actual, expected)               \
  do {                                                                \
    const QString difference = FirstDifference((actual), (expected)); \
    QVERIFY2(difference.isEmpty(), qPrintable(difference));           \
  } while (false)

// The core's colour conversion of `file` with `adjustments` and `dither`, made as the converter
// makes it: from what the picture reader keeps for the framing.
struct ColourExpected {
  // Both members are built before the constructor body runs, so ConvertColour and
  // RenderColourPicture have somewhere to write. Tests compare `picture` with the window's
  // conversion and `screen` with its pixels.
  std::unique_ptr<imaging::ColourPicture> picture = std::make_unique<imaging::ColourPicture>();
  bitmap::Bitmap screen{imaging::kPictureWidth, imaging::kPictureHeight};

  // The default layout is the one compared with the window's right-hand view. The writers for
  // Koala, Drazlace, FLI and IFLI need a conversion made under another layout, so ExpectedExport
  // converts the file again for them instead of reusing the picture on view.
  ColourExpected(const QString& file, const imaging::Adjustments& adjustments,
                 imaging::DitherMethod dither,
                 imaging::ColourLayout layout = imaging::ColourLayout::kScreenPerFrame) {
    picture::ReadOptions options;
    options.whole = true;
    const picture::Picture read = picture::ReadPicture(file.toStdString(), options);
    imaging::ColourSettings settings;
    settings.layout = layout;
    settings.dither = dither;
    // The palette given to the conversion is also the one RenderColourPicture draws with below.
    // Change both together, or `screen` will show other colours than those the conversion chose
    // among.
    settings.palette = imaging::PaletteId::kColodore;
    imaging::ConvertColour(imaging::PrepareColour(read.For(adjustments.framing), adjustments),
                           settings, *picture);
    imaging::RenderColourPicture(*picture, imaging::PaletteColours(imaging::PaletteId::kColodore),
                                 screen);
  }
};

// Takes anything with contiguous data() and size(). The size is passed on as a byte count, so the
// elements must be one byte wide. QByteArray copies the bytes, which lets callers pass a temporary
// such as the result of BuildColourProgram.
template <typename Bytes>
QByteArray AsBytes(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// What the window's Export must write for `format`: the core writers' bytes, from the colour
// conversion (`colour`) or from `grey` in colour scheme `scheme`. The picture is named `stem`.
QByteArray ExpectedExport(ExportFormat format, bool colour, const QString& file,
                          imaging::DitherMethod dither, const testing::CoreResult& grey,
                          std::size_t scheme, const std::string& stem) {
  // `scheme` indexes the table without a check, so it must be one of the table's own positions,
  // such as c64::kSkinTone. It matters only to the formats that have a grey form: Drazlace, True
  // Paint and the disk image.
  const c64::ColourScheme& colours = c64::kColourSchemes[scheme];
  const imaging::LevelColours levels = c64::SchemeLevelColours(colours);
  switch (format) {
    // `colour` is not consulted here, nor in the FLI and IFLI cases. These formats are expected to
    // hold the colour conversion even when Full Colour is off, so both data rows of such a format
    // expect the same bytes.
    case ExportFormat::kKoala: {
      auto koala = std::make_unique<c64::KoalaFile>();
      c64::BuildKoala(
          *ColourExpected(file, {}, dither, imaging::ColourLayout::kSingleFrame).picture, *koala);
      return AsBytes(*koala);
    }
    case ExportFormat::kDrazlace: {
      auto drazlace = std::make_unique<c64::DrazlaceFile>();
      // Full Colour needs a conversion in the shared-screen layout. The grey form starts from the
      // MCI data already in `grey` and takes its colours from the scheme's levels, so no second
      // conversion is run for it.
      if (colour)
        c64::BuildDrazlace(
            *ColourExpected(file, {}, dither, imaging::ColourLayout::kSharedScreen).picture,
            *drazlace);
      else
        c64::BuildDrazlace(grey.mci, levels, *drazlace);
      return AsBytes(*drazlace);
    }
    case ExportFormat::kTruePaint: {
      auto truePaint = std::make_unique<c64::TruePaintFile>();
      if (colour)
        c64::BuildTruePaint(*ColourExpected(file, {}, dither).picture, *truePaint);
      else
        c64::BuildTruePaint(grey.mci, levels, *truePaint);
      return AsBytes(*truePaint);
    }
    case ExportFormat::kDiskImage: {
      // A disk image wraps the program that the executable save would write, so the program bytes
      // are built first, in colour or with the scheme's two colour bytes.
      const QByteArray program =
          colour ? AsBytes(c64::BuildColourProgram(*ColourExpected(file, {}, dither).picture))
                 : grey.ProgramFile(colours.screenByte, colours.colourRamByte);
      const std::string name[] = {stem};
      // The span refers to the bytes of `program` and does not own them. `program` is const and
      // lives to the end of this case, so the span stays valid until BuildDiskImage has returned.
      const c64::DiskFile disk{
          c64::DirectoryNames(name).front(),
          std::span(reinterpret_cast<const std::uint8_t*>(program.data()), program.size())};
      // `{&disk, 1}` passes the single file as a list of one. The disk name and id are part of the
      // image's bytes, so they must equal what the window passes or the comparison fails.
      return AsBytes(c64::BuildDiskImage({&disk, 1}, "QUELLMOOR", "QM"));
    }
    case ExportFormat::kFli: {
      auto fli = std::make_unique<c64::FliGraphFile>();
      c64::BuildFliGraph(*ColourExpected(file, {}, dither, imaging::ColourLayout::kFli).picture,
                         *fli);
      return AsBytes(*fli);
    }
    case ExportFormat::kIfli: {
      auto gunpaint = std::make_unique<c64::GunpaintFile>();
      c64::BuildGunpaint(*ColourExpected(file, {}, dither, imaging::ColourLayout::kIfli).picture,
                         *gunpaint);
      return AsBytes(*gunpaint);
    }
    case ExportFormat::kFliProgram:
      return AsBytes(c64::BuildFliProgram(
          *ColourExpected(file, {}, dither, imaging::ColourLayout::kFli).picture));
    case ExportFormat::kIfliProgram:
      return AsBytes(c64::BuildIfliProgram(
          *ColourExpected(file, {}, dither, imaging::ColourLayout::kIfli).picture));
    // The preview is a PNG and has no core writer to compare with. It leaves the switch and yields
    // an empty array; the export test handles this format before it calls here and rejects an
    // empty result for the others.
    case ExportFormat::kColourPreview:
      break;
  }
  return {};
}

// Chooses `filter` in the Export dialog, then `path`.
ModalScript::Step ExportAs(const QString& filter, const QString& path) {
  // The step runs later, when the dialog is open, so it captures both strings by value. A failed
  // QCOMPARE inside it returns from this lambda only, before the filter and path are chosen.
  return [filter, path](QWidget* window) {
    if (auto* dialog = qobject_cast<QFileDialog*>(window)) {
      QCOMPARE(
          dialog->nameFilters(),
          (QStringList{"Koala (*.kla)", "Drazlace (*.drl)", "True Paint (*.tp.mci)",
                       "Disk image (*.d64)", "FLI Graph (*.bml)", "Gunpaint (*.gun)",
                       "FLI program (*.prg)", "IFLI program (*.prg)", "Colour preview (*.png)"}));
      dialog->selectNameFilter(filter);
    }
    testing::ChooseFile(path)(window);
  };
}

// The pixels of a PNG file, as our bitmaps hold them.
bitmap::Bitmap ReadPng(const QString& path) {
  // A file that cannot be loaded gives a null QImage, whose width and height are 0. The bitmap is
  // then made 0 x 0 and the loops do nothing, so the failure shows up in the caller's comparison.
  QImage image(path);
  bitmap::Bitmap pixels(image.width(), image.height());
  // QImage::pixel returns 0xAARRGGBB. The mask drops the alpha byte: opaque red, 0xFFFF0000,
  // becomes 0x00FF0000. Without it an opaque pixel would differ from its counterpart held with a
  // zero top byte.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) pixels.ScanLine(y)[x] = image.pixel(x, y) & 0xFFFFFFu;
  return pixels;
}

// Qt Test calls initTestCase once, then init and cleanup around each test function and each data
// row. The fixture file is therefore shared, while the windows, with their checks, dither and
// adjustments, start afresh for every run. A slot ending in _data supplies the rows for the slot
// of the same name.
class ColourWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void fullColourShowsTheColourConversionAndOffRestoresTheClassicView();
  void fullColourDisablesTheItemsItHasNoUseFor();
  void disabledItemSaysWhyInTheStatusBar();
  void fullColourReconvertsOnEveryChange();
  void colourViewOfTheSchemeReturnsAfterFullColour();
  void saveExecutableWritesTheColourProgram();
  void exportWritesWhatTheCoreWritersWrite_data();
  void exportWritesWhatTheCoreWritersWrite();
  void exportNamesAsksAndReportsAsTheSavesDo();

 private:
  // Form1 is a global that is usable here only after init has made `windows_`, so call this inside
  // a test, not while fixtures are being prepared.
  TForm1& Form() { return *Form1; }
  AdjustForm& Adjust() { return *Form().AdjustForm1; }
  // The script has to exist before the trigger, because the dialog is modal and trigger() does not
  // return until it is closed. The count of 1 also proves that no second box, such as an error
  // message, came up. A failure here leaves Open only; the calling test goes on.
  void Open(const QString& path) {
    ModalScript script({testing::ChooseFile(path)});
    Form().Open1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  // Checks the converted picture first and the drawn pixels second, so a failure tells a wrong
  // conversion from a wrong display. If the first check fails, the second is not reached.
  void VerifyShowsColour(const ColourExpected& expected) {
    QVERIFY(Form().ColourPicture() == *expected.picture);
    QUELLMOOR_VERIFY_SAME_PICTURE(Form().Image2->Picture(), expected.screen);
  }
  QString Fixture(const QString& name) const { return fixtures_.filePath(name); }

  QTemporaryDir fixtures_;
  bitmap::Bitmap exact_;  // the picture of exact.bmp
  // Declared last and so destroyed first: should the windows still exist when the test object
  // goes, they are gone before the temporary folder is removed.
  std::unique_ptr<Windows> windows_;
};

void ColourWindowTest::initTestCase() {
  testing::QuietOffscreenWarnings();
  QVERIFY(fixtures_.isValid());
  // The same pattern is kept in memory and written to disk. Tests hand `exact_` straight to the
  // core and the file to the window, then compare the two results.
  exact_ = testing::PatternPicture(320, 200, 5);
  testing::WriteBmp24(Fixture("exact.bmp"), exact_);
}

void ColourWindowTest::init() {
  windows_ = std::make_unique<Windows>();
  Form1->show();
}

void ColourWindowTest::cleanup() { windows_.reset(); }

// Turns Full Colour on and off again around one opened picture. The expected grey result comes
// from a separate core conversion, so the test also shows that the colour view did not overwrite
// the grey plane or the even field underneath.
void ColourWindowTest::fullColourShowsTheColourConversionAndOffRestoresTheClassicView() {
  TForm1& form = Form();
  Open(Fixture("exact.bmp"));
  const auto grey = testing::ConvertWithCore(exact_, imaging::DitherMethod::kFloydSteinberg);

  form.FullColour1->trigger();
  QVERIFY(form.FullColour1->isChecked());
  VerifyShowsColour(
      ColourExpected(Fixture("exact.bmp"), {}, imaging::DitherMethod::kFloydSteinberg));
  // The grey conversion is left as it was.
  QVERIFY(testing::SamePicture(form.Buffers().greyPlane, grey->plane));
  QUELLMOOR_VERIFY_SAME_PICTURE(form.EvenFieldBitmap(), grey->preview);

  form.FullColour1->trigger();
  QVERIFY(!form.FullColour1->isChecked());
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), grey->preview);
  QVERIFY(testing::SamePicture(form.Buffers().greyPlane, grey->plane));
}

void ColourWindowTest::fullColourDisablesTheItemsItHasNoUseFor() {
  TForm1& form = Form();
  // `reason` serves two checks: an empty one means the item must stay enabled, and any other text
  // must occur in the status tip that explains why the item is off.
  struct Item {
    QAction* action;
    QString reason;  // part of the status tip while Full Colour is on; empty: stays enabled
  };
  const Item items[] = {
      {form.Open1, {}},
      {form.Save1, "no room for colours"},
      {form.SaveC64Executable1, {}},
      {form.Export1, {}},
      {form.Quit1, {}},
      {form.Greyscale1, "colours of every cell"},
      {form.SkinTone1, "colours of every cell"},
      {form.ColdBlue1, "colours of every cell"},
      {form.AdjustPicture1, {}},
      {form.ShowC64Colours1, "C64's colours already"},
      {form.FullColour1, {}},
      {form.About1, {}},
  };
  // With or without a picture: the items follow the check alone.
  for (const bool loaded : {false, true}) {
    if (loaded) Open(Fixture("exact.bmp"));
    form.FullColour1->trigger();
    for (const Item& item : items) {
      QCOMPARE(item.action->isEnabled(), item.reason.isEmpty());
      // An empty `reason` is contained in every string, so for enabled items this line demands
      // nothing of the tip. Their tips are checked to be empty in the second loop, after Full
      // Colour is off.
      QVERIFY2(item.action->statusTip().contains(item.reason), qPrintable(item.action->text()));
    }
    form.FullColour1->trigger();
    for (const Item& item : items) {
      QVERIFY2(item.action->isEnabled(), qPrintable(item.action->text()));
      QVERIFY2(item.action->statusTip().isEmpty(), qPrintable(item.action->text()));
    }
  }
}

void ColourWindowTest::disabledItemSaysWhyInTheStatusBar() {
  TForm1& form = Form();
  // Sends a mouse move straight to the menu at the centre of the item. The position comes from
  // actionGeometry, so the menu must be open before this is called.
  const auto pointAt = [&](QAction* item) {
    const QPointF at = form.FileF1->actionGeometry(item).center();
    QMouseEvent move(QEvent::MouseMove, at, form.FileF1->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form.FileF1, &move);
  };
  // popup() returns at once, where exec() would block until the menu closed. The wait that follows
  // lets the menu be on screen before positions are taken from it.
  form.FileF1->popup(form.mapToGlobal(QPoint(8, 8)));
  QVERIFY(QTest::qWaitForWindowExposed(form.FileF1));
  // Off, nothing is disabled and nothing shows.
  pointAt(form.Save1);
  QVERIFY(form.StatusBar1->currentMessage().isEmpty());
  form.FileF1->hide();

  form.FullColour1->trigger();
  form.FileF1->popup(form.mapToGlobal(QPoint(8, 8)));
  QVERIFY(QTest::qWaitForWindowExposed(form.FileF1));
  pointAt(form.Save1);
  QCOMPARE(form.StatusBar1->currentMessage(), form.Save1->statusTip());
  pointAt(form.SaveC64Executable1);  // an enabled item's own (empty) tip replaces it
  QVERIFY(form.StatusBar1->currentMessage().isEmpty());
  pointAt(form.Save1);
  QCOMPARE(form.StatusBar1->currentMessage(), form.Save1->statusTip());
  form.FileF1->hide();
  QVERIFY(form.StatusBar1->currentMessage().isEmpty());
}

// Each step changes one control and compares with a fresh core conversion of the photo.
// `adjustments` gathers the changes, so later steps also prove that earlier settings stay in force
// until Reset.
void ColourWindowTest::fullColourReconvertsOnEveryChange() {
  TForm1& form = Form();
  form.FullColour1->trigger();
  QVERIFY(form.Image2->Picture().Empty());  // nothing to show yet
  const QString photo = testing::TestDataPath("photos/chelsea.png");
  form.OpenFile(photo);
  QCOMPARE(form.Buffers().imageLoaded, 1);
  VerifyShowsColour(ColourExpected(photo, {}, imaging::DitherMethod::kFloydSteinberg));

  // The dither is the diffusion kernel: the buttons and the extra dithers alike.
  QTest::mouseClick(form.RadioButton1, Qt::LeftButton);
  VerifyShowsColour(ColourExpected(photo, {}, imaging::DitherMethod::kNone));
  form.AdjustPicture1->trigger();
  // An entry's data is its index in the core's dither table. The radio buttons stand for the first
  // kRadioButtonDithers entries, so this value is the first index past them: with four buttons, 0
  // to 3, it is 4, which the next check shows to be the interlace dither.
  Adjust().DitherBox->setCurrentIndex(
      Adjust().DitherBox->findData(int(imaging::kRadioButtonDithers)));
  QVERIFY(form.ExtraDither() == imaging::DitherMethod::kInterlace);
  VerifyShowsColour(ColourExpected(photo, {}, imaging::DitherMethod::kInterlace));
  QTest::mouseClick(form.RadioButton3, Qt::LeftButton);
  VerifyShowsColour(ColourExpected(photo, {}, imaging::DitherMethod::kJarvis));

  // Framing and tone, each change at once.
  const bitmap::Bitmap corner = form.Image2->Picture();
  imaging::Adjustments adjustments;
  adjustments.framing = imaging::Framing::kFill;
  Adjust().FramingBox->setCurrentIndex(Adjust().FramingBox->findData(int(adjustments.framing)));
  VerifyShowsColour(ColourExpected(photo, adjustments, imaging::DitherMethod::kJarvis));
  QVERIFY(form.Image2->Picture() != corner);
  adjustments.gravity = imaging::Gravity::kEast;
  Adjust().GravityBox->setCurrentIndex(Adjust().GravityBox->findData(int(adjustments.gravity)));
  VerifyShowsColour(ColourExpected(photo, adjustments, imaging::DitherMethod::kJarvis));
  adjustments.contrast = 40;
  Adjust().ContrastSlider->setValue(adjustments.contrast);
  // The slider holds a position, not a gamma. GammaAt turns position -25 into the value the
  // settings carry, so the expected value must go through the same function.
  adjustments.gamma = AdjustForm::GammaAt(-25);
  Adjust().GammaSlider->setValue(-25);
  QVERIFY(form.Adjustments() == adjustments);
  VerifyShowsColour(ColourExpected(photo, adjustments, imaging::DitherMethod::kJarvis));

  // Reset clears the framing and tone but not the selected radio button, which is why the expected
  // dither is still Jarvis.
  QTest::mouseClick(Adjust().ResetButton, Qt::LeftButton);
  VerifyShowsColour(ColourExpected(photo, {}, imaging::DitherMethod::kJarvis));
}

void ColourWindowTest::colourViewOfTheSchemeReturnsAfterFullColour() {
  TForm1& form = Form();
  Open(Fixture("exact.bmp"));
  form.ShowC64Colours1->trigger();
  form.SkinTone1->trigger();
  // Kept as a snapshot to compare with the view after Full Colour goes off. The end of the test
  // checks the snapshot itself against the core, so a view that was wrong both times would not
  // pass.
  const bitmap::Bitmap skin = form.Image2->Picture();
  form.FullColour1->trigger();
  VerifyShowsColour(
      ColourExpected(Fixture("exact.bmp"), {}, imaging::DitherMethod::kFloydSteinberg));
  QVERIFY(form.ShowC64Colours1->isChecked());  // kept for later, though disabled
  form.FullColour1->trigger();
  QUELLMOOR_VERIFY_SAME_PICTURE(form.Image2->Picture(), skin);
  const auto grey = testing::ConvertWithCore(exact_, imaging::DitherMethod::kFloydSteinberg);
  bitmap::Bitmap expected(imaging::kPictureWidth, imaging::kPictureHeight);
  imaging::RenderColourPreview(grey->plane,
                               c64::SchemeLevelColours(c64::kColourSchemes[c64::kSkinTone]),
                               imaging::PaletteColours(imaging::PaletteId::kColodore), expected);
  QUELLMOOR_VERIFY_SAME_PICTURE(skin, expected);
}

void ColourWindowTest::saveExecutableWritesTheColourProgram() {
  TForm1& form = Form();
  QTemporaryDir out;
  Open(Fixture("exact.bmp"));
  form.FullColour1->trigger();
  // The path is given without an extension and the file is then read as colour.prg, so this also
  // checks that the window adds the ending.
  ModalScript script({testing::ChooseFile(out.filePath("colour"))});
  form.SaveC64Executable1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  const QByteArray program = testing::ReadWholeFile(out.filePath("colour.prg"));
  QCOMPARE(program.size(), qsizetype(c64::kColourProgramBytes));
  QCOMPARE(program,
           AsBytes(c64::BuildColourProgram(
               *ColourExpected(Fixture("exact.bmp"), {}, imaging::DitherMethod::kFloydSteinberg)
                    .picture)));
  QCOMPARE(form.StatusText(1), QStringLiteral("File saved as c64 .prg executable."));
}

void ColourWindowTest::exportWritesWhatTheCoreWritersWrite_data() {
  // The row carries the index, not the enum value, so the test can fetch the format's name, filter
  // and extension from the same table. An entry added to kExportFormats gets its two rows here
  // without further change, but needs a case in ExpectedExport and its filter in ExportAs.
  QTest::addColumn<int>("format");  // index into kExportFormats
  QTest::addColumn<bool>("colour");
  for (std::size_t i = 0; i < kExportFormats.size(); ++i)
    for (const bool colour : {true, false})
      QTest::addRow("%s, %s", kExportFormats[i].name, colour ? "Full Colour" : "grey")
          << int(i) << colour;
}

void ColourWindowTest::exportWritesWhatTheCoreWritersWrite() {
  QFETCH(int, format);
  QFETCH(bool, colour);
  const ExportFormatInfo& info = kExportFormats[std::size_t(format)];
  TForm1& form = Form();
  QTemporaryDir out;
  Open(Fixture("exact.bmp"));
  // Selects Stucki instead of the dither the window starts with, so an export that ignored the
  // current choice would give different bytes.
  QTest::mouseClick(form.RadioButton4, Qt::LeftButton);
  form.SkinTone1->trigger();  // the grey files' colours
  if (colour) form.FullColour1->trigger();
  ModalScript script({ExportAs(info.filter, out.filePath("exported"))});
  form.Export1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  const QString written = out.filePath(QStringLiteral("exported") + info.extension);
  QCOMPARE(form.StatusText(1), QLatin1String(info.name) + " exported");

  const auto grey = testing::ConvertWithCore(exact_, imaging::DitherMethod::kStucki);
  // The preview is compared as decoded pixels, since the bytes of a PNG depend on how it was
  // compressed. For Full Colour it must also equal what the window shows.
  if (info.format == ExportFormat::kColourPreview) {
    bitmap::Bitmap expected(imaging::kPictureWidth, imaging::kPictureHeight);
    if (colour)
      expected = ColourExpected(Fixture("exact.bmp"), {}, imaging::DitherMethod::kStucki).screen;
    else
      imaging::RenderColourPreview(
          grey->plane, c64::SchemeLevelColours(c64::kColourSchemes[c64::kSkinTone]),
          imaging::PaletteColours(imaging::PaletteId::kColodore), expected);
    QUELLMOOR_VERIFY_SAME_PICTURE(ReadPng(written), expected);
    if (colour) QUELLMOOR_VERIFY_SAME_PICTURE(ReadPng(written), form.Image2->Picture());
    return;
  }
  // The last argument is the stem of the opened picture, exact.bmp, not of the chosen file name
  // "exported". It becomes the directory entry on the disk image.
  const QByteArray expected =
      ExpectedExport(info.format, colour, Fixture("exact.bmp"), imaging::DitherMethod::kStucki,
                     *grey, c64::kSkinTone, "exact");
  QVERIFY(!expected.isEmpty());
  QVERIFY2(testing::ReadWholeFile(written) == expected, qPrintable(written + " differs"));
  // Export changes neither the scheme nor the picture.
  QCOMPARE(form.Buffers().viewerBlock[c64::kScreenByteOffset],
           c64::kColourSchemes[c64::kSkinTone].screenByte);
  QVERIFY(testing::SamePicture(form.Buffers().greyPlane, grey->plane));
}

void ColourWindowTest::exportNamesAsksAndReportsAsTheSavesDo() {
  TForm1& form = Form();
  QTemporaryDir out;
  {
    // A script with no steps, checked for a count of 0, shows that the command opened no dialog.
    ModalScript nothing({});  // no picture, nothing to export: no dialog
    form.Export1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(nothing, 0);
  }
  Open(Fixture("exact.bmp"));
  form.FullColour1->trigger();
  // A name that ends in the extension, in any case, keeps it.
  {
    ModalScript script({ExportAs("Koala (*.kla)", out.filePath("Cat.KLA"))});
    form.Export1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  const QByteArray koala = testing::ReadWholeFile(out.filePath("Cat.KLA"));
  QCOMPARE(koala.size(), qsizetype(c64::kKoalaBytes));
  QVERIFY(!QFile::exists(out.filePath("Cat.KLA.kla")));
  // An existing file is kept unless the user agrees; the dialog keeps the format chosen last.
  testing::WriteWholeFile(out.filePath("old.kla"), "old");
  {
    // "old" gains the ending .kla and so meets the existing file. That brings up a second box, the
    // question whether to replace it, hence two steps. The lambda may capture by reference because
    // it runs within trigger(), while the locals still exist.
    ModalScript script({[&](QWidget* window) {
                          auto* dialog = qobject_cast<QFileDialog*>(window);
                          QVERIFY(dialog != nullptr);
                          QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("Koala (*.kla)"));
                          testing::ChooseFile(out.filePath("old"))(window);
                        },
                        testing::Press(QMessageBox::No)});
    form.Export1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 2);
  }
  QCOMPARE(testing::ReadWholeFile(out.filePath("old.kla")), QByteArray("old"));
  {
    // No filter is chosen here, so the .kla result depends on the dialog still holding the Koala
    // entry. The bytes must equal those of Cat.KLA, as neither the picture nor its settings
    // changed between the two exports.
    ModalScript script(
        {testing::ChooseFile(out.filePath("old")), testing::Press(QMessageBox::Yes)});
    form.Export1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 2);
  }
  QCOMPARE(testing::ReadWholeFile(out.filePath("old.kla")), koala);
  // A failed write says so in the error box and the status bar.
  testing::ErrorBoxSeen seen;
  {
    // The parent folders do not exist, so the file cannot be created and the second step meets the
    // error box. The message must name the path with the added .drl ending.
    ModalScript script({ExportAs("Drazlace (*.drl)", out.filePath("missing/folder/pic")),
                        testing::ReadErrorBox(seen)});
    form.Export1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 2);
  }
  QVERIFY2(seen.text.contains(out.filePath("missing/folder/pic.drl")), qPrintable(seen.text));
  QCOMPARE(form.StatusText(1), QStringLiteral("Drazlace picture not exported"));
}

}  // namespace
}  // namespace quellmoor::app

// Supplies main() with a QApplication and runs the slots. The .moc file is included because a
// class with Q_OBJECT that is defined in a .cpp file needs its generated code in the same
// translation unit.
QTEST_MAIN(quellmoor::app::ColourWindowTest)
#include "colour_window_test.moc"
