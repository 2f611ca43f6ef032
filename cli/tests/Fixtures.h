#pragma once
// Pictures and files for the converter's tests, made in code.

#include "bitmap/Bitmap.h"
#include "bitmap/tests/PhotoLike.h"
#include "imaging/Dither.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quellmoor::cli::testing {

using Bytes = std::vector<std::uint8_t>;

// Shading, a few hard edges and grain in every channel: every dither has work to do and a
// swapped or dropped channel changes the result. Different seeds give different pictures.
using quellmoor::testing::PhotoLike;

// What the window saves for `picture` with `dither` and colour scheme `scheme` (an index into
// c64::kColourSchemes), made with the window's core calls: Fit to 320 x 200, imaging::Convert
// (with the scheme's level light, which only the interlace dither uses), EncodeMci, and
// BuildExecutable with the scheme applied to the initial viewer block.
struct WindowResult {
  Bytes mci;
  Bytes prg;
  bitmap::Bitmap preview;
};
WindowResult WindowSaves(bitmap::Bitmap picture, imaging::DitherMethod dither, std::size_t scheme);

// A 24-bit uncompressed BMP file (bottom-up rows, each padded to 4 bytes).
Bytes EncodeBmp24(const bitmap::Bitmap& picture);

// A PNG with the given IHDR fields whose rows are `rows` (already packed for the colour type and
// depth, one vector per row, without filter bytes). Palette and tRNS are written when non-empty.
struct PngSpec {
  int width = 0;
  int height = 0;
  int colorType = 2;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<std::uint8_t> palette{};  // RGB triples
  std::vector<std::uint8_t> trans{};  // tRNS: palette alphas, or a grey / RGB colour key as 16-bit
};
Bytes EncodePng(const PngSpec& spec, const std::vector<Bytes>& rows);
// An 8-bit RGB PNG of `picture`.
Bytes EncodeRgbPng(const bitmap::Bitmap& picture, bool interlaced = false);

// A JPEG of `picture` at quality 100 without chroma subsampling: grey (the blue byte) or colour,
// baseline or progressive.
Bytes EncodeJpeg(const bitmap::Bitmap& picture, bool grey, bool progressive);

// Decodes any PNG to 8-bit RGB with libpng's simplified reader.
bitmap::Bitmap DecodePngForTest(std::span<const std::uint8_t> png);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes);
Bytes ReadFile(const std::string& path);

}  // namespace quellmoor::cli::testing
