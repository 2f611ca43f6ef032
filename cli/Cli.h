#pragma once
// The whole quellmoor-convert program, apart from reading the real process's streams.

#include <atomic>
#include <cstdio>
#include <span>
#include <string_view>

namespace quellmoor::cli {

struct Console {
  std::FILE* out = stdout;     // help, version, and the bytes of "-o -" / "--preview -"
  std::FILE* err = stderr;     // error lines and the progress line
  bool errIsTerminal = false;  // a progress line is shown only on a terminal
  int columns = 80;            // the terminal's width; the progress line is cut to fit
  bool utf8 = false;           // the locale's characters are UTF-8: "→" in the lines, else "->"
  // Set to a signal's number (from a signal handler) to stop the run; read while it runs.
  const std::atomic<int>* interrupted = nullptr;
  // Set with it, to stop the pictures being read (picture::ReadOptions::stop) between rows.
  const std::atomic<bool>* stopReading = nullptr;
};

// Runs the converter on the arguments after the program name. Every INPUT is converted even when
// an earlier one failed; each failure is one line on console.err,
// "quellmoor-convert: <input>: <message>", in the INPUTs' order. Unless -q, each file put in
// place is a line there too, "<input> → <file> (<what it is>, <size> bytes)" (with "->" where
// the locale is not UTF-8), and a run of several INPUTs ends with a line of how many converted
// and the time taken. Several INPUTs are converted at
// a time (-j) and their files saved together with one flush (c64::SaveBatch), a few hundred at a
// time; the error lines of those INPUTs follow that flush. Returns the exit status: 0 when every
// INPUT was converted (or for --help and --version), 1 when any failed, 2 for a usage error.
// An INPUT's files are written together or not at all (standard output last); no output may
// replace an INPUT of the run or a file written earlier in the run, compared by the file they
// land in. When console.interrupted becomes non-zero no further INPUT is started, the run stops
// at the next INPUT, removes the temporary files of the files not yet in place (those in place
// stay, whole) and returns 128 + the signal's number (printing no failure line for SIGPIPE).
int Run(std::span<const std::string_view> args, const Console& console);

}  // namespace quellmoor::cli
