#include "cli/Cli.h"

#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  quellmoor::cli::Console console;
  console.errIsTerminal = isatty(STDERR_FILENO) == 1;
  winsize size{};
  if (console.errIsTerminal && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    console.columns = size.ws_col;
  return quellmoor::cli::Run(args, console);
}
