#pragma once
// One picture through the core libraries, with the very calls the window makes, so that the
// converter's files equal the window's byte for byte.

#include "bitmap/Bitmap.h"
#include "c64/ColourProgram.h"
#include "c64/Drazlace.h"
#include "c64/Koala.h"
#include "c64/Mci.h"
#include "c64/ProgramFile.h"
#include "c64/TruePaint.h"
#include "c64/Viewer.h"
#include "cli/Options.h"
#include "imaging/ColourConversion.h"
#include "imaging/ColourPicture.h"
#include "imaging/Conversion.h"
#include "imaging/Palette.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quellmoor::cli {

// Holds the working buffers of one conversion (grey plane, preview fields, MCI image, program
// file; the colour picture and its files) and reuses them for the next picture, as the window
// does.
class Converter {
 public:
  Converter();

  // Cuts or extends `picture` to 320 x 200 (bitmap::Fit: top-left, white fill), then
  // imaging::Convert with `dither` and c64::EncodeMci. The interlace dither works for the light
  // of colour scheme `scheme` (an index into c64::kColourSchemes); the others ignore it.
  void Convert(bitmap::Bitmap picture, imaging::DitherMethod dither,
               std::size_t scheme = c64::kGreyscale);

  // The light of the four plane levels under colour scheme `scheme` (imaging::DitherLight).
  static imaging::LevelLight SchemeLight(std::size_t scheme);

  // imaging::Convert of `picture` with `adjustments` (framing, grey rule, tone), then
  // c64::EncodeMci. `picture` is what the picture reader kept for the framing
  // (picture::Picture::For). A default `adjustments` gives the bytes of the call above. With the
  // interlace dither a copy of `picture` is kept, to convert it again for another scheme.
  void Convert(const bitmap::Bitmap& picture, imaging::DitherMethod dither,
               const imaging::Adjustments& adjustments, std::size_t scheme = c64::kGreyscale);

  // The file for the last conversion: the 16,384-byte MCI image, or the 16,641-byte program file
  // built from the initial viewer block with colour scheme `scheme` (an index into
  // c64::kColourSchemes; the scheme matters for prg, drazlace and truepaint), or the Drazlace
  // file (packed when `pack`) or the True Paint file in the scheme's colours. For d64, the
  // program file: the disk is made of several (c64::BuildDiskImage). With the interlace dither
  // the picture itself is made for the scheme, so a scheme other than the one converted for
  // converts the picture again (the previews follow), and mci depends on the scheme too. Valid
  // until the next call on this object. Koala holds colour only (ColourOutput): it throws
  // std::invalid_argument.
  std::span<const std::uint8_t> Output(OutputFormat format, std::size_t scheme, bool pack = false);

  // The simulated preview of the last conversion (or of the scheme Output or ColourPreview
  // converted for): 320 x 200 grey pixels.
  // Rendered when first asked for after a conversion: a batch that writes no preview makes none.
  const bitmap::Bitmap& Preview() const;

  // What a PAL screen shows of the last conversion in colour scheme `scheme` and `palette`
  // (imaging::RenderColourPreview), enlarged `scale` times (1 or more). Converts again for the
  // scheme, as Output does.
  bitmap::Bitmap ColourPreview(std::size_t scheme, imaging::PaletteId palette, int scale);

  // The colour conversion (-s colour) of `picture`, what the picture reader kept for the framing
  // (picture::Picture::For): imaging::PrepareColour with `adjustments` (framing and tone; the
  // grey rule plays no part), then imaging::ConvertColour with `settings`. Independent of the
  // grey conversion above: Output and the previews of one do not see the other.
  void ConvertColour(const bitmap::Bitmap& picture, const imaging::Adjustments& adjustments,
                     const imaging::ColourSettings& settings);

  // The colour layout that `format` can hold: kSingleFrame for koala, kSharedScreen for
  // drazlace, kScreenPerFrame for truepaint, prg and d64 (the colour program shows what True
  // Paint holds). Throws std::invalid_argument for mci, which holds no colours.
  static imaging::ColourLayout ColourLayoutFor(OutputFormat format);

  // The last colour conversion.
  const imaging::ColourPicture& Colour() const { return buffers_->colour; }

  // The file of the last colour conversion: the Koala, Drazlace (packed when `pack`) or True
  // Paint file, or the colour program file (c64::BuildColourProgram; for d64 the program a disk
  // is made of), by the c64 writers. Throws std::invalid_argument for mci. Valid until the next
  // call on this object.
  std::span<const std::uint8_t> ColourOutput(OutputFormat format, bool pack = false);

  // What a PAL screen shows of the last colour conversion (imaging::RenderColourPicture) in
  // `palette`, enlarged `scale` times (1 or more).
  bitmap::Bitmap ColourPicturePreview(imaging::PaletteId palette, int scale);

 private:
  struct Buffers {
    imaging::GreyPlane plane{};
    imaging::PreviewFields fields;
    c64::MciImage mci{};
    c64::ExecutableImage executable{};
    c64::DrazlaceFile drazlace{};
    c64::TruePaintFile truePaint{};
    std::vector<std::uint8_t> packed;
    bitmap::Bitmap colourPreview;  // 320 x 200 once asked for: most runs never ask
    bool previewMade = false;      // fields show the plane
    imaging::ColourPicture colour;
    c64::KoalaFile koala{};
    std::vector<std::uint8_t> colourProgram;
  };
  // Converts `picture` with `dither_` and `adjustments_` for `scheme`.
  void Run(const bitmap::Bitmap& picture, std::size_t scheme);
  // Converts `kept_` again when the plane depends on the scheme and was made for another.
  void ConvertFor(std::size_t scheme);

  std::unique_ptr<Buffers> buffers_;
  bitmap::Bitmap kept_;  // the last interlace conversion's picture
  imaging::DitherMethod dither_ = imaging::DitherMethod::kNone;
  imaging::Adjustments adjustments_;
  std::size_t convertedFor_ = c64::kGreyscale;  // the scheme whose light made the plane
};

}  // namespace quellmoor::cli
