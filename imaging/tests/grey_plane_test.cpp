/*
 * Checks that a picture becomes one grey byte per pixel, 320 to a row, and that those bytes are
 * then rounded down to four levels. Each test builds its own plane, runs the call on it and looks
 * at single bytes by the index y * 320 + x. Two tests fill the bytes from kPictureBytes on
 * beforehand, so a write past the picture shows.
 */
#include "imaging/GreyPlane.h"

#include <gtest/gtest.h>
#include <memory>

namespace quellmoor::imaging {
namespace {

using bitmap::Bitmap;
using bitmap::Rgb;

TEST(CaptureGrey, AveragesTheThreeChannelsTruncating) {
  struct Case {
    std::uint8_t r, g, b, grey;
  };
  // 128 + 128 + 127 is 383, a third of which is 127.67, so rounding to nearest would give 128 and
  // fail.
  const Case cases[] = {
      {255, 255, 255, 255}, {128, 128, 127, 127}, {255, 0, 0, 85},
      {1, 1, 0, 0},         {0, 0, 0, 0},         {10, 20, 31, 20},
  };
  for (const Case& c : cases) {
    Bitmap picture(320, 200);
    picture.Set(17, 123, Rgb(c.r, c.g, c.b) | 0xFF000000u);  // the fourth byte is ignored
    auto plane = std::make_unique<GreyPlane>();
    CaptureGrey(picture, *plane);
    EXPECT_EQ((*plane)[123 * 320 + 17], c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ((*plane)[0], 255);  // white elsewhere
  }
}

TEST(CaptureGrey, ReadsTopLeftOfALargerPictureAndLeavesTheMargin) {
  Bitmap picture(400, 300);
  picture.Set(319, 199, Rgb(3, 3, 3));
  picture.Set(320, 0, Rgb(0, 0, 0));  // outside the 320 x 200 window: never read
  auto plane = std::make_unique<GreyPlane>();
  plane->fill(7);
  CaptureGrey(picture, *plane);
  EXPECT_EQ((*plane)[63999], 3);
  EXPECT_EQ((*plane)[319], 255);
  for (std::size_t i = kPictureBytes; i < kPlaneBytes; ++i) ASSERT_EQ((*plane)[i], 7);
}

TEST(QuantiseGrey, RoundsDownToFourLevels) {
  auto plane = std::make_unique<GreyPlane>();
  // The cast wraps every 256 bytes, so indices 0 to 255 hold each byte value once.
  for (std::size_t i = 0; i < kPlaneBytes; ++i) (*plane)[i] = static_cast<std::uint8_t>(i);
  QuantiseGrey(*plane);
  for (int v = 0; v < 256; ++v) {
    const int want = v < 64 ? 0 : v < 128 ? 64 : v < 192 ? 128 : 192;
    ASSERT_EQ((*plane)[v], want) << v;
  }
  for (std::size_t i = kPictureBytes; i < kPlaneBytes; ++i)  // margin untouched
    ASSERT_EQ((*plane)[i], static_cast<std::uint8_t>(i));

  const GreyPlane once = *plane;  // a second call changes nothing
  QuantiseGrey(*plane);
  EXPECT_EQ(*plane, once);
}

}  // namespace
}  // namespace quellmoor::imaging
