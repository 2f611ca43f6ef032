#pragma once
// One picture through the core libraries, with the very calls the window makes, so that the
// converter's files equal the window's byte for byte.

#include "bitmap/Bitmap.h"
#include "c64/Drazlace.h"
#include "c64/Mci.h"
#include "c64/ProgramFile.h"
#include "c64/TruePaint.h"
#include "cli/Options.h"
#include "imaging/Conversion.h"
#include "imaging/Palette.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quellmoor::cli {

// Holds the working buffers of one conversion (grey plane, preview fields, MCI image, program
// file) and reuses them for the next picture, as the window does.
class Converter {
 public:
  Converter();

  // Cuts or extends `picture` to 320 x 200 (bitmap::Fit: top-left, white fill), then
  // imaging::Convert with `dither` and c64::EncodeMci.
  void Convert(bitmap::Bitmap picture, imaging::DitherMethod dither);

  // imaging::Convert of `picture` with `adjustments` (framing, grey rule, tone), then
  // c64::EncodeMci. `picture` is what the picture reader kept for the framing
  // (picture::Picture::For). A default `adjustments` gives the bytes of the call above.
  void Convert(const bitmap::Bitmap& picture, imaging::DitherMethod dither,
               const imaging::Adjustments& adjustments);

  // The file for the last conversion: the 16,384-byte MCI image, or the 16,641-byte program file
  // built from the initial viewer block with colour scheme `scheme` (an index into
  // c64::kColourSchemes; the scheme matters for prg, drazlace and truepaint), or the Drazlace
  // file (packed when `pack`) or the True Paint file in the scheme's colours. For d64, the
  // program file: the disk is made of several (c64::BuildDiskImage). Valid until the next call on
  // this object.
  std::span<const std::uint8_t> Output(OutputFormat format, std::size_t scheme, bool pack = false);

  // The simulated preview of the last conversion: 320 x 200 grey pixels.
  const bitmap::Bitmap& Preview() const { return buffers_->fields.even; }

  // What a PAL screen shows of the last conversion in colour scheme `scheme` and `palette`
  // (imaging::RenderColourPreview), enlarged `scale` times (1 or more).
  bitmap::Bitmap ColourPreview(std::size_t scheme, imaging::PaletteId palette, int scale);

 private:
  struct Buffers {
    imaging::GreyPlane plane{};
    imaging::PreviewFields fields;
    c64::MciImage mci{};
    c64::ExecutableImage executable{};
    c64::DrazlaceFile drazlace{};
    c64::TruePaintFile truePaint{};
    std::vector<std::uint8_t> packed;
    bitmap::Bitmap colourPreview{imaging::kPictureWidth, imaging::kPictureHeight};
  };
  std::unique_ptr<Buffers> buffers_;
};

}  // namespace quellmoor::cli
