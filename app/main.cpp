#include "CommandLine.h"
#include "StartUp.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

namespace {

using quellmoor::app::CommandLine;

// Prints what --help, --version or a wrong command line asks for; returns the exit status, or -1
// when the window is to run.
int Answer(const CommandLine& line) {
  switch (line.action) {
    case CommandLine::Action::kHelp:
    case CommandLine::Action::kVersion:
      std::fputs(qPrintable(line.text), stdout);
      return 0;
    case CommandLine::Action::kError:
      std::fprintf(stderr, "quellmoor: %s\nTry 'quellmoor --help' for more information.\n",
                   qPrintable(line.text));
      return quellmoor::app::kUsageErrorStatus;
    case CommandLine::Action::kRun:
      break;
  }
  return -1;
}

}  // namespace

// quellmoor [FILE]: FILE, when given, is opened at start.
int main(int argc, char* argv[]) {
  // Read first without the window system, so that --help, --version and a wrong command line
  // answer on a terminal even where no display is reachable. An option this program does not
  // know may be one of Qt's, which QApplication takes out: those are read again below.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (const CommandLine line = quellmoor::app::ParseCommandLine(arguments); !line.unknownOption) {
    if (const int status = Answer(line); status >= 0) return status;
  }

  QApplication application(argc, argv);
  const CommandLine line = quellmoor::app::ParseCommandLine(QApplication::arguments());
  if (const int status = Answer(line); status >= 0) return status;
  // Lets the desktop match the window to its entry and icon (Wayland's app id).
  QGuiApplication::setDesktopFileName(QStringLiteral(QUELLMOOR_APP_ID));
  return quellmoor::app::RunQuellmoor(quellmoor::app::StoredBanner(), line.file);
}
