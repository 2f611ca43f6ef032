#include "Quality.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace quellmoor::bench {
namespace {

using imaging::GreyPlane;
using imaging::kPictureBytes;
using imaging::kPictureWidth;

// Made-up light, far from the plane's 0/64/128/192, so that a mix-up of levels shows.
constexpr LevelLight kLight = {0.0, 0.05, 0.2, 0.4};

std::unique_ptr<GreyPlane> Plane(std::uint8_t byte) {
  auto plane = std::make_unique<GreyPlane>();
  std::fill_n(plane->begin(), kPictureBytes, byte);
  return plane;
}

TEST(Quality, FlatPlaneAtEachLevelIsSeenAtThatLevelsLight) {
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    const auto plane = Plane(static_cast<std::uint8_t>(level * 64));
    const Field seen = SeenLight(*plane, kLight);
    for (int y : {0, 99, 199}) {
      EXPECT_DOUBLE_EQ(seen[y * kPictureWidth], kLight[level] / 2);  // frame B's black
      for (int x : {1, 2, 160, 319}) EXPECT_DOUBLE_EQ(seen[y * kPictureWidth + x], kLight[level]);
    }
    // The two frames differ only at column 0, by the level's whole light.
    const Quality q = Flicker(*plane, kLight);
    EXPECT_DOUBLE_EQ(q.flicker, kLight[level] / kPictureWidth);
    EXPECT_DOUBLE_EQ(q.twoLevelShare, level >= 2 ? 1.0 / kPictureWidth : 0.0);
  }
}

TEST(Quality, SeenLightIsTheMeanOfAPixelAndItsLeftNeighbour) {
  auto plane = Plane(0);
  const std::uint8_t row[] = {192, 0, 64, 128, 128, 0};
  std::copy(std::begin(row), std::end(row), plane->begin() + 5 * kPictureWidth);
  const Field seen = SeenLight(*plane, kLight);
  const double expected[] = {0.2, 0.2, 0.025, 0.125, 0.2, 0.1};
  for (int x = 0; x < 6; ++x) EXPECT_DOUBLE_EQ(seen[5 * kPictureWidth + x], expected[x]) << x;
  // Frame differences on that row: 0.4 (against black), 0.4, 0.05, 0.15, 0, 0.2; three of them
  // two or more levels apart (black to 3 at column 0, 3 to 0, 2 to 0).
  const Quality q = Flicker(*plane, kLight);
  EXPECT_NEAR(q.flicker * kPictureBytes, 0.4 + 0.4 + 0.05 + 0.15 + 0.2, 1e-9);
  EXPECT_DOUBLE_EQ(q.twoLevelShare, 3.0 / kPictureBytes);
}

TEST(Quality, TargetIsTheBrightestLevelTimesTheDecodedGrey) {
  auto plane = Plane(0);
  (*plane)[0] = 255;
  (*plane)[1] = 128;
  const Field target = TargetLight(*plane, kLight);
  EXPECT_DOUBLE_EQ(target[0], 0.4);
  EXPECT_NEAR(target[1], 0.4 * 0.2158605, 1e-6);  // sRGB 128 decodes to 0.2158605
  EXPECT_DOUBLE_EQ(target[2], 0.0);
}

TEST(Quality, SsimOfAPictureWithItselfIsOneAndFallsWithNoise) {
  std::mt19937 random(4);
  Field picture(kPictureBytes);
  for (double& v : picture) v = random() % 256;
  EXPECT_NEAR(Ssim(picture, picture), 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(Rmse(picture, picture), 0.0);
  Field noisy = picture;
  for (double& v : noisy) v = std::clamp(v + static_cast<int>(random() % 41) - 20, 0.0, 255.0);
  const double ssim = Ssim(picture, noisy);
  EXPECT_LT(ssim, 0.99);
  EXPECT_GT(ssim, 0.5);
  EXPECT_NEAR(Ssim(noisy, picture), ssim, 1e-12);
}

TEST(Quality, BlurKeepsAFlatFieldAndEncodesToSrgb) {
  const Field flat(kPictureBytes, 0.2158605);  // sRGB 128
  for (double v : BlurredSrgb(flat)) ASSERT_NEAR(v, 128.0, 1e-3);
  // One bright pixel spreads to its neighbours, less with distance.
  Field dot(kPictureBytes, 0.0);
  dot[100 * kPictureWidth + 100] = 1.0;
  const Field blurred = BlurredSrgb(dot);
  const double centre = blurred[100 * kPictureWidth + 100];
  const double next = blurred[100 * kPictureWidth + 101];
  const double below = blurred[101 * kPictureWidth + 100];
  EXPECT_GT(centre, next);
  EXPECT_DOUBLE_EQ(next, below);
  EXPECT_DOUBLE_EQ(blurred[100 * kPictureWidth + 110], 0.0);
}

}  // namespace
}  // namespace quellmoor::bench
