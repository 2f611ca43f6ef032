#pragma once
// The whole quellmoor-convert program, apart from reading the real process's streams.

#include <cstdio>
#include <span>
#include <string_view>

namespace quellmoor::cli {

struct Console {
  std::FILE* out = stdout;     // help, version, and the bytes of "-o -" / "--preview -"
  std::FILE* err = stderr;     // error lines and the progress line
  bool errIsTerminal = false;  // a progress line is shown only on a terminal
  int columns = 80;            // the terminal's width; the progress line is cut to fit
};

// Runs the converter on the arguments after the program name. Every INPUT is converted even when
// an earlier one failed; each failure is one line on console.err,
// "quellmoor-convert: <input>: <message>". Returns the exit status: 0 when every INPUT was
// converted (or for --help and --version), 1 when any failed, 2 for a usage error.
int Run(std::span<const std::string_view> args, const Console& console);

}  // namespace quellmoor::cli
