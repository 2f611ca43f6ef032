/*
 * Checks the grey adjustments: a 256-entry table built from the settings, the levels measured from
 * a picture, the capture by average or by luma, and the mapping of a plane through a table.
 * AutoLevels finds the low and high grey that MakeToneTable stretches to 0 and 255, and ApplyTone
 * replaces the picture's bytes by their table entries. Brightness and contrast are neutral at 0,
 * gamma at 1.
 */
#include "imaging/Tone.h"

#include <gtest/gtest.h>
#include <memory>

namespace quellmoor::imaging {
namespace {

Adjustments Tone(int brightness, int contrast, double gamma, bool autoLevels = false) {
  Adjustments a;
  a.brightness = brightness;
  a.contrast = contrast;
  a.gamma = gamma;
  a.autoLevels = autoLevels;
  return a;
}

TEST(ToneTable, DefaultsAreTheIdentityAndChangeNothing) {
  EXPECT_FALSE(ChangesTone(Adjustments{}));
  const ToneTable table = MakeToneTable(Adjustments{});
  for (int v = 0; v < 256; ++v) ASSERT_EQ(table[v], v);
  // Levels that span everything stretch nothing.
  const ToneTable full = MakeToneTable(Tone(0, 0, 1.0, true), Levels{0, 255});
  for (int v = 0; v < 256; ++v) ASSERT_EQ(full[v], v);
  // Auto levels count as a change even with neutral settings, because the table then depends on
  // the picture's levels.
  EXPECT_TRUE(ChangesTone(Tone(0, 0, 1.0, true)));
  EXPECT_TRUE(ChangesTone(Tone(0, 0, 1.01)));
}

TEST(ToneTable, EndsAndPoints) {
  struct Case {
    const char* name;
    Adjustments adjustments;
    Levels levels;
    int value, expected;
  };
  // Brightness +20 adds 20 % of 255, which is 51, so 100 becomes 151. Gamma 2 takes the square
  // root: 255 * sqrt(64 / 255) is 127.7, rounded to 128. Levels 20 to 220 take 120 to (120 - 20) *
  // 255 / 200 = 127.5, which must round up to 128.
  const Case cases[] = {
      {"brightness -100 is black", Tone(-100, 0, 1), {}, 255, 0},
      {"brightness +100 is white", Tone(100, 0, 1), {}, 0, 255},
      {"brightness +20", Tone(20, 0, 1), {}, 100, 151},
      {"contrast -100 is flat mid grey (dark)", Tone(0, -100, 1), {}, 0, 128},
      {"contrast -100 is flat mid grey (light)", Tone(0, -100, 1), {}, 255, 128},
      {"contrast +100 thresholds below", Tone(0, 100, 1), {}, 127, 0},
      {"contrast +100 thresholds above", Tone(0, 100, 1), {}, 128, 255},
      {"contrast +50 steepens", Tone(0, 50, 1), {}, 64, 0},  // slope tan(67.5) = 2.41
      {"gamma keeps black", Tone(0, 0, 5), {}, 0, 0},
      {"gamma keeps white", Tone(0, 0, 0.2), {}, 255, 255},
      {"gamma 2 lightens", Tone(0, 0, 2), {}, 64, 128},
      {"gamma 0.5 darkens", Tone(0, 0, 0.5), {}, 128, 64},
      {"levels: low becomes black", Tone(0, 0, 1, true), {20, 220}, 20, 0},
      {"levels: below low is black", Tone(0, 0, 1, true), {20, 220}, 5, 0},
      {"levels: high becomes white", Tone(0, 0, 1, true), {20, 220}, 220, 255},
      {"levels: middle", Tone(0, 0, 1, true), {20, 220}, 120, 128},
      {"levels are ignored without auto", Tone(0, 0, 1, false), {20, 220}, 120, 120},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakeToneTable(c.adjustments, c.levels)[c.value], c.expected) << c.name;
}

TEST(AutoLevels, ClipsHalfAPercentAtEachEnd) {
  auto plane = std::make_unique<GreyPlane>();
  // The margin is filled too, so counting even one of its bytes would take the dark pixels past
  // 320 and make low 0 or 1.
  plane->fill(0);
  // 64,000 pixels: 320 (0.5 %) at 0 and at 255 are clipped; the rest spans 40..200.
  for (std::size_t i = 0; i < kPictureBytes; ++i)
    (*plane)[i] = static_cast<std::uint8_t>(40 + i % 161);
  for (std::size_t i = 0; i < 320; ++i) (*plane)[i] = 0;
  for (std::size_t i = 320; i < 640; ++i) (*plane)[i] = 255;
  (*plane)[kPictureBytes] = 1;  // the margin is not the picture
  const Levels levels = AutoLevels(*plane);
  EXPECT_EQ(levels.low, 40);
  EXPECT_EQ(levels.high, 200);
  // One more dark pixel and 0 is kept.
  (*plane)[700] = 0;
  EXPECT_EQ(AutoLevels(*plane).low, 0);
  // A flat picture has one level.
  plane->fill(77);
  EXPECT_EQ(AutoLevels(*plane).low, 77);
  EXPECT_EQ(AutoLevels(*plane).high, 77);
}

TEST(CaptureGrey, LumaWeighsTheChannelsAsTheEyeDoes) {
  struct Case {
    std::uint8_t r, g, b, average, luma;
  };
  // The luma figures fit weights of 0.299, 0.587 and 0.114, rounded to nearest: green alone gives
  // 149.7, so 150.
  const Case cases[] = {
      {0, 255, 0, 85, 150},      {255, 0, 0, 85, 76}, {0, 0, 255, 85, 29},
      {255, 255, 255, 255, 255}, {0, 0, 0, 0, 0},     {10, 20, 31, 20, 18},
  };
  for (const Case& c : cases) {
    bitmap::Bitmap picture(320, 200);
    picture.Set(5, 6, bitmap::Rgb(c.r, c.g, c.b));
    auto plane = std::make_unique<GreyPlane>();
    CaptureGrey(picture, GreyRule::kLuma, *plane);
    EXPECT_EQ((*plane)[6 * 320 + 5], c.luma);
    CaptureGrey(picture, GreyRule::kAverage, *plane);
    EXPECT_EQ((*plane)[6 * 320 + 5], c.average);
  }
}

TEST(ApplyTone, MapsThePictureAndLeavesTheMargin) {
  auto plane = std::make_unique<GreyPlane>();
  plane->fill(100);
  // Every entry but 100 is 0, so a byte mapped twice would end as 0, not 7.
  ToneTable table{};
  table[100] = 7;
  ApplyTone(table, *plane);
  EXPECT_EQ((*plane)[0], 7);
  EXPECT_EQ((*plane)[kPictureBytes - 1], 7);
  EXPECT_EQ((*plane)[kPictureBytes], 100);
}

}  // namespace
}  // namespace quellmoor::imaging
