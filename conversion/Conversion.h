#pragma once
// One picture's conversion, the same in the converter, the window and the page: the picture as
// the picture reader kept it, the settings, and everything made from them, each made when first
// asked for and made again only when a setting it depends on changed. So a change of tone,
// dither or scheme reuses the framed picture, and a batch that writes no preview makes none.

#include "bitmap/Bitmap.h"
#include "c64/C64Picture.h"
#include "c64/Mci.h"
#include "c64/Viewer.h"
#include "imaging/Adjustments.h"
#include "imaging/ColourConversion.h"
#include "imaging/ColourPicture.h"
#include "imaging/Conversion.h"
#include "imaging/Dither.h"
#include "imaging/GreyPlane.h"
#include "imaging/Palette.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/Formats.h"

namespace quellmoor::conversion {

struct Settings {
  // Framing (framing, gravity, pad, pixel aspect), grey rule and tone.
  imaging::Adjustments adjustments;
  // The grey conversion's dither, and the colour conversion's kernel (it replaces
  // colourSettings.dither).
  imaging::DitherMethod dither = imaging::DitherMethod::kFloydSteinberg;
  // The colour conversion (the picture's own colours per cell) instead of the grey one.
  bool colour = false;
  // The grey conversion's colour scheme, an index into c64::kColourSchemes: the colours of its
  // files and colour view, and the light the interlace dither works for.
  std::size_t scheme = c64::kGreyscale;
  // The colour conversion's settings; the layout is the one Colour() and the colour view are
  // made in (each file is converted in its own format's layout), the palette the colours it
  // aims at.
  imaging::ColourSettings colourSettings;

  friend bool operator==(const Settings&, const Settings&) = default;
};

class Conversion {
 public:
  Conversion();
  ~Conversion();
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // The picture, as the picture reader keeps it for the framing (picture::Picture): `corner`,
  // its top-left part, for framing none, `whole`, reduced, for the others. Either may be empty
  // when the framing that needs it is not used; converting with that framing then throws
  // std::runtime_error with `wholeFailure`, the reason the whole could not be read, if given.
  void SetPicture(bitmap::Bitmap corner, bitmap::Bitmap whole, std::string wholeFailure = {});
  // A C64 picture read from a file (c64::ReadC64Picture) instead of a picture to convert. Its
  // files are its own frames and colours wherever the format can hold them (MoveOf in
  // conversion/Moves.h says where); for the other formats, and for Plane(), Fields(), Mci(),
  // Colour() and Prepared(), the picture converted is what a PAL screen shows of it, in
  // colourSettings' palette (320 x 200, so framing none keeps it whole).
  void SetC64Picture(std::unique_ptr<c64::C64PictureFile> file);
  // The C64 picture held, or nullptr when the picture is one to convert.
  const c64::C64PictureFile* C64() const noexcept { return c64_.get(); }
  // No picture: nothing to convert until the next SetPicture.
  void Clear();
  bool HasPicture() const noexcept { return loaded_; }

  void SetSettings(const Settings& settings) { settings_ = settings; }
  const Settings& GetSettings() const noexcept { return settings_; }

  // The picture framed to 320 x 200: the picture every conversion starts from. Throws
  // std::logic_error without a picture (as every call below).
  const bitmap::Bitmap& Framed();

  // The grey conversion and what shows it: the plane (imaging::ConvertPlane), the simulated
  // fields (imaging::RenderPreview), the MCI image.
  const imaging::GreyPlane& Plane();
  const imaging::PreviewFields& Fields();
  const c64::MciImage& Mci();

  // The colour conversion in colourSettings' layout.
  const imaging::ColourPicture& Colour();
  // The framed picture with its tone, as the colour conversion in colourSettings' layout sees it
  // (imaging::PrepareColour); for the FLI layouts framed to the columns they show
  // (imaging::FrameFrom from kFliBugColumns).
  const bitmap::Bitmap& Prepared();

  // 320 x 200, what a PAL screen shows in `palette`: of the colour conversion (Colour()), or of
  // the grey one in the scheme's colours; of a C64 picture, its own frames (whatever the
  // settings).
  const bitmap::Bitmap& ColourView(imaging::PaletteId palette);

  // The file of `format`: of the colour conversion (converted in the format's layout) when
  // settings say colour, else of the grey one in the scheme; of a C64 picture, its own frames
  // and colours where the move is exact. Throws std::invalid_argument when the format cannot
  // hold it, and for a screen format (conversion::FileBytes writes those). Valid until the next
  // call on this object.
  std::span<const std::uint8_t> Bytes(Format format, const FileOptions& options = {});
  std::span<const std::uint8_t> GreyBytes(Format format, const FileOptions& options = {});
  std::span<const std::uint8_t> ColourBytes(Format format, const FileOptions& options = {});
  // The program file a disk holds for this picture, grey or colour as settings say.
  std::span<const std::uint8_t> Program();

 private:
  struct Cache;
  const bitmap::Bitmap& Source() const;
  const imaging::ColourPicture& ColourIn(imaging::ColourLayout layout);
  const bitmap::Bitmap& PreparedFor(imaging::ColourLayout layout);
  const bitmap::Bitmap& PreparedWhole();
  void ScreenForPalette();
  std::span<const std::uint8_t> ExactBytes(const FormatInfo& info, const FileOptions& options);

  bool loaded_ = false;
  Settings settings_;
  std::unique_ptr<Cache> cache_;
  std::unique_ptr<c64::C64PictureFile> c64_;
};

}  // namespace quellmoor::conversion
