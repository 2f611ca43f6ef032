// The window and the command-line converter, given the same picture and choices, must write the
// same files.

#include "AppTestSupport.h"

#include "app/AboutForm.h"
#include "app/MainForm.h"
#include "app/StartUp.h"

#include <QAction>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace quellmoor::app {
namespace {

using testing::ChooseFile;
using testing::ModalScript;
using testing::ReadWholeFile;

class CliCrossTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { testing::QuietOffscreenWarnings(); }
  void windowAndConverterWriteTheSameFiles_data();
  void windowAndConverterWriteTheSameFiles();
};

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
    testing::WriteBmp24(input, testing::PatternPicture(400, 250, 7));
  }

  Windows windows;
  Form1->show();
  {
    ModalScript script({ChooseFile(input)});
    Form1->Open1->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  QTest::mouseClick(Form1->findChild<QRadioButton*>(radioButton), Qt::LeftButton);
  Form1->findChild<QAction*>(schemeItem)->trigger();
  {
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
    QCOMPARE(fromWindow.size(), format == "mci" ? 16384 : 16641);
    QVERIFY2(fromWindow == fromConverter, qPrintable(format + " files differ"));
  }
}

}  // namespace
}  // namespace quellmoor::app

QTEST_MAIN(quellmoor::app::CliCrossTest)
#include "cli_cross_test.moc"
