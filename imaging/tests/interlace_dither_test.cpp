#include "imaging/Dither.h"
#include "imaging/InterlaceDither.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace quellmoor::imaging {
namespace {

constexpr int kWidth = kPictureWidth;

std::unique_ptr<GreyPlane> FlatGrey(std::uint8_t grey) {
  auto plane = std::make_unique<GreyPlane>();
  std::fill_n(plane->begin(), kPictureBytes, grey);
  std::fill(plane->begin() + kPictureBytes, plane->end(), std::uint8_t{0x5A});  // the margin
  return plane;
}

std::unique_ptr<GreyPlane> Noise(unsigned seed) {
  auto plane = FlatGrey(0);
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < kPictureBytes; ++i) (*plane)[i] = static_cast<std::uint8_t>(random());
  return plane;
}

int Level(const GreyPlane& plane, int x, int y) { return plane[y * kWidth + x] >> 6; }

// Mean seen light, (Y[q(x-1)] + Y[q(x)]) / 2, over the picture away from its edges.
double MeanSeenLight(const GreyPlane& plane, const LevelLight& light) {
  double sum = 0;
  int count = 0;
  for (int y = 8; y < kPictureHeight - 8; ++y)
    for (int x = 8; x < kWidth - 8; ++x, ++count)
      sum += (light[Level(plane, x - 1, y)] + light[Level(plane, x, y)]) / 2;
  return sum / count;
}

TEST(InterlaceDither, DeterministicLevelsOnlyMarginUntouched) {
  const auto first = Noise(7);
  const auto second = Noise(7);
  DitherInterlace(*first, GreyscaleLight());
  DitherInterlace(*second, GreyscaleLight());
  EXPECT_EQ(*first, *second);
  for (std::size_t i = 0; i < kPictureBytes; ++i) ASSERT_EQ((*first)[i] & 0x3F, 0) << i;
  for (std::size_t i = kPictureBytes; i < kPlaneBytes; ++i) ASSERT_EQ((*first)[i], 0x5A) << i;
}

TEST(InterlaceDither, BlackStaysBlackAndWhiteIsTheBrightestLevel) {
  for (const auto& [grey, byte] : {std::pair{0, 0}, {255, 192}}) {
    SCOPED_TRACE(grey);
    auto plane = FlatGrey(static_cast<std::uint8_t>(grey));
    DitherInterlace(*plane, GreyscaleLight());
    EXPECT_TRUE(std::all_of(plane->begin(), plane->begin() + kPictureBytes,
                            [byte](std::uint8_t v) { return v == byte; }));
  }
}

// Light chosen so that targets fall exactly on seen shades: with Y3 = 1 the target of grey g is
// lin(g) itself.
LevelLight AroundGrey(std::uint8_t grey, float below, float above) {
  const float t = SrgbToLinearTable()[grey];
  return {0.0f, t - below, t + above, 1.0f};
}

TEST(InterlaceDither, GreyAtALevelsLightIsThatLevel) {
  // Level 2 shows exactly the grey's light when both frames show it: flat, nothing shimmers.
  const LevelLight light = AroundGrey(100, 0.05f, 0.0f);
  auto plane = FlatGrey(100);
  DitherInterlace(*plane, light);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 8; x < kWidth; ++x) ASSERT_EQ(Level(*plane, x, y), 2) << x << ", " << y;
}

TEST(InterlaceDither, GreyHalfwayBetweenTwoLevelsAlternatesThem) {
  // Levels 1 and 2 side by side are seen at exactly the grey's light; either alone is off by as
  // much as the two differ, so the stable pattern is 1, 2, 1, 2 along every row.
  const LevelLight light = AroundGrey(100, 0.03125f, 0.03125f);
  auto plane = FlatGrey(100);
  DitherInterlace(*plane, light);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 8; x < kWidth - 8; ++x) {
      ASSERT_TRUE(Level(*plane, x, y) == 1 || Level(*plane, x, y) == 2) << x << ", " << y;
      ASSERT_NE(Level(*plane, x, y), Level(*plane, x + 1, y)) << x << ", " << y;
    }
}

TEST(InterlaceDither, MeanSeenLightFollowsTheGrey) {
  // What the error diffusion promises: over an area, the eye sees the picture's light.
  const LevelLight& light = GreyscaleLight();
  for (int grey : {10, 40, 90, 128, 170, 220, 250}) {
    SCOPED_TRACE(grey);
    auto plane = FlatGrey(static_cast<std::uint8_t>(grey));
    DitherInterlace(*plane, light);
    EXPECT_NEAR(MeanSeenLight(*plane, light), light[3] * SrgbToLinearTable()[grey],
                0.005 * light[3]);
  }
}

TEST(InterlaceDither, TheSchemesLightShapesThePicture) {
  const auto greyscale = Noise(3);
  const auto coldBlue = Noise(3);
  DitherInterlace(*greyscale, GreyscaleLight());
  // Cold blue in pepto: blue, light blue, cyan, whose light sits differently from the greys'.
  DitherInterlace(*coldBlue, LightOfLevels({0, 6, 14, 3}, PaletteColours(PaletteId::kPepto)));
  EXPECT_NE(*greyscale, *coldBlue);
}

TEST(InterlaceDither, LevelLightFromThePalette) {
  const LevelLight& light = GreyscaleLight();
  EXPECT_EQ(light[0], 0.0f);
  EXPECT_NEAR(light[1], 0.0578, 1e-4);  // #444444
  EXPECT_NEAR(light[2], 0.1499, 1e-4);  // #6C6C6C
  EXPECT_NEAR(light[3], 0.3005, 1e-4);  // #959595
}

TEST(InterlaceDither, TheMethodTableAndApplyDitherRunIt) {
  const LevelLight skin = LightOfLevels({0, 9, 8, 10}, PaletteColours(PaletteId::kPepto));
  auto viaApply = Noise(5);
  ApplyDither(DitherMethod::kInterlace, *viaApply, skin);
  auto direct = Noise(5);
  DitherInterlace(*direct, skin);
  EXPECT_EQ(*viaApply, *direct);
  EXPECT_EQ(Describe(DitherMethod::kInterlace).name, "interlace");
  // The window's four radio buttons keep the first four entries.
  EXPECT_EQ(kDitherMethods[kRadioButtonDithers - 1].method, DitherMethod::kStucki);
}

}  // namespace
}  // namespace quellmoor::imaging
