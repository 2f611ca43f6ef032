// The window and the command-line converter, given the same picture and choices, must write the
// same files.

#include "AppTestSupport.h"

#include "app/AboutForm.h"
#include "app/AdjustForm.h"
#include "app/MainForm.h"
#include "app/StartUp.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

namespace quellmoor::app {
namespace {

using testing::ChooseFile;
using testing::ModalScript;
using testing::ReadWholeFile;

// Puts the same picture through the main window and through the converter's executable, with
// matching choices, and requires equal output bytes. Each test slot runs once per row of its _data
// function, where a row pairs the window's controls with the converter's options for the same
// thing. A run builds its own Windows object and temporary folder, sets the controls, then
// triggers a save command. The ModalScript has to exist before that trigger, because the dialog is
// answered from inside its own event loop. The converter then runs as a separate process on the
// same input path, and the two files are read back and compared.
class CliCrossTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { testing::QuietOffscreenWarnings(); }
  void windowAndConverterWriteTheSameFiles_data();
  void windowAndConverterWriteTheSameFiles();
  void adjustedWindowAndConverterWriteTheSameFiles_data();
  void adjustedWindowAndConverterWriteTheSameFiles();
  void colourWindowAndConverterWriteTheSameFiles_data();
  void colourWindowAndConverterWriteTheSameFiles();
};

// Runs quellmoor-convert with `arguments`; empty when it succeeded, else what it said.
QString Convert(const QStringList& arguments) {
  QProcess converter;
  converter.start(QStringLiteral(QUELLMOOR_CONVERT_EXE), arguments);
  // The wait also returns false when the program could not be started, so a wrong path ends here
  // too and not only a run of more than a minute.
  if (!converter.waitForFinished(60000)) return QStringLiteral("quellmoor-convert did not finish");
  // The exit code means something only after a normal exit, so a crash has to be ruled out first.
  if (converter.exitStatus() == QProcess::NormalExit && converter.exitCode() == 0) return {};
  return QString::fromLocal8Bit(converter.readAllStandardError());
}

// radioButton and schemeItem are object names that the test looks up in the window, while dither
// and scheme are the converter's words for the same two choices. Each pair must agree within a
// row, or the test compares two different conversions.
void CliCrossTest::windowAndConverterWriteTheSameFiles_data() {
  QTest::addColumn<QString>("input");  // "" for a 400 x 250 picture made here
  QTest::addColumn<QString>("radioButton");
  QTest::addColumn<QString>("dither");
  QTest::addColumn<QString>("schemeItem");
  QTest::addColumn<QString>("scheme");
  QTest::newRow("Stucki, Cold Blue") << ""
                                     << "RadioButton4"
                                     << "stucki"
                                     << "ColdBlue1"
                                     << "cold-blue";
  QTest::newRow("No Dither, Skin Tone") << ""
                                        << "RadioButton1"
                                        << "none"
                                        << "SkinTone1"
                                        << "skin-tone";
  QTest::newRow("Floyd Steinberg, Greyscale") << ""
                                              << "RadioButton2"
                                              << "floyd-steinberg"
                                              << "Greyscale1"
                                              << "greyscale";
  // The one row that reads a ready-made file, so both programs' handling of a palette BMP is
  // compared as well as the 24-bit kind written here.
  QTest::newRow("Jarvis, Skin Tone, suite pal8")
      << testing::TestDataPath("bmpsuite/g/pal8.bmp") << "RadioButton3"
      << "jarvis"
      << "SkinTone1"
      << "skin-tone";
}

void CliCrossTest::windowAndConverterWriteTheSameFiles() {
  QFETCH(QString, input);
  QFETCH(QString, radioButton);
  QFETCH(QString, dither);
  QFETCH(QString, schemeItem);
  QFETCH(QString, scheme);
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  if (input.isEmpty()) {
    input = folder.filePath("picture.bmp");
    // Neither side is told how to frame the picture, so 400 x 250 also checks that both bring a
    // larger picture to the screen in the same way by default.
    testing::WriteBmp24(input, testing::PatternPicture(400, 250, 7));
  }

  Windows windows;
  Form1->show();
  {
    // The block ends the script before the saves below. Were it still alive with no step left, it
    // would close their dialogs as unexpected.
    ModalScript script({ChooseFile(input)});
    Form1->Open1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  QTest::mouseClick(Form1->findChild<QRadioButton*>(radioButton), Qt::LeftButton);
  Form1->findChild<QAction*>(schemeItem)->trigger();
  {
    // The steps are used up in order, so they must follow the order of the two triggers. The
    // second name has no extension, yet window.prg is read back below, so the save itself has to
    // add it.
    ModalScript script(
        {ChooseFile(folder.filePath("window.mci")), ChooseFile(folder.filePath("window"))});
    Form1->Save1->trigger();
    Form1->SaveC64Executable1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 2);
  }

  for (const QString format : {"mci", "prg"}) {
    const QString output = folder.filePath("converter." + format);
    QProcess converter;
    converter.start(QStringLiteral(QUELLMOOR_CONVERT_EXE),
                    {"-d", dither, "-s", scheme, "-f", format, "-o", output, input});
    QVERIFY(converter.waitForFinished(60000));
    QVERIFY2(converter.exitStatus() == QProcess::NormalExit && converter.exitCode() == 0,
             converter.readAllStandardError().constData());
    const QByteArray fromWindow = ReadWholeFile(folder.filePath("window." + format));
    const QByteArray fromConverter = ReadWholeFile(output);
    // Checking the size first also keeps two empty results from passing as equal.
    QCOMPARE(fromWindow.size(), format == "mci" ? 16384 : 16641);
    QVERIFY2(fromWindow == fromConverter, qPrintable(format + " files differ"));
  }
}

void CliCrossTest::adjustedWindowAndConverterWriteTheSameFiles_data() {
  // Each control of the Adjust Picture window moved, and the converter's options for it.
  QTest::addColumn<QString>("control");
  // How this is read depends on the control: a combo box looks it up as item data, a slider takes
  // it as its position, and the pad button's dialog takes it as a packed RGB colour. The check box
  // is only clicked and ignores it.
  QTest::addColumn<int>("value");
  // When a framing is involved, "-r" and its value must come first, because the test reads them
  // from positions 0 and 1.
  QTest::addColumn<QStringList>("options");
  QTest::newRow("fit") << "FramingBox" << int(imaging::Framing::kFit) << QStringList{"-r", "fit"};
  QTest::newRow("fill") << "FramingBox" << int(imaging::Framing::kFill)
                        << QStringList{"-r", "fill"};
  QTest::newRow("fill, north-west") << "GravityBox" << int(imaging::Gravity::kNorthWest)
                                    << QStringList{"-r", "fill", "--gravity", "northwest"};
  QTest::newRow("stretch") << "FramingBox" << int(imaging::Framing::kStretch)
                           << QStringList{"-r", "stretch"};
  QTest::newRow("fit, NTSC") << "AspectBox" << int(imaging::PixelAspect::kNtsc)
                             << QStringList{"-r", "fit", "--pixel-aspect", "ntsc"};
  QTest::newRow("fit, square") << "AspectBox" << int(imaging::PixelAspect::kSquare)
                               << QStringList{"-r", "fit", "--pixel-aspect", "square"};
  // Both sides name one colour: 0x2A80C5 is red 42, green 128, blue 197, as is #2a80c5.
  QTest::newRow("fit, pad colour")
      << "PadButton" << 0x2A80C5 << QStringList{"-r", "fit", "--pad", "#2a80c5"};
  QTest::newRow("luma") << "GreyBox" << int(imaging::GreyRule::kLuma)
                        << QStringList{"--grey", "luma"};
  QTest::newRow("brightness") << "BrightnessSlider" << -35 << QStringList{"--brightness", "-35"};
  QTest::newRow("contrast") << "ContrastSlider" << 60 << QStringList{"--contrast", "60"};
  // The slider's position is not the gamma itself. GammaAt turns -30 into it, and the converter
  // gets that value as text with two decimals, which must be enough to give the same bytes.
  QTest::newRow("gamma") << "GammaSlider" << -30
                         << QStringList{"--gamma",
                                        QString::number(AdjustForm::GammaAt(-30), 'f', 2)};
  QTest::newRow("auto levels") << "AutoLevelsBox" << 1 << QStringList{"--levels", "auto"};
  QTest::newRow("interlace dither")
      << "DitherBox" << int(imaging::kRadioButtonDithers) << QStringList{"-d", "interlace"};
}

// Four files are made: window.mci and converter.mci with the adjustment, reset.mci after Reset,
// and classic.mci from the converter without options. The first two must match, the last two must
// match, and the adjusted bytes must differ from the classic ones.
void CliCrossTest::adjustedWindowAndConverterWriteTheSameFiles() {
  QFETCH(QString, control);
  QFETCH(int, value);
  QFETCH(QStringList, options);
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString input = folder.filePath("picture.bmp");
  // The shape is wider than the screen's, so framing has something to do. With square pixels, fit
  // scales by 320/517 to about 163 rows and leaves some 37 for the pad colour, while fill scales
  // by 200/263 to about 393 columns and leaves some 73 for gravity to choose from.
  testing::WriteBmp24(input, testing::PatternPicture(517, 263, 11));

  Windows windows;
  Form1->show();
  {
    ModalScript script({ChooseFile(input)});
    Form1->Open1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  Form1->AdjustPicture1->trigger();
  AdjustForm& adjust = *Form1->AdjustForm1;
  // A gravity or pixel aspect works on a framing: the converter's first option names it.
  if (options.first() == "-r" && control != "FramingBox") {
    const auto framing = options[1] == "fill" ? imaging::Framing::kFill : imaging::Framing::kFit;
    adjust.FramingBox->setCurrentIndex(adjust.FramingBox->findData(int(framing)));
  }
  // Looked up as a plain QWidget because the rows name several kinds of control; the casts below
  // then pick the way to move it.
  QWidget* widget = adjust.findChild<QWidget*>(control);
  QVERIFY(widget != nullptr);
  if (auto* box = qobject_cast<QComboBox*>(widget))
    box->setCurrentIndex(box->findData(value));
  else if (auto* slider = qobject_cast<QSlider*>(widget))
    slider->setValue(value);
  else if (auto* check = qobject_cast<QCheckBox*>(widget))
    check->click();
  else if (auto* button = qobject_cast<QPushButton*>(widget)) {  // the pad colour's dialog
    // A failed check in here returns from the lambda only, leaving the dialog open; the script
    // then closes it after some seconds and the test goes on to its own checks.
    ModalScript script({[value](QWidget* dialog) {
      auto* colours = qobject_cast<QColorDialog*>(dialog);
      QVERIFY(colours != nullptr);
      QCOMPARE(colours->currentColor(), QColor(Qt::black));
      colours->setCurrentColor(QColor::fromRgb(static_cast<QRgb>(value)));
      colours->accept();
    }});
    button->click();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  // A control that had no effect fails here, before any file is written. The extra dither is asked
  // for separately so that the "interlace dither" row can pass too.
  QVERIFY(Form1->Adjustments() != imaging::Adjustments{} || Form1->ExtraDither().has_value());
  {
    ModalScript script({ChooseFile(folder.filePath("window.mci"))});
    Form1->Save1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  // Reset returns to the classic bytes.
  QTest::mouseClick(adjust.ResetButton, Qt::LeftButton);
  QCOMPARE(adjust.Values(), imaging::Adjustments{});  // the pad black again among them
  {
    ModalScript script({ChooseFile(folder.filePath("reset.mci"))});
    Form1->Save1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }

  const QString adjusted = folder.filePath("converter.mci");
  const QString classic = folder.filePath("classic.mci");
  QString failure =
      Convert(QStringList{"-f", "mci", "-o", adjusted} + options + QStringList{input});
  QVERIFY2(failure.isEmpty(), qPrintable(failure));
  failure = Convert({"-f", "mci", "-o", classic, input});
  QVERIFY2(failure.isEmpty(), qPrintable(failure));
  const QByteArray fromWindow = ReadWholeFile(folder.filePath("window.mci"));
  QCOMPARE(fromWindow.size(), 16384);
  QVERIFY2(fromWindow == ReadWholeFile(adjusted), "adjusted files differ");
  // Without this, a window and a converter that both ignored the setting would still agree.
  QVERIFY2(fromWindow != ReadWholeFile(classic), "the adjustment changed nothing");
  // The classic file comes from a converter run with no options, so this also holds the window's
  // defaults to the converter's.
  QVERIFY2(ReadWholeFile(folder.filePath("reset.mci")) == ReadWholeFile(classic),
           "Reset does not give the classic bytes");
}

void CliCrossTest::colourWindowAndConverterWriteTheSameFiles_data() {
  // What the window writes, by Save C64 Executable ("") or Export (its filter), with Full Colour
  // on or off, and the converter's format for it.
  QTest::addColumn<QString>("exportFilter");
  QTest::addColumn<bool>("fullColour");
  QTest::addColumn<QString>("format");  // "png": the colour preview of a prg
  QTest::addColumn<QString>("extension");
  QTest::addColumn<QString>("flicker");  // Adjust Picture's Flicker and --flicker; "": medium
  // Uses the enum value as an index, so kExportFormats must stay in the order of ExportFormat.
  const auto filter = [](ExportFormat format) {
    return QString::fromLatin1(kExportFormats[std::size_t(format)].filter);
  };
  for (const bool colour : {true, false}) {
    const char* how = colour ? "Full Colour" : "grey, Skin Tone";
    QTest::addRow("%s, Drazlace", how) << filter(ExportFormat::kDrazlace) << colour << "drazlace"
                                       << ".drl"
                                       << "";
    QTest::addRow("%s, True Paint", how)
        << filter(ExportFormat::kTruePaint) << colour << "truepaint"
        << ".tp.mci"
        << "";
    QTest::addRow("%s, d64", how) << filter(ExportFormat::kDiskImage) << colour << "d64"
                                  << ".d64"
                                  << "";
    QTest::addRow("%s, colour preview", how)
        << filter(ExportFormat::kColourPreview) << colour << "png"
        << ".png"
        << "";
  }
  QTest::newRow("Full Colour, Koala") << filter(ExportFormat::kKoala) << true << "koala"
                                      << ".kla"
                                      << "";
  // Full Colour is off here, but the export is still expected in colour, so the test gives the
  // converter the colour scheme for this row.
  QTest::newRow("grey, Koala in colour") << filter(ExportFormat::kKoala) << false << "koala"
                                         << ".kla"
                                         << "";
  QTest::newRow("Full Colour, Save C64 Executable") << "" << true << "prg"
                                                    << ".prg"
                                                    << "";
  QTest::newRow("Full Colour, Flicker Low, True Paint")
      << filter(ExportFormat::kTruePaint) << true << "truepaint"
      << ".tp.mci"
      << "low";
  QTest::newRow("Full Colour, Flicker High, Save C64 Executable") << "" << true << "prg"
                                                                  << ".prg"
                                                                  << "high";
}

void CliCrossTest::colourWindowAndConverterWriteTheSameFiles() {
  QFETCH(QString, exportFilter);
  QFETCH(bool, fullColour);
  QFETCH(QString, format);
  QFETCH(QString, extension);
  QFETCH(QString, flicker);
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString input = testing::TestDataPath("photos/chelsea.png");

  Windows windows;
  Form1->show();
  // Opened directly and not through the Open command, so no file dialog appears and no script is
  // needed.
  Form1->OpenFile(input);
  QCOMPARE(Form1->Buffers().imageLoaded, 1);
  // A dither, a framing and a tone, each of which the colour conversion takes.
  QTest::mouseClick(Form1->RadioButton3, Qt::LeftButton);
  Form1->AdjustPicture1->trigger();
  AdjustForm& adjust = *Form1->AdjustForm1;
  adjust.FramingBox->setCurrentIndex(adjust.FramingBox->findData(int(imaging::Framing::kFill)));
  adjust.ContrastSlider->setValue(30);
  Form1->SkinTone1->trigger();
  // Triggered after Skin Tone so that colour is the last choice made; the grey rows stay with Skin
  // Tone.
  if (fullColour) Form1->FullColour1->trigger();
  if (!flicker.isEmpty()) {
    const auto level = imaging::ColourFlickerByName(flicker.toStdString());
    // Stops on a name the core does not know, before the optional is dereferenced.
    QVERIFY(level.has_value());
    adjust.FlickerBox->setCurrentIndex(adjust.FlickerBox->findData(int(*level)));
  }
  // The dialog is given just "window", so the save has to add the whole extension, for example
  // window.tp.mci for True Paint.
  const QString written = folder.filePath("window" + extension);
  {
    ModalScript script({[&](QWidget* window) {
      // The filter has to be chosen before ChooseFile, which closes the dialog. If some other
      // window came up, the cast gives null and ChooseFile still closes it.
      if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && !exportFilter.isEmpty())
        dialog->selectNameFilter(exportFilter);
      ChooseFile(folder.filePath("window"))(window);
    }});
    if (exportFilter.isEmpty())
      Form1->SaveC64Executable1->trigger();
    else
      Form1->Export1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }

  // The converter names the disk's program after its INPUT, as the window does.
  const QString output = folder.filePath("converter" + extension);
  // The list ends in "-s" on purpose: the next line must append its value before anything else is
  // added.
  QStringList arguments{"-d", "jarvis", "-r", "fill", "--contrast", "30", "-s"};
  arguments << (fullColour || format == "koala" ? "colour" : "skin-tone");
  if (!flicker.isEmpty()) arguments << "--flicker" << flicker;
  // "png" is not passed to -f. The preview comes out beside a prg conversion, so converter.prg is
  // written only because the run needs an output, and converter.png is the file compared.
  if (format == "png")
    arguments << "-f"
              << "prg"
              << "-o" << folder.filePath("converter.prg") << "--colour-preview" << output;
  else
    arguments << "-f" << format << "-o" << output;
  const QString failure = Convert(arguments << input);
  QVERIFY2(failure.isEmpty(), qPrintable(failure));
  const QByteArray fromWindow = ReadWholeFile(written);
  // Two empty arrays would compare equal, so the window must be shown to have written something.
  QVERIFY(!fromWindow.isEmpty());
  QVERIFY2(fromWindow == ReadWholeFile(output), qPrintable(format + " files differ"));
}

}  // namespace
}  // namespace quellmoor::app

// Supplies main, which creates the application object the widgets need and runs the test slots.
// The moc include has to follow because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(quellmoor::app::CliCrossTest)
#include "cli_cross_test.moc"
