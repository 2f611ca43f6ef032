/*
 * Turns the argument list into a CommandLine that tells the caller what to do, without printing,
 * exiting or opening the file itself. Checks run in a fixed order: a parse error first, then help,
 * then version, then the number of files.
 */
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace quellmoor::app {

namespace {

// Written here rather than by QCommandLineParser::helpText(), which names the program by the path
// it was started with and lists Qt's options.
QString HelpText() {
  return QStringLiteral(
      "Usage: quellmoor [FILE]\n"
      "Turns a picture into a Commodore 64 multicolor interlace image, in a window.\n"
      "FILE, when given, is opened at start: a BMP, PNG, JPEG, GIF or WebP picture.\n"
      "\n"
      "  -h, --help     show this help and exit\n"
      "  -V, --version  show the version and exit\n"
      "\n"
      "Qt's own options (-platform, -style, ...) are taken too.\n"
      "The same conversion from the command line, for scripts and batches: quellmoor-convert.\n");
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // Makes Qt read -platform as one option named platform rather than as a row of single letters;
  // -help then works like --help.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("show this help and exit"));
  const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                   QStringLiteral("show the version and exit"));
  parser.addOption(help);
  parser.addOption(version);
  // Only describes the argument to Qt; the parser accepts any number of files, so the count is
  // checked below.
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the picture to open"),
                               QStringLiteral("[FILE]"));

  CommandLine line;
  // parse() reports a failure and returns, whereas process() would print and end the program.
  if (!parser.parse(arguments)) {
    line.action = CommandLine::Action::kError;
    line.text = parser.errorText();
    // Tells an unknown option from misuse of a known one: --help=x fails too, but leaves this
    // false.
    line.unknownOption = !parser.unknownOptionNames().isEmpty();
    return line;
  }
  // Help wins over version, and both win over surplus files, but an unknown option beside --help
  // has already ended in kError.
  if (parser.isSet(help)) {
    line.action = CommandLine::Action::kHelp;
    line.text = HelpText();
    return line;
  }
  if (parser.isSet(version)) {
    line.action = CommandLine::Action::kVersion;
    line.text = QStringLiteral("quellmoor " QUELLMOOR_VERSION "\n");
    return line;
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    line.action = CommandLine::Action::kError;
    line.text = QStringLiteral("one FILE at most: '%1' is one too many").arg(files.at(1));
    return line;
  }
  // value(0) gives an empty string when there is no file, and the action stays kRun.
  line.file = files.value(0);
  return line;
}

}  // namespace quellmoor::app
