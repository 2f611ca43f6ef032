#include "cli/Cli.h"

#include <atomic>
#include <csignal>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

// The signal that asked the run to stop. A lock-free atomic may be set from a signal handler.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void Interrupt(int signal) { interrupted.store(signal); }

// Ctrl-C, kill and a closed terminal let the run remove its temporary files before the program
// ends; a signal the caller set to be ignored (nohup) stays ignored.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = Interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(signal, &action, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  quellmoor::cli::Console console;
  console.errIsTerminal = isatty(STDERR_FILENO) == 1;
  winsize size{};
  if (console.errIsTerminal && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    console.columns = size.ws_col;
  CatchStopSignals();
  console.interrupted = &interrupted;
  const int status = quellmoor::cli::Run(args, console);
  // Then end as the signal would have ended the program, for the caller to see.
  if (const int signal = interrupted.load(); signal != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return status;
}
