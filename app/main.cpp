#include "StartUp.h"

#include <QApplication>
#include <QStringList>

// quellmoor [FILE]: FILE, when given, is opened at start.
int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Lets the desktop match the window to its entry and icon (Wayland's app id).
  QGuiApplication::setDesktopFileName(QStringLiteral(QUELLMOOR_APP_ID));
  return quellmoor::app::RunQuellmoor(quellmoor::app::StoredBanner(),
                                      QApplication::arguments().value(1));
}
