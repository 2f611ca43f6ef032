#include "picture/Gather.h"

#include <gtest/gtest.h>

namespace quellmoor::picture::detail {
namespace {

// Every orientation maps the stored picture onto the upright one and back.
TEST(Orientation, UprightAndStoredAreInverse) {
  const int w = 5, h = 3;
  for (int o = 1; o <= 8; ++o) {
    const Orientation orientation{o};
    const int uw = orientation.SwapsAxes() ? h : w;
    const int uh = orientation.SwapsAxes() ? w : h;
    std::vector<int> seen(static_cast<std::size_t>(w * h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int u, v, x2, y2;
        ToUpright(orientation, w, h, x, y, u, v);
        ASSERT_TRUE(u >= 0 && u < uw && v >= 0 && v < uh) << o;
        ++seen[static_cast<std::size_t>(v * uw + u)];
        ToStored(orientation, w, h, u, v, x2, y2);
        EXPECT_EQ(x2, x) << o;
        EXPECT_EQ(y2, y) << o;
      }
    for (int n : seen) EXPECT_EQ(n, 1) << o;
  }
}

// Rows in any order, and pixels one at a time, give the same reduced picture.
TEST(Gather, OrderOfArrivalDoesNotMatter) {
  const int w = 9, h = 7;
  auto pixel = [](int x, int y) { return bitmap::Rgb(x * 20, y * 30, 200); };
  Gather rows(w, h, Orientation{}, 4, 4, 2);
  Gather pixels(w, h, Orientation{}, 4, 4, 2);
  std::vector<bitmap::Pixel> row(w);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) row[x] = pixel(x, y);
    rows.Row(y, row.data());
  }
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) pixels.Put(x, y, pixel(x, y));
  EXPECT_EQ(rows.TakeCorner(), pixels.TakeCorner());
  const bitmap::Bitmap whole = rows.TakeWhole();
  EXPECT_EQ(whole, pixels.TakeWhole());
  EXPECT_EQ(whole.Width(), 5);  // the last column and row average what there is
  EXPECT_EQ(whole.Height(), 4);
  EXPECT_EQ(whole.At(4, 3), pixel(8, 6));
}

}  // namespace
}  // namespace quellmoor::picture::detail
