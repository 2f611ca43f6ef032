#pragma once
// One picture through the core libraries, with the very calls the window makes, so that the
// converter's files equal the window's byte for byte.

#include "bitmap/Bitmap.h"
#include "c64/Mci.h"
#include "c64/ProgramFile.h"
#include "cli/Options.h"
#include "imaging/Conversion.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quellmoor::cli {

// Holds the working buffers of one conversion (grey plane, preview fields, MCI image, program
// file) and reuses them for the next picture, as the window does.
class Converter {
 public:
  Converter();

  // Cuts or extends `picture` to 320 x 200 (bitmap::Fit: top-left, white fill), then
  // imaging::Convert with `dither` and c64::EncodeMci.
  void Convert(bitmap::Bitmap picture, imaging::DitherMethod dither);

  // The file for the last conversion: the 16,384-byte MCI image, or the 16,641-byte program file
  // built from the initial viewer block with colour scheme `scheme` (an index into
  // c64::kColourSchemes; the scheme matters for prg only). Valid until the next call on this
  // object.
  std::span<const std::uint8_t> Output(OutputFormat format, std::size_t scheme);

  // The simulated preview of the last conversion: 320 x 200 grey pixels.
  const bitmap::Bitmap& Preview() const { return buffers_->fields.even; }

 private:
  struct Buffers {
    imaging::GreyPlane plane{};
    imaging::PreviewFields fields;
    c64::MciImage mci{};
    c64::ExecutableImage executable{};
  };
  std::unique_ptr<Buffers> buffers_;
};

}  // namespace quellmoor::cli
