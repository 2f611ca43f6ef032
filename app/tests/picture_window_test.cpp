// The window's picture tools: any picture in (Open, drop, the command line), the Adjust Picture
// window, the C64-colour view, and the file dialogs' completion list.

#include "AppTestSupport.h"

#include "app/AboutForm.h"
#include "app/ErrorBox.h"
#include "app/MainForm.h"
#include "app/StartUp.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace quellmoor::app {
namespace {

using testing::ModalScript;

class PictureWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void completionListClosesWithTheDialog();

 private:
  TForm1& Form() { return *Form1; }
  QString Fixture(const QString& name) const { return fixtures_.filePath(name); }

  QTemporaryDir fixtures_;
  std::unique_ptr<Windows> windows_;
};

void PictureWindowTest::initTestCase() {
  testing::QuietOffscreenWarnings();
  QVERIFY(fixtures_.isValid());
  testing::WriteBmp24(Fixture("exact.bmp"), testing::PatternPicture(320, 200, 1));
  testing::WriteBmp24(Fixture("exact2.bmp"), testing::PatternPicture(320, 200, 2));
}

void PictureWindowTest::init() {
  windows_ = std::make_unique<Windows>();
  Form1->show();
  Form1->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void PictureWindowTest::cleanup() { windows_.reset(); }

void PictureWindowTest::completionListClosesWithTheDialog() {
  // A person types a path, the completion list comes up over the main window, Return confirms.
  bool listShown = false;
  ModalScript script({[&](QWidget* window) {
    auto* dialog = qobject_cast<QFileDialog*>(window);
    auto* box = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (box == nullptr) return;
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    box->setFocus(Qt::OtherFocusReason);
    box->clear();
    QTest::keyClicks(box, Fixture("exa"));
    QTRY_VERIFY(box->completer() != nullptr && box->completer()->popup()->isVisible());
    listShown = true;
    QTest::keyClicks(box, "ct.bmp");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  }});
  Form().Open1->trigger();
  QUELLMOOR_VERIFY_SCRIPT(script, 1);
  QVERIFY(listShown);
  QCOMPARE(Form().Buffers().imageLoaded, 1);

  // The first click after the Open reaches the radio button, through the window system.
  QVERIFY(QApplication::activePopupWidget() == nullptr);
  QWindow* window = Form().windowHandle();
  const QPoint at = Form().RadioButton1->mapTo(&Form(), QPoint(8, 8));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
  QTRY_VERIFY(Form().RadioButton1->isChecked());
}

}  // namespace
}  // namespace quellmoor::app

QTEST_MAIN(quellmoor::app::PictureWindowTest)
#include "picture_window_test.moc"
