// Every format of the table, grey and colour, from the three shells for one picture: the window
// (its saves and Export), the converter and the page's module must write the same bytes.

#include "AppTestSupport.h"

#include "app/AdjustForm.h"
#include "app/MainForm.h"
#include "app/StartUp.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include "conversion/Formats.h"
#include "web/Api.h"

namespace quellmoor::app {
namespace {

using testing::ChooseFile;
using testing::ModalScript;
using testing::ReadWholeFile;

class AllShellsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { testing::QuietOffscreenWarnings(); }
  void everyFormatIsTheSameFromEveryShell_data();
  void everyFormatIsTheSameFromEveryShell();
};

// The index of `name` in the page's table `table` (web/Api.h), or -1.
int PageIndex(int table, const std::string& name) {
  for (int i = 0; i < qm_count(table); ++i)
    if (qm_name(table, i) == name) return i;
  return -1;
}

void AllShellsTest::everyFormatIsTheSameFromEveryShell_data() {
  QTest::addColumn<int>("format");  // index into conversion::kFormats
  QTest::addColumn<bool>("colour");
  QTest::addColumn<bool>("pack");
  for (const conversion::FormatInfo& info : conversion::kFormats)
    for (const bool colour : {false, true}) {
      if ((colour ? info.colour == nullptr : info.grey == nullptr)) continue;
      for (const bool pack : {false, true}) {
        if (pack && !info.packs) continue;
        QTest::addRow("%s%s, %s", std::string(info.name).c_str(), pack ? " packed" : "",
                      colour ? "colour" : "grey")
            << int(info.format) << colour << pack;
      }
    }
}

void AllShellsTest::everyFormatIsTheSameFromEveryShell() {
  QFETCH(int, format);
  QFETCH(bool, colour);
  QFETCH(bool, pack);
  const conversion::FormatInfo& info = conversion::kFormats[std::size_t(format)];
  const QString name = QString::fromLatin1(info.name.data(), qsizetype(info.name.size()));
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString input = folder.filePath("picture.bmp");
  testing::WriteBmp24(input, testing::PatternPicture(400, 250, 11));

  // The converter: Jarvis, framed to fill the screen, in Skin Tone or in colour.
  const QString converted = folder.filePath("converter.out");
  QStringList arguments{"-d", "jarvis", "-r", "fill",    "-s", colour ? "colour" : "skin-tone",
                        "-f", name,     "-o", converted, input};
  if (pack) arguments << "--pack";
  QProcess converter;
  converter.start(QStringLiteral(QUELLMOOR_CONVERT_EXE), arguments);
  QVERIFY(converter.waitForFinished(60000));
  QVERIFY2(converter.exitStatus() == QProcess::NormalExit && converter.exitCode() == 0,
           converter.readAllStandardError().constData());
  const QByteArray fromConverter = ReadWholeFile(converted);
  QVERIFY(!fromConverter.isEmpty());

  // The page, with the picture as its BMP bytes.
  const QByteArray bmp = ReadWholeFile(input);
  QCOMPARE(qm_set_bmp(reinterpret_cast<const std::uint8_t*>(bmp.constData()), int(bmp.size())), 0);
  const int scheme = PageIndex(1, colour ? "colour" : "skin-tone");
  QCOMPARE(qm_convert(PageIndex(0, "jarvis"), scheme, PageIndex(4, "fill"), 0, 0, 0, 0, 0, 0, 1.0,
                      0, 0, 0, qm_default(9)),
           0);
  int pageFormat = -1;
  const std::string option = "-f " + std::string(info.name) + (pack ? " --pack" : "");
  for (int i = 0; i < qm_count(3); ++i)
    if (qm_format_option(i) == option) pageFormat = i;
  QVERIFY(pageFormat >= 0);
  const std::uint8_t* page = qm_output(pageFormat, "picture");
  QVERIFY2(page != nullptr, qm_error());
  QVERIFY2(QByteArray(reinterpret_cast<const char*>(page), qm_output_size()) == fromConverter,
           "the page's file differs from the converter's");

  // The window writes the formats it has a command for; it has none for a packed file.
  if (pack) return;
  Windows windows;
  Form1->show();
  Form1->OpenFile(input);
  QCOMPARE(Form1->Buffers().imageLoaded, 1);
  QTest::mouseClick(Form1->RadioButton3, Qt::LeftButton);
  Form1->AdjustPicture1->trigger();
  AdjustForm& adjust = *Form1->AdjustForm1;
  adjust.FramingBox->setCurrentIndex(adjust.FramingBox->findData(int(imaging::Framing::kFill)));
  Form1->SkinTone1->trigger();
  if (colour) Form1->FullColour1->trigger();
  QString written;
  QAction* command = nullptr;
  QString filter;
  if (info.format == conversion::Format::kPrg) {
    command = Form1->SaveC64Executable1;
    written = folder.filePath("window.prg");
  } else if (info.format == conversion::Format::kMci) {
    command = Form1->Save1;
    written = folder.filePath("window.mci");
  } else {
    for (const ExportFormatInfo& exported : kExportFormats)
      if (exported.written == info.format) {
        filter = QLatin1String(exported.filter);
        written = folder.filePath("window") + QLatin1String(exported.extension);
      }
    QVERIFY2(!filter.isEmpty(), "Export offers no filter for the format");
    command = Form1->Export1;
  }
  {
    ModalScript script({[&](QWidget* window) {
      if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && !filter.isEmpty())
        dialog->selectNameFilter(filter);
      ChooseFile(written)(window);
    }});
    command->trigger();
    QUELLMOOR_VERIFY_SCRIPT(script, 1);
  }
  QVERIFY2(ReadWholeFile(written) == fromConverter,
           "the window's file differs from the converter's");
}

}  // namespace
}  // namespace quellmoor::app

QTEST_MAIN(quellmoor::app::AllShellsTest)
#include "all_shells_test.moc"
