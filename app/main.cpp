#include "StartUp.h"

#include <QApplication>
#include <QStringList>

// quellmoor [FILE]: FILE, when given, is opened at start.
int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  return quellmoor::app::RunQuellmoor(quellmoor::app::StoredBanner(),
                                      QApplication::arguments().value(1));
}
