#include "imaging/Palette.h"
#include "imaging/SeenFlicker.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace quellmoor::imaging {
namespace {

using bitmap::Bitmap;
using bitmap::Pixel;

constexpr Pixel kGrey = bitmap::Grey(160);
constexpr Pixel kDark = bitmap::Grey(40);

double LightOf(Pixel p) { return Luminance({bitmap::Red(p), bitmap::Green(p), bitmap::Blue(p)}); }

// Frame A shows `first` where `inFirst(x, y)` holds and `second` elsewhere; frame B the opposite:
// a frame step of the size of the two colours' light apart, in the sign the pattern gives.
struct Frames {
  Bitmap a{kPictureWidth, kPictureHeight}, b{kPictureWidth, kPictureHeight};
};
Frames Opposite(const std::function<bool(int, int)>& inFirst, Pixel first, Pixel second) {
  Frames f;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      const bool one = inFirst(x, y);
      f.a.Set(x, y, one ? first : second);
      f.b.Set(x, y, one ? second : first);
    }
  return f;
}

TEST(SeenFlicker, TapsAreTheNormalisedGaussianOfSigmaSixTenths) {
  double sum = kSeenFlickerTaps[0];
  for (int i = 1; i <= kSeenFlickerRadius; ++i) sum += 2 * kSeenFlickerTaps[i];
  EXPECT_NEAR(sum, 1, 1e-7);
  for (int i = 0; i <= kSeenFlickerRadius; ++i)
    EXPECT_NEAR(kSeenFlickerTaps[i] / kSeenFlickerTaps[0], std::exp(-i * i / 0.72), 1e-6) << i;
}

// The share of a frame step the eye sees, by the step's pattern: in the middle of the screen (the
// pattern's own figure) and over the screen (with the edges, where the reflection breaks the
// pattern a little). Pixel flicker sees the whole step everywhere.
TEST(SeenFlicker, ShareOfTheStepByItsPattern) {
  struct Case {
    const char* name;
    std::function<bool(int, int)> inFirst;
    double share;
  };
  const Case cases[] = {
      {"over an area", [](int, int) { return true; }, 1.0},
      {"alternating along the row", [](int x, int) { return x % 2 == 0; }, 0.33790},
      {"alternating down the column", [](int, int y) { return y % 2 == 0; }, 0.33790},
      {"checkerboard", [](int x, int y) { return (x + y) % 2 == 0; }, 0.33790 * 0.33790},
      {"two and two along the row", [](int x, int) { return x % 4 < 2; }, 0.65868},
  };
  const double step = LightOf(kGrey) - LightOf(kDark);
  std::vector<float> map(kPictureBytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frames f = Opposite(c.inFirst, kGrey, kDark);
    SeenFlickerMap(f.a, f.b, map);
    EXPECT_NEAR(map[100 * kPictureWidth + 160], c.share * step, 1e-5);
    EXPECT_NEAR(SeenFlicker(f.a, f.b) / step, c.share, 0.01);
    EXPECT_NEAR(PixelFlicker(f.a, f.b), step, 1e-6);
  }
}

TEST(SeenFlicker, SameFramesDoNotFlicker) {
  const Frames f = Opposite([](int x, int y) { return (x / 3 + y) % 2 == 0; }, kGrey, kGrey);
  EXPECT_EQ(SeenFlicker(f.a, f.b), 0);
  EXPECT_EQ(PixelFlicker(f.a, f.b), 0);
}

// What lies left of the range (a format's columns that show no picture) neither counts nor
// reaches into the range through the blur, and the map is 0 there.
TEST(SeenFlicker, ColumnRangeIgnoresTheColumnsOutside) {
  Frames f = Opposite([](int, int) { return true; }, kDark, kDark);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < 24; ++x) f.a.Set(x, y, kGrey);
  const ScreenColumns columns{24, kPictureWidth};
  std::vector<float> map(kPictureBytes);
  SeenFlickerMap(f.a, f.b, map, columns);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      ASSERT_EQ(map[y * kPictureWidth + x], 0) << x << "," << y;
  EXPECT_EQ(SeenFlicker(f.a, f.b, columns), 0);
  EXPECT_EQ(PixelFlicker(f.a, f.b, columns), 0);
  // Over the whole screen the 24 columns count: 24 of 320, the step seen whole but at their edge.
  const double step = LightOf(kGrey) - LightOf(kDark);
  EXPECT_NEAR(PixelFlicker(f.a, f.b), step * 24 / 320, 1e-6);
  EXPECT_NEAR(SeenFlicker(f.a, f.b), step * 24 / 320, 1e-6);
}

// A flat field stays flat, however small (the reflection reads a pixel more than once).
TEST(SeenFlicker, BlurKeepsAFlatFieldOfAnySize) {
  for (const auto& [width, height] : {std::pair{1, 1}, {2, 3}, {5, 2}, {7, 9}, {320, 200}}) {
    std::vector<float> field(static_cast<std::size_t>(width) * height, 0.25f);
    BlurSeenFlicker(field, width);
    for (float v : field) ASSERT_NEAR(v, 0.25f, 1e-6) << width << " x " << height;
  }
}

// One step in one pixel spreads as the kernel, in both directions, its sum kept.
TEST(SeenFlicker, BlurOfOnePixelIsTheKernel) {
  std::vector<float> field(kPictureBytes, 0);
  field[100 * kPictureWidth + 160] = 1;
  BlurSeenFlicker(field, kPictureWidth);
  double sum = 0;
  for (float v : field) sum += v;
  EXPECT_NEAR(sum, 1, 1e-6);
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx)
      EXPECT_NEAR(field[(100 + dy) * kPictureWidth + 160 + dx],
                  kSeenFlickerTaps[std::abs(dx)] * kSeenFlickerTaps[std::abs(dy)], 1e-9);
}

}  // namespace
}  // namespace quellmoor::imaging
