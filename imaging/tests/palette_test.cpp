/*
 * Checks palette lookup by name, chosen colours of each table, and the arithmetic between sRGB
 * values and linear light. The conversions work on a scale of 0 to 1, so byte values are divided
 * by 255 first, while Luminance takes the bytes themselves.
 */
#include "imaging/Palette.h"

#include <gtest/gtest.h>

namespace quellmoor::imaging {
namespace {

TEST(Palette, NamesAndDefault) {
  EXPECT_EQ(kPalettes[0].id, PaletteId::kColodore);  // the default comes first
  EXPECT_EQ(PaletteByName("colodore"), PaletteId::kColodore);
  EXPECT_EQ(PaletteByName("pepto"), PaletteId::kPepto);
  // The match is case-sensitive, and an unknown name gives nullopt rather than the default.
  EXPECT_EQ(PaletteByName("Pepto"), std::nullopt);
  EXPECT_EQ(PaletteByName(""), std::nullopt);
}

TEST(Palette, PublishedFigures) {
  // Spot checks against the published tables: the greys and the scheme colours.
  const C64Palette& pepto = PaletteColours(PaletteId::kPepto);
  EXPECT_EQ(pepto[11], (Rgb{0x44, 0x44, 0x44}));
  EXPECT_EQ(pepto[9], (Rgb{0x43, 0x39, 0x00}));
  EXPECT_EQ(pepto[3], (Rgb{0x70, 0xA4, 0xB2}));
  const C64Palette& colodore = PaletteColours(PaletteId::kColodore);
  EXPECT_EQ(colodore[15], (Rgb{0xB2, 0xB2, 0xB2}));
  EXPECT_EQ(colodore[6], (Rgb{0x2E, 0x2C, 0x9B}));
  for (const PaletteInfo& p : kPalettes) {
    EXPECT_EQ(p.colours[0], (Rgb{0, 0, 0}));
    EXPECT_EQ(p.colours[1], (Rgb{255, 255, 255}));
  }
}

TEST(Palette, LightArithmetic) {
  EXPECT_DOUBLE_EQ(SrgbToLinear(0.0), 0.0);
  EXPECT_DOUBLE_EQ(SrgbToLinear(1.0), 1.0);
  EXPECT_NEAR(SrgbToLinear(0.5), 0.214041, 1e-6);
  EXPECT_NEAR(SrgbToLinear(0.04045), 0.04045 / 12.92, 1e-12);  // the two pieces meet
  for (int v = 0; v < 256; ++v) {
    // All 256 bytes survive the round trip to within a millionth of a step, so rounding brings
    // back the same byte.
    EXPECT_NEAR(LinearToSrgb(SrgbToLinear(v / 255.0)) * 255.0, v, 1e-6) << v;
    EXPECT_FLOAT_EQ(SrgbToLinearTable()[v], static_cast<float>(SrgbToLinear(v / 255.0)));
  }
  EXPECT_DOUBLE_EQ(LinearToSrgb(-0.5), 0.0);  // out-of-range light is clamped
  EXPECT_DOUBLE_EQ(LinearToSrgb(2.0), 1.0);
  EXPECT_NEAR(Luminance({255, 255, 255}), 1.0, 1e-6);
  EXPECT_NEAR(Luminance({0x95, 0x95, 0x95}), SrgbToLinear(0x95 / 255.0), 1e-6);  // a grey
  // Full green has linear light 1 and the other channels 0, so the result is the green weight
  // alone.
  EXPECT_NEAR(Luminance({0, 255, 0}), 0.7152, 1e-9);
}

}  // namespace
}  // namespace quellmoor::imaging
