// screenshot_scene PICTURE MODE READY: the window as the README's screenshots show it, for
// scripts/screenshots-window. Opens PICTURE framed by fill in Full Colour, then the C64 Screen at
// 3x in MODE (blend, frames or flicker), and once all is drawn creates the file READY; then it
// runs until it is ended.

#include "app/AdjustForm.h"
#include "app/MainForm.h"
#include "app/ScreenForm.h"
#include "app/StartUp.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  using namespace quellmoor::app;
  namespace imaging = quellmoor::imaging;
  if (argc != 4) {
    std::fprintf(stderr, "usage: screenshot_scene PICTURE blend|frames|flicker READY\n");
    return 2;
  }
  // The user's own settings are neither read nor changed.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QApplication app(argc, argv);
  Windows windows;
  TForm1& form = *Form1;
  form.show();
  form.OpenFile(QString::fromLocal8Bit(argv[1]));
  imaging::Adjustments fill = form.AdjustForm1->Values();
  fill.framing = imaging::Framing::kFill;
  form.AdjustForm1->SetValues(fill);
  emit form.AdjustForm1->Changed(fill);
  form.FullColour1->trigger();
  const QString mode = QString::fromLocal8Bit(argv[2]);
  form.ScreenForm1->SetMode(mode == QLatin1String("flicker")  ? ScreenMode::kFlickerMap
                            : mode == QLatin1String("frames") ? ScreenMode::kFrames
                                                              : ScreenMode::kBlend);
  form.ScreenForm1->SetZoom(3);
  form.C64Screen1->trigger();
  const QString ready = QString::fromLocal8Bit(argv[3]);
  QTimer::singleShot(1500, [ready] {
    QFile file(ready);
    file.open(QIODevice::WriteOnly);
  });
  return app.exec();
}
