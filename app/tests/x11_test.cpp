// The window on a real X server with no window manager (run-on-xvfb starts one): what the
// screen shows, read back from the X server, not what Qt believes it drew.
//
// The screen is read whole (QScreen::grabWindow of the root window). Screenshot tools that
// rebuild the screen window by window when windows use colormaps other than the root's (xwd,
// ImageMagick's import) show black where one of our windows lies wholly inside another: Qt gives
// every window a colormap of its own, and with no window manager none is installed. The screen
// itself is right then too.

#include "app/AdjustForm.h"
#include "app/MainForm.h"
#include "app/StartUp.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <memory>

namespace quellmoor::app {
namespace {

// The share of `shot`'s pixels that are black.
double BlackShare(const QImage& shot) {
  qint64 black = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) black += (shot.pixel(x, y) & 0xFFFFFF) == 0;
  return double(black) / (double(shot.width()) * shot.height());
}

class X11Test : public QObject {
  Q_OBJECT

 private slots:
  void adjustWindowShowsItsControlsWithoutAWindowManager();
};

void X11Test::adjustWindowShowsItsControlsWithoutAWindowManager() {
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
  Windows windows;
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  Form1->AdjustPicture1->trigger();
  AdjustForm* tool = Form1->AdjustForm1;
  QVERIFY(QTest::qWaitForWindowExposed(tool));
  QTest::qWait(500);  // let the X server take every drawing
  QScreen* screen = Form1->screen();
  const QImage shot = screen->grabWindow(0).toImage();
  if (const QByteArray keep = qgetenv("QUELLMOOR_SCREENSHOT"); !keep.isEmpty())
    shot.save(QString::fromLocal8Bit(keep));
  // The tool window's controls, as drawn on the screen: what the widget draws for itself.
  const QRect area = tool->geometry();
  QVERIFY2(screen->geometry().contains(area), "the tool window is off the screen");
  const QImage shown = shot.copy(area).convertToFormat(QImage::Format_RGB32);
  const QImage own = tool->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QCOMPARE(shown.size(), own.size());
  QVERIFY2(BlackShare(shown) < 0.2,
           qPrintable(QStringLiteral("%1 of the tool window is black").arg(BlackShare(shown))));
  qint64 same = 0;
  for (int y = 0; y < own.height(); ++y)
    for (int x = 0; x < own.width(); ++x) same += shown.pixel(x, y) == own.pixel(x, y);
  QVERIFY2(same >= qint64(own.width()) * own.height() * 9 / 10,
           qPrintable(QStringLiteral("only %1 of %2 pixels as the window draws them")
                          .arg(same)
                          .arg(qint64(own.width()) * own.height())));
}

}  // namespace
}  // namespace quellmoor::app

QTEST_MAIN(quellmoor::app::X11Test)
#include "x11_test.moc"
