#include "imaging/ColourPreview.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace quellmoor::imaging {
namespace {

using bitmap::Bitmap;
using bitmap::Pixel;

// The level colours of the viewer's three schemes ($BC/$0F, $98/$0A, $6E/$03): background black,
// then the screen byte's high and low nibble, then the colour-RAM nibble.
constexpr LevelColours kGreyscale = {0, 11, 12, 15};
constexpr LevelColours kSkinTone = {0, 9, 8, 10};
constexpr LevelColours kColdBlue = {0, 6, 14, 3};

Pixel AsPixel(Rgb c) { return bitmap::Rgb(c.r, c.g, c.b); }

// The blend worked out independently of the renderer, channel by channel in double precision.
Pixel HandBlend(Rgb a, Rgb b) {
  auto decode = [](int v) {
    const double e = v / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
  };
  auto channel = [&](int x, int y) {
    const double l = (decode(x) + decode(y)) / 2;
    const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(e * 255));
  };
  return bitmap::Rgb(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b));
}

struct Render {
  std::unique_ptr<GreyPlane> plane = std::make_unique<GreyPlane>();
  Bitmap out{kPictureWidth, kPictureHeight};
};

TEST(BlendLight, FiguresWorkedByHand) {
  // White and black: half the light is sRGB 0.7354, byte 188, not the 128 of a byte average.
  EXPECT_EQ(BlendLight({255, 255, 255}, {0, 0, 0}), bitmap::Rgb(188, 188, 188));
  // colodore brown and orange (skin tone's levels 1 and 2), pepto light blue and blue.
  EXPECT_EQ(BlendLight({0x55, 0x38, 0x00}, {0x8E, 0x50, 0x29}), bitmap::Rgb(118, 69, 27));
  EXPECT_EQ(BlendLight({0x6C, 0x5E, 0xB5}, {0x35, 0x28, 0x79}), bitmap::Rgb(86, 73, 155));
  EXPECT_EQ(BlendLight({0xB2, 0xB2, 0xB2}, {0, 0, 0}), bitmap::Rgb(130, 130, 130));
  EXPECT_EQ(BlendLight({0x12, 0x34, 0x56}, {0x12, 0x34, 0x56}), bitmap::Rgb(0x12, 0x34, 0x56));
}

TEST(RenderColourPreview, FlatPictureOfEachLevelSchemeAndPalette) {
  const std::uint8_t greys[] = {0, 64, 128, 192};
  const LevelColours* schemes[] = {&kGreyscale, &kSkinTone, &kColdBlue};
  for (const PaletteInfo& palette : kPalettes) {
    for (const LevelColours* levels : schemes) {
      for (int level = 0; level < 4; ++level) {
        SCOPED_TRACE(std::string(palette.name) + " colour " + std::to_string((*levels)[1]) +
                     " level " + std::to_string(level));
        Render r;
        r.plane->fill(greys[level]);
        RenderColourPreview(*r.plane, *levels, palette.colours, r.out);
        const Rgb colour = palette.colours[(*levels)[level]];
        const Rgb background = palette.colours[(*levels)[0]];
        for (int y : {0, 137, 199}) {
          // Column 0: frame A's colour and, where frame B is shifted away, the background.
          EXPECT_EQ(r.out.At(0, y), HandBlend(colour, background));
          for (int x : {1, 2, 3, 160, 318, 319}) EXPECT_EQ(r.out.At(x, y), AsPixel(colour)) << x;
        }
      }
    }
  }
}

TEST(RenderColourPreview, EachColumnBlendsItsEvenAndOddPlaneColumn) {
  // Plane columns 0-5: 192, 64, 128, 0, 200 (not a level: shows as level 0), 64.
  Render r;
  const std::uint8_t columns[] = {192, 64, 128, 0, 200, 64};
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < 6; ++x) (*r.plane)[y * kPictureWidth + x] = columns[x];
  const C64Palette& p = PaletteColours(PaletteId::kPepto);
  RenderColourPreview(*r.plane, kSkinTone, p, r.out);
  const Rgb black = p[0], brown = p[9], orange = p[8], lightRed = p[10];
  const Pixel expected[] = {
      HandBlend(lightRed, black),  // A: col 0 (192); B: background
      HandBlend(lightRed, brown),  // A: col 0; B: col 1 (64)
      HandBlend(orange, brown),    // A: col 2 (128); B: col 1
      HandBlend(orange, black),    // A: col 2; B: col 3 (0)
      HandBlend(black, black),     // A: col 4 (200 -> 0); B: col 3
      HandBlend(black, brown),     // A: col 4; B: col 5 (64)
      HandBlend(black, brown),     // A: col 6 (0); B: col 5
  };
  for (int x = 0; x < 7; ++x) EXPECT_EQ(r.out.At(x, 42), expected[x]) << x;
}

TEST(RenderColourPreview, MarginRowsAreNotShown) {
  Render r;
  std::fill(r.plane->begin() + kPictureBytes, r.plane->end(), std::uint8_t{192});
  RenderColourPreview(*r.plane, kColdBlue, PaletteColours(PaletteId::kColodore), r.out);
  for (Pixel p : r.out.Pixels()) ASSERT_EQ(p, bitmap::kBlack);
}

}  // namespace
}  // namespace quellmoor::imaging
