#pragma once
// The converter's own error for one INPUT.

#include <stdexcept>

namespace quellmoor::cli {

// An INPUT that could not be converted or written, for a reason the core libraries do not report
// themselves (a PNG or JPEG the decoder refuses, an output that would replace its input, standard
// output that cannot be written). what() is the message the user sees after the INPUT's name.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quellmoor::cli
