// Start-up, the message loop and its end, as the program runs them.

#include "app/StartUp.h"

#include "AppTestSupport.h"

#include "app/AboutForm.h"
#include "app/ErrorBox.h"
#include "app/MainForm.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace quellmoor::app {
namespace {

using testing::ModalScript;

class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { testing::QuietOffscreenWarnings(); }
  void quitEndsTheLoop();
  void closingTheMainWindowEndsTheLoop();
  void quitAfterAConversionAsksNothing();
  void startUpFailureShowsTheErrorBoxAndEndsWithZero();
};

void StartUpTest::quitEndsTheLoop() {
  bool shown = false;
  bool aboutHidden = false;
  QTimer::singleShot(0, [&] {
    shown = Form1 != nullptr && Form1->isVisible();
    aboutHidden = Form2 != nullptr && Form2->isHidden();
    Form1->Quit1->trigger();
  });
  QCOMPARE(RunQuellmoor(), 0);
  QVERIFY(shown);
  QVERIFY(aboutHidden);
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
    Form1->Open1->trigger();
    converted = Form1->Buffers().imageLoaded == 1;
    Form1->Quit1->trigger();
  });
  QCOMPARE(RunQuellmoor(), 0);
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  QVERIFY(converted);
}

void StartUpTest::startUpFailureShowsTheErrorBoxAndEndsWithZero() {
  testing::ErrorBoxSeen seen;
  ModalScript script({testing::ReadErrorBox(seen)});
  QCOMPARE(RunQuellmoor(QByteArray("no JPEG")), 0);
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  QVERIFY2(seen.text.startsWith("The banner picture cannot be decoded: "), qPrintable(seen.text));
  QVERIFY(seen.text.endsWith('.'));
  QCOMPARE(seen.title, ApplicationTitle());
  QCOMPARE(seen.icon, QMessageBox::Critical);
  QVERIFY(Form1 == nullptr && Form2 == nullptr);
}

}  // namespace
}  // namespace quellmoor::app

QTEST_MAIN(quellmoor::app::StartUpTest)
#include "startup_test.moc"
