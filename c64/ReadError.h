#pragma once
// The one error of the C64 file readers.

#include <stdexcept>

namespace quellmoor::c64 {

// A C64 file that cannot be read: damaged, cut short, longer than its format, or not of a format
// the readers know. what() is one line that names the format and the fault, ready to show after
// the file's name:
//   Koala picture: 10002 bytes, where it has 10003
//   packed Drazlace picture: the run at byte 4711 unpacks past the picture's 18240 bytes
// A reader that throws it has not written to its output.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quellmoor::c64
