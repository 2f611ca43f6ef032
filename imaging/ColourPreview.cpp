#include "imaging/ColourPreview.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace quellmoor::imaging {

namespace {

std::uint8_t MeanChannel(std::uint8_t a, std::uint8_t b) {
  const double light = (SrgbToLinear(a / 255.0) + SrgbToLinear(b / 255.0)) / 2.0;
  return static_cast<std::uint8_t>(std::lround(LinearToSrgb(light) * 255.0));
}

// The level code of a plane byte, as c64::EncodeMci codes it.
constexpr std::array<std::uint8_t, 256> MakeLevelTable() {
  std::array<std::uint8_t, 256> table{};
  table[64] = 1;
  table[128] = 2;
  table[192] = 3;
  return table;
}
constexpr std::array<std::uint8_t, 256> kLevelOf = MakeLevelTable();

}  // namespace

bitmap::Pixel BlendLight(Rgb a, Rgb b) {
  return bitmap::Rgb(MeanChannel(a.r, b.r), MeanChannel(a.g, b.g), MeanChannel(a.b, b.b));
}

void RenderColourPreview(const GreyPlane& plane, const LevelColours& levels,
                         const C64Palette& palette, bitmap::Bitmap& out) {
  assert(out.Width() == kPictureWidth && out.Height() == kPictureHeight);

  // Only sixteen pairs of levels exist: blend each once. blend[a][b]: frame A level a, B level b.
  std::array<std::array<bitmap::Pixel, 4>, 4> blend{};
  for (std::size_t a = 0; a < 4; ++a)
    for (std::size_t b = 0; b < 4; ++b)
      blend[a][b] = BlendLight(palette[levels[a] & 15], palette[levels[b] & 15]);

  for (int y = 0; y < kPictureHeight; ++y) {
    const std::uint8_t* line = plane.data() + y * kPictureWidth;
    bitmap::Pixel* row = out.ScanLine(y);
    row[0] = blend[kLevelOf[line[0]]][0];
    for (int x = 1; x < kPictureWidth; ++x)
      row[x] = blend[kLevelOf[line[x & ~1]]][kLevelOf[line[(x - 1) | 1]]];
  }
}

}  // namespace quellmoor::imaging
