#pragma once
// The window's command line: quellmoor [FILE], --help and --version.

#include <QString>
#include <QStringList>

namespace quellmoor::app {

// What the command line asks for. `text` is what to print: the help (kHelp), the version line
// (kVersion) or the message of a wrong command line (kError); `file` the picture to open at start
// (kRun; empty for none).
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  QString file;
  QString text;
  // For kError: the command line has options of its own that this program does not know. Before
  // QApplication has taken out Qt's options (-platform, -style, ...) these may be Qt's.
  bool unknownOption = false;
};

// Reads `arguments` (the program's name first, as QCoreApplication::arguments() gives them).
// One FILE at most: a second one is an error, since the window shows one picture and the desktop
// entry passes one file per window. "--" ends the options, for a file whose name starts with "-".
// Needs no application object.
CommandLine ParseCommandLine(const QStringList& arguments);

// The exit status for a wrong command line, as quellmoor-convert's.
inline constexpr int kUsageErrorStatus = 2;

}  // namespace quellmoor::app
