// Start-up, the message loop and its end, as the program runs them.

#include "app/StartUp.h"

#include "AppTestSupport.h"

#include "app/AboutForm.h"
#include "app/CommandLine.h"
#include "app/ErrorBox.h"
#include "app/MainForm.h"

#include <QAction>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace quellmoor::app {
namespace {

using testing::ModalScript;

// Checks how the program starts, runs its message loop and ends, partly by calling RunQuellmoor()
// inside the test process and partly by launching the built executable. The in-process tests queue
// a zero-length timer or a dialog script first, because RunQuellmoor() blocks until the program is
// over. The callbacks act on the global Form1 and leave their findings in locals, which are
// checked after the return. Command lines are tested first as the value ParseCommandLine()
// returns, then as the output and exit status of a real child process.
class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { testing::QuietOffscreenWarnings(); }
  void quitEndsTheLoop();
  void closingTheMainWindowEndsTheLoop();
  void quitAfterAConversionAsksNothing();
  void startUpFailureShowsTheErrorBoxAndEndsWithZero();
  void commandLine_data();
  void commandLine();
  void programAnswersOnTheTerminal_data();
  void programAnswersOnTheTerminal();
};

void StartUpTest::quitEndsTheLoop() {
  bool shown = false;
  bool aboutHidden = false;
  // Queued now, run once the loop turns, when both windows must exist. The findings are kept for
  // later because a failing QVERIFY in here would leave just the lambda, skip the Quit and let the
  // loop run on.
  QTimer::singleShot(0, [&] {
    shown = Form1 != nullptr && Form1->isVisible();
    aboutHidden = Form2 != nullptr && Form2->isHidden();
    Form1->Quit1->trigger();
  });
  QCOMPARE(RunQuellmoor(), 0);
  QVERIFY(shown);
  QVERIFY(aboutHidden);
  // The globals must be null again, since later tests call RunQuellmoor() in this same process.
  QVERIFY(Form1 == nullptr && Form2 == nullptr);
}

void StartUpTest::closingTheMainWindowEndsTheLoop() {
  QTimer::singleShot(0, [] { Form1->close(); });
  QCOMPARE(RunQuellmoor(), 0);
  QVERIFY(Form1 == nullptr);
}

void StartUpTest::quitAfterAConversionAsksNothing() {
  QTemporaryDir folder;
  const QString picture = folder.filePath("picture.bmp");
  testing::WriteBmp24(picture, testing::PatternPicture(320, 200));
  ModalScript script({testing::ChooseFile(picture)});
  bool converted = false;
  QTimer::singleShot(0, [&] {
    // trigger() returns after the file dialog has been answered by the script and the picture
    // loaded, so the next line can read the buffers at once.
    Form1->Open1->trigger();
    converted = Form1->Buffers().imageLoaded == 1;
    Form1->Quit1->trigger();
  });
  QCOMPARE(RunQuellmoor(), 0);
  // The script holds one answer, for the file dialog, and one is the count expected: quitting with
  // a converted picture brings up no further box.
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  QVERIFY(converted);
}

void StartUpTest::startUpFailureShowsTheErrorBoxAndEndsWithZero() {
  testing::ErrorBoxSeen seen;
  ModalScript script({testing::ReadErrorBox(seen)});
  // The bytes passed in take the place of the banner and cannot be decoded. The result is 0 even
  // so; the error box alone tells of the failure.
  QCOMPARE(RunQuellmoor(QByteArray("no JPEG")), 0);
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  QVERIFY2(seen.text.startsWith("The banner picture cannot be decoded: "), qPrintable(seen.text));
  QVERIFY(seen.text.endsWith('.'));
  QCOMPARE(seen.title, ApplicationTitle());
  QCOMPARE(seen.icon, QMessageBox::Critical);
  QVERIFY(Form1 == nullptr && Form2 == nullptr);
}

using Action = CommandLine::Action;

// An empty textStart demands an empty text; otherwise the text must begin with it, so the help
// rows fix the usage line and leave the rest free.
void StartUpTest::commandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<Action>("action");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("textStart");

  const QString help = "Usage: quellmoor [FILE]\n";
  const QString version = "quellmoor " QUELLMOOR_VERSION "\n";
  QTest::newRow("nothing") << QStringList{} << Action::kRun << ""
                           << "";
  QTest::newRow("a file") << QStringList{"a.png"} << Action::kRun << "a.png"
                          << "";
  QTest::newRow("--help") << QStringList{"--help"} << Action::kHelp << "" << help;
  QTest::newRow("-h") << QStringList{"-h"} << Action::kHelp << "" << help;
  QTest::newRow("--help before a file")
      << QStringList{"--help", "a.png"} << Action::kHelp << "" << help;
  QTest::newRow("--version") << QStringList{"--version"} << Action::kVersion << "" << version;
  QTest::newRow("-V") << QStringList{"-V"} << Action::kVersion << "" << version;
  QTest::newRow("a file named like an option, after --")
      << QStringList{"--", "--help"} << Action::kRun << "--help"
      << "";
  QTest::newRow("two files") << QStringList{"a.png", "b.png"} << Action::kError << ""
                             << "one FILE at most: 'b.png' is one too many";
  // The first surplus file is the one named, so a third changes nothing in the message.
  QTest::newRow("three files") << QStringList{"a.png", "b.png", "c.png"} << Action::kError << ""
                               << "one FILE at most: 'b.png' is one too many";
  QTest::newRow("unknown option") << QStringList{"--frobnicate"} << Action::kError << ""
                                  << "Unknown option 'frobnicate'.";
  // Just the opening words are compared, which leaves open how the message names the option.
  QTest::newRow("a Qt option QApplication did not take")
      << QStringList{"-platform", "x", "a.png"} << Action::kError << ""
      << "Unknown option";
}

void StartUpTest::commandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(Action, action);
  QFETCH(QString, file);
  QFETCH(QString, textStart);
  // The rows leave out the program's own name, which comes first in a real argument list; without
  // it "a.png" would stand in its place.
  arguments.prepend("/usr/bin/quellmoor");
  const CommandLine line = ParseCommandLine(arguments);
  QCOMPARE(line.action, action);
  QCOMPARE(line.file, file);
  QVERIFY2(textStart.isEmpty() ? line.text.isEmpty() : line.text.startsWith(textStart),
           qPrintable(line.text));
  // Separates the two kinds of kError: true for '--frobnicate', false for two files. The caller
  // needs it to know which errors must wait for QApplication.
  QCOMPARE(line.unknownOption, textStart.startsWith("Unknown option"));
}

// The program itself, with no display to reach: --help, --version and a wrong command line must
// answer before the window system is touched, or it would abort here. An option the program does
// not know may be Qt's, so it is refused once QApplication has taken Qt's out (here on the
// offscreen platform, which needs no display).
void StartUpTest::programAnswersOnTheTerminal_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("out");
  QTest::addColumn<QString>("err");
  QTest::addColumn<QString>("platform");

  QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: quellmoor [FILE]\n"
                          << ""
                          << "xcb";
  QTest::newRow("--version") << QStringList{"--version"} << 0 << "quellmoor " QUELLMOOR_VERSION "\n"
                             << ""
                             << "xcb";
  QTest::newRow("two files") << QStringList{"a.png", "b.png"} << 2 << ""
                             << "quellmoor: one FILE at most: 'b.png' is one too many\n"
                                "Try 'quellmoor --help' for more information.\n"
                             << "xcb";
  // The -platform option overrides QT_QPA_PLATFORM, so QApplication comes up offscreen although
  // the environment says xcb, takes its two arguments out and leaves --version to be answered.
  QTest::newRow("a Qt option and --version") << QStringList{"-platform", "offscreen", "--version"}
                                             << 0 << "quellmoor " QUELLMOOR_VERSION "\n"
                                             << ""
                                             << "xcb";
  QTest::newRow("an unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                     << "quellmoor: Unknown option 'frobnicate'.\n"
                                        "Try 'quellmoor --help' for more information.\n"
                                     << "offscreen";
}

void StartUpTest::programAnswersOnTheTerminal() {
  QFETCH(QStringList, arguments);
  QFETCH(int, status);
  QFETCH(QString, out);
  QFETCH(QString, err);
  QFETCH(QString, platform);
  QTemporaryDir runtime;  // for Qt's run-time files, so that it warns of none
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // With both variables gone, the xcb platform has nothing to connect to, and a QApplication
  // created too early ends the child abnormally.
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.insert("QT_QPA_PLATFORM", platform);
  environment.insert("XDG_RUNTIME_DIR", runtime.path());
  program.setProcessEnvironment(environment);
  program.start(QUELLMOOR_EXE, arguments);
  QVERIFY(program.waitForFinished(60000));
  // Checked before the exit code, which means nothing after a crash.
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  const QString printed = QString::fromLocal8Bit(program.readAllStandardOutput());
  // The error output must match to the letter, so a stray Qt warning fails the row too. It comes
  // before the status because its text explains a wrong one.
  QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), err);
  QCOMPARE(program.exitCode(), status);
  if (out.startsWith("Usage"))
    QVERIFY2(printed.startsWith(out), qPrintable(printed));
  else
    QCOMPARE(printed, out);
}

}  // namespace
}  // namespace quellmoor::app

// Stands outside the namespaces because it defines the global main(). The moc file is included
// below it since the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(quellmoor::app::StartUpTest)
#include "startup_test.moc"
