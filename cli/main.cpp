#include "c64/SafeFile.h"
#include "cli/Cli.h"

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

// The signal that asked the run to stop, and how many stop signals came. Lock-free atomics may
// be set from a signal handler.
std::atomic<int> interrupted{0};
std::atomic<int> stopSignals{0};
std::atomic<bool> stopReading{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void EndBy(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  std::raise(signal);
}

// The first stop signal asks the run to stop: the pictures being read stop between rows, and the
// run ends after removing its temporary files. A second one ends the program at once, after
// removing them here.
extern "C" void Interrupt(int signal) {
  int none = 0;
  interrupted.compare_exchange_strong(none, signal);
  stopReading.store(true);
  if (stopSignals.fetch_add(1) == 0) return;
  quellmoor::c64::RemoveTemporaryFilesNow();
  EndBy(signal);  // delivered when this handler returns
}

// Ctrl-C, kill, a closed terminal and a reader of standard output that went away (SIGPIPE) let
// the run remove its temporary files before the program ends; a signal the caller set to be
// ignored (nohup) stays ignored, and writing to a closed pipe then fails with a message.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = Interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(signal, &action, nullptr);
  }
}

// Whether the locale's characters are UTF-8, by the variables that choose it (the first set of
// LC_ALL, LC_CTYPE and LANG), without setting the locale: the program's own text handling stays
// that of the C locale.
bool LocaleIsUtf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string lower;
    for (const char* c = value; *c != '\0'; ++c)
      if (*c != '-') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return lower.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  quellmoor::cli::Console console;
  console.errIsTerminal = isatty(STDERR_FILENO) == 1;
  console.utf8 = LocaleIsUtf8();
  winsize size{};
  if (console.errIsTerminal && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    console.columns = size.ws_col;
  CatchStopSignals();
  console.interrupted = &interrupted;
  console.stopReading = &stopReading;
  const int status = quellmoor::cli::Run(args, console);
  // Then end as the signal would have ended the program, for the caller to see.
  if (const int signal = interrupted.load(); signal != 0) EndBy(signal);
  return status;
}
