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

#include <filesystem>
#include <string>
#include <utility>

#include "c64/C64Picture.h"
#include "conversion/Formats.h"
#include "conversion/Moves.h"
#include "web/Api.h"

namespace quellmoor::app {
namespace {

using testing::ChooseFile;
using testing::ErrorBoxSeen;
using testing::ModalScript;
using testing::ReadWholeFile;

class AllShellsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { testing::QuietOffscreenWarnings(); }
  void everyFormatIsTheSameFromEveryShell_data();
  void everyFormatIsTheSameFromEveryShell();
  void aC64PictureMovesTheSameFromEveryShell_data();
  void aC64PictureMovesTheSameFromEveryShell();
  void everyShellTellsTheTiesApartAlike_data();
  void everyShellTellsTheTiesApartAlike();
};

// The index of `name` in the page's table `table` (web/Api.h), or -1.
int PageIndex(int table, const std::string& name) {
  for (int i = 0; i < qm_count(table); ++i)
    if (qm_name(table, i) == name) return i;
  return -1;
}

// The window's command that writes `info`'s format, the file it is to write (named `stem` for
// an Export) and the save dialog's filter to choose (none for the two classic saves).
struct WindowSave {
  QAction* command = nullptr;
  QString written;
  QString filter;
};

WindowSave WindowSaveOf(const conversion::FormatInfo& info, const QTemporaryDir& folder,
                        const QString& stem) {
  if (info.format == conversion::Format::kPrg)
    return {Form1->SaveC64Executable1, folder.filePath("window.prg"), {}};
  if (info.format == conversion::Format::kMci)
    return {Form1->Save1, folder.filePath("window.mci"), {}};
  WindowSave save{Form1->Export1, {}, {}};
  for (const ExportFormatInfo& exported : kExportFormats)
    if (exported.written == info.format) {
      save.filter = QLatin1String(exported.filter);
      save.written = folder.filePath(stem) + QLatin1String(exported.extension);
    }
  return save;
}

// Runs `save`'s command, answering its dialog with its filter and file.
void RunWindowSave(const WindowSave& save) {
  ModalScript script({[&](QWidget* window) {
    if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && !save.filter.isEmpty())
      dialog->selectNameFilter(save.filter);
    ChooseFile(save.written)(window);
  }});
  save.command->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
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
  const WindowSave save = WindowSaveOf(info, folder, "window");
  QVERIFY2(!save.written.isEmpty(), "Export offers no filter for the format");
  RunWindowSave(save);
  if (QTest::currentTestFailed()) return;
  QVERIFY2(ReadWholeFile(save.written) == fromConverter,
           "the window's file differs from the converter's");
}

// The converter's file of `input` as format `name`, with no other option.
QByteArray Converted(const QString& input, const QString& name, const QString& output) {
  QProcess converter;
  converter.start(QStringLiteral(QUELLMOOR_CONVERT_EXE), {"-f", name, "-o", output, input});
  if (!converter.waitForFinished(60000) || converter.exitStatus() != QProcess::NormalExit ||
      converter.exitCode() != 0) {
    qWarning("%s", converter.readAllStandardError().constData());
    return {};
  }
  return ReadWholeFile(output);
}

void AllShellsTest::aC64PictureMovesTheSameFromEveryShell_data() {
  QTest::addColumn<QString>("source");  // the converter's -f for the file opened
  QTest::addColumn<bool>("colour");     // the source made in colour
  QTest::addColumn<int>("format");      // index into conversion::kFormats
  for (const auto& [source, colour] :
       {std::pair{"koala", true}, std::pair{"truepaint", true}, std::pair{"prg", false}})
    for (const conversion::FormatInfo& info : conversion::kFormats) {
      if (info.screen) continue;  // the window's PNG is the colour view's (cli_cross_test)
      if (std::string(source) == "prg" && !conversion::HoldsGrey(info)) continue;
      QTest::addRow("%s to %s", source, std::string(info.name).c_str())
          << QString::fromLatin1(source) << colour << int(info.format);
    }
}

void AllShellsTest::aC64PictureMovesTheSameFromEveryShell() {
  QFETCH(QString, source);
  QFETCH(bool, colour);
  QFETCH(int, format);
  const conversion::FormatInfo& info = conversion::kFormats[std::size_t(format)];
  const QString name = QString::fromLatin1(info.name.data(), qsizetype(info.name.size()));
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString picture = folder.filePath("picture.bmp");
  testing::WriteBmp24(picture, testing::PatternPicture(320, 200, 12));
  const QString extension =
      source == "koala" ? ".kla" : source == "truepaint" ? ".tp.mci" : ".prg";
  const QString input = folder.filePath("scene") + extension;
  {
    QProcess maker;
    QStringList arguments{"-f", source, "-o", input, picture};
    if (colour) arguments << "-s" << "colour";
    maker.start(QStringLiteral(QUELLMOOR_CONVERT_EXE), arguments);
    QVERIFY(maker.waitForFinished(60000));
    QCOMPARE(maker.exitCode(), 0);
  }
  const QByteArray fromConverter = Converted(input, name, folder.filePath("converter.out"));
  QVERIFY(!fromConverter.isEmpty());

  // The page, at its settings for the converter's defaults.
  {
    const QByteArray bytes = ReadWholeFile(input);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::string fileName = input.toStdString();
    QCOMPARE(qm_is_c64(data, int(bytes.size()), fileName.c_str()), 1);
    QCOMPARE(qm_set_c64(data, int(bytes.size()), fileName.c_str()), 0);
    QCOMPARE(qm_convert(qm_default(0), 0, 0, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0, qm_default(9)), 0);
    int pageFormat = -1;
    for (int i = 0; i < qm_count(3); ++i)
      if (qm_format_option(i) == "-f " + std::string(info.name)) pageFormat = i;
    QVERIFY(pageFormat >= 0);
    // The disk's program is named after the file, as the converter names it after its INPUT.
    const std::string stem = std::filesystem::path(fileName).stem().string();
    const std::uint8_t* page = qm_output(pageFormat, stem.c_str());
    QVERIFY2(page != nullptr, qm_error());
    QByteArray expected = fromConverter;
    // The converter names the disk's program after its INPUT.
    if (info.disk) expected = Converted(input, name, folder.filePath("scene.d64"));
    QVERIFY2(QByteArray(reinterpret_cast<const char*>(page), qm_output_size()) == expected,
             "the page's file differs from the converter's");
  }

  Windows windows;
  Form1->show();
  Form1->OpenFile(input);
  QCOMPARE(Form1->Buffers().imageLoaded, 1);
  const QByteArray bytes = ReadWholeFile(input);
  const auto file = c64::ReadC64Picture(
      {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())},
      input.toStdString());
  QCOMPARE(Form1->StatusText(0), QString::fromStdString(file->description));
  QVERIFY(!Form1->AdjustPicture1->isEnabled());
  WindowSave save = WindowSaveOf(info, folder, "scene");
  if (info.disk) save.written = folder.filePath("scene.d64");
  QVERIFY(!save.written.isEmpty());
  // The converter names the disk's program after its INPUT, the window after the file opened.
  QByteArray expected = fromConverter;
  if (info.disk) {
    QFile::remove(save.written);
    expected = Converted(input, name, save.written);
  }
  QFile::remove(save.written);
  RunWindowSave(save);
  if (QTest::currentTestFailed()) return;
  QVERIFY2(ReadWholeFile(save.written) == expected, "the window's file differs from the converter's");
}

// The converter's file of `picture` (a BMP) with `arguments`.
QByteArray Made(const QTemporaryDir& folder, const QString& picture, QStringList arguments) {
  const QString output = folder.filePath("made");
  QFile::remove(output);
  QProcess maker;
  maker.start(QStringLiteral(QUELLMOOR_CONVERT_EXE), arguments << "-o" << output << picture);
  if (!maker.waitForFinished(60000) || maker.exitCode() != 0) return {};
  return ReadWholeFile(output);
}

QByteArray Poked(QByteArray bytes, qsizetype at, const QByteArray& letters) {
  bytes.replace(at, letters.size(), letters);
  return bytes;
}

// The inputs whose kind only the rule settles: bytes that two formats could claim, bytes of one
// format under another's name, and a disk of locked programs.
void AllShellsTest::everyShellTellsTheTiesApartAlike_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("c64");  // read as a C64 picture, else refused as the bitmap it begins as
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString picture = folder.filePath("picture.bmp");
  testing::WriteBmp24(picture, testing::PatternPicture(320, 200, 30));
  const QByteArray mci = Made(folder, picture, {"-d", "none", "-f", "mci"});
  const QByteArray koala = Made(folder, picture, {"-f", "koala"});
  QByteArray disk = Made(folder, picture, {"-f", "d64"});
  QVERIFY(!mci.isEmpty() && !koala.isEmpty() && !disk.isEmpty());
  // The directory's first entry (track 18, sector 1: offset 91,648) locked: $C2.
  disk[91'648 + 2] = char(0xC2);
  QTest::newRow("raw MCI beginning BM") << "scene.mci" << Poked(mci, 0, "BM") << true;
  QTest::newRow("raw MCI beginning \\x89PNG") << "scene.mci" << Poked(mci, 0, "\x89PNG") << true;
  QTest::newRow("the same bytes named .bmp") << "scene.bmp" << Poked(mci, 0, "BM") << false;
  QTest::newRow("Koala named .d64") << "scene.d64" << koala << true;
  QTest::newRow("disk beginning BM, its program locked")
      << "scene.d64" << Poked(disk, 0, "BM") << true;
}

void AllShellsTest::everyShellTellsTheTiesApartAlike() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(bool, c64);
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString input = folder.filePath(name);
  testing::WriteWholeFile(input, bytes);
  const std::string fileName = input.toStdString();
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());

  // The converter: a program of the picture itself, or the bitmap reader's refusal.
  QProcess converter;
  const QString output = folder.filePath("converter.prg");
  converter.start(QStringLiteral(QUELLMOOR_CONVERT_EXE), {"-f", "prg", "-o", output, input});
  QVERIFY(converter.waitForFinished(60000));
  QCOMPARE(converter.exitCode(), c64 ? 0 : 1);
  const QByteArray fromConverter = c64 ? ReadWholeFile(output) : QByteArray();

  // The page.
  QCOMPARE(qm_is_c64(data, int(bytes.size()), fileName.c_str()), c64 ? 1 : 0);
  Windows windows;
  Form1->show();
  if (!c64) {
    const QString said = QString::fromUtf8(converter.readAllStandardError());
    ErrorBoxSeen seen;
    ModalScript script({testing::ReadErrorBox(seen)});
    Form1->OpenFile(input);
    QTRY_COMPARE(script.StepsRun(), 1);
    // The window's box says what the converter's line says (as a sentence, with its full stop).
    QString text = seen.text;
    if (text.endsWith('.')) text.chop(1);
    QVERIFY2(said.endsWith(": " + text + "\n"), qPrintable(said + " / " + seen.text));
    QCOMPARE(Form1->Buffers().imageLoaded, 0);
    return;
  }
  QCOMPARE(qm_set_c64(data, int(bytes.size()), fileName.c_str()), 0);
  const std::string description = qm_description();
  QCOMPARE(qm_convert(qm_default(0), 0, 0, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0, qm_default(9)), 0);
  int pageFormat = -1;
  for (int i = 0; i < qm_count(3); ++i)
    if (qm_format_option(i) == std::string("-f prg")) pageFormat = i;
  QVERIFY(pageFormat >= 0);
  const std::uint8_t* page = qm_output(pageFormat, "scene");
  QVERIFY2(page != nullptr, qm_error());
  QVERIFY2(QByteArray(reinterpret_cast<const char*>(page), qm_output_size()) == fromConverter,
           "the page's program differs from the converter's");

  // The window, opened as a file named on its command line or dropped is.
  Form1->OpenFile(input);
  QCOMPARE(Form1->Buffers().imageLoaded, 1);
  QCOMPARE(Form1->StatusText(0), QString::fromStdString(description));
  const WindowSave save{Form1->SaveC64Executable1, folder.filePath("window.prg"), {}};
  RunWindowSave(save);
  if (QTest::currentTestFailed()) return;
  QVERIFY2(ReadWholeFile(save.written) == fromConverter,
           "the window's program differs from the converter's");
}

}  // namespace
}  // namespace quellmoor::app

QTEST_MAIN(quellmoor::app::AllShellsTest)
#include "all_shells_test.moc"
