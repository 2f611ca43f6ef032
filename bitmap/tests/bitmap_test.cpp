/*
 * Tests pictures as they are created, fitted to a size, enlarged and read by row, along with the
 * order of the colour channels in a pixel. The tests that move or address pixels start from
 * Numbered, so a misplaced pixel shows up as a wrong value.
 */
#include "bitmap/Bitmap.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace quellmoor::bitmap {
namespace {

TEST(Bitmap, NewBitmapIsWhite) {
  const Bitmap b(3, 2);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 2);
  for (Pixel p : b.Pixels()) EXPECT_EQ(p, kWhite);
  EXPECT_TRUE(Bitmap().Empty());
  EXPECT_THROW(Bitmap(-1, 1), std::invalid_argument);
}

TEST(Bitmap, PixelLayoutIsBlueGreenRedX) {
  constexpr Pixel p = Rgb(0x11, 0x22, 0x33);
  EXPECT_EQ(p, 0x00112233u);
  EXPECT_EQ(Blue(p), 0x33);
  EXPECT_EQ(Green(p), 0x22);
  EXPECT_EQ(Red(p), 0x11);
  EXPECT_EQ(Grey(0x80), 0x00808080u);
}

// A picture whose every pixel names its own position, to see where each one ends up.
Bitmap Numbered(int width, int height) {
  // The values stay distinct while the width is at most 1000; column 5 of row 2 holds 2005.
  Bitmap b(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.Set(x, y, static_cast<Pixel>(y * 1000 + x));
  return b;
}

TEST(Bitmap, FitKeepsTopLeftAndFillsWhite) {
  struct Case {
    int width, height, fitWidth, fitHeight;
  };
  // The cases cover a source larger or smaller in both directions, larger in just one, empty, and
  // already the right size.
  for (const Case& c : {Case{640, 400, 320, 200}, Case{100, 50, 320, 200}, Case{400, 50, 320, 200},
                        Case{100, 300, 320, 200}, Case{0, 0, 320, 200}, Case{320, 200, 320, 200}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Bitmap b = Numbered(c.width, c.height);
    Fit(b, c.fitWidth, c.fitHeight);
    ASSERT_EQ(b.Width(), c.fitWidth);
    ASSERT_EQ(b.Height(), c.fitHeight);
    for (int y = 0; y < c.fitHeight; ++y)
      for (int x = 0; x < c.fitWidth; ++x) {
        const Pixel want =
            (x < c.width && y < c.height) ? static_cast<Pixel>(y * 1000 + x) : kWhite;
        ASSERT_EQ(b.At(x, y), want) << "at " << x << "," << y;
      }
  }
}

TEST(Bitmap, EnlargedRepeatsEachPixelInASquare) {
  const Bitmap b = Numbered(3, 2);
  for (int factor : {1, 3}) {
    const Bitmap large = Enlarged(b, factor);
    ASSERT_EQ(large.Width(), 3 * factor);
    ASSERT_EQ(large.Height(), 2 * factor);
    // Integer division maps each enlarged pixel back to its source: with factor 3, columns 6 to 8
    // all read column 2.
    for (int y = 0; y < large.Height(); ++y)
      for (int x = 0; x < large.Width(); ++x)
        ASSERT_EQ(large.At(x, y), b.At(x / factor, y / factor)) << factor << ": " << x << "," << y;
  }
  EXPECT_THROW(Enlarged(b, 0), std::invalid_argument);
}

TEST(Bitmap, ScanLineIsRowMajorTopFirst) {
  Bitmap b = Numbered(4, 3);
  EXPECT_EQ(b.ScanLine(2)[1], 2001u);
  // Neighbouring rows start exactly one width apart, 4 pixels here, so there is no padding between
  // them.
  EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), 4);
}

}  // namespace
}  // namespace quellmoor::bitmap
