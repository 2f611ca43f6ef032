#pragma once
// Collects a decoder's pixels, in whatever order they come, into what the reader keeps: the
// upright top-left corner at full size, and the whole picture reduced by a whole factor in linear
// light. Internal to the picture library.

#include "bitmap/Bitmap.h"

#include <cstdint>
#include <vector>

namespace quellmoor::picture::detail {

// The Exif orientation (1-8) of the stored picture: how its rows and columns are shown.
//   1 as stored   2 mirrored left-right   3 turned 180   4 mirrored top-bottom
//   5 transposed  6 turned 90 clockwise   7 transversed  8 turned 90 anticlockwise
// 5 to 8 swap width and height.
struct Orientation {
  int value = 1;
  bool SwapsAxes() const { return value >= 5 && value <= 8; }
};

// The upright (u, v) of stored pixel (x, y) in a stored width x height picture, and back.
void ToUpright(Orientation o, int width, int height, int x, int y, int& u, int& v);
void ToStored(Orientation o, int width, int height, int u, int v, int& x, int& y);

// The whole factor by which a picture of uprightWidth x uprightHeight may be reduced for
// framing: as much as leaves it at least twice the covering size of the 320 x 200 screen
// (640 x 400 covered), then more only while it would have over kMaxWholePixels pixels.
inline constexpr std::uint64_t kMaxWholePixels = std::uint64_t{1} << 21;
int ReductionFactor(std::uint64_t uprightWidth, std::uint64_t uprightHeight);

class Gather {
 public:
  // A stored picture of width x height (> 0) pixels shown with `orientation`. Keeps the upright
  // corner min(uprightWidth, cornerWidth) x min(uprightHeight, cornerHeight) when cornerWidth
  // and cornerHeight are >= 0 (-1: no corner), and the whole reduced by `factor` (>= 1) when factor
  // > 0. Both are white until their pixels arrive. Throws std::bad_alloc.
  Gather(int width, int height, Orientation orientation, int cornerWidth, int cornerHeight,
         int factor);

  // Stored rows at and after this one are not needed.
  int RowsNeeded() const { return rowsNeeded_; }

  // Stored row y, `width` pixels (the fourth byte ignored). Each row at most once.
  void Row(int y, const bitmap::Pixel* row);
  // Stored pixel (x, y), for decoders that deliver pixels apart (interlaced PNG). Each at most
  // once.
  void Put(int x, int y, bitmap::Pixel pixel);

  // The corner (empty when not kept), upright.
  bitmap::Bitmap TakeCorner() { return std::move(corner_); }
  // The reduced whole (empty when not kept), upright; pixels that never arrived count as black
  // in a reduced picture and stay white in an unreduced one.
  bitmap::Bitmap TakeWhole();

 private:
  void Accumulate(int x, int y, bitmap::Pixel pixel);

  int width_, height_;
  Orientation orientation_;
  int factor_;
  // The corner's stored rectangle [x0, x1) x [y0, y1).
  int cornerX0_ = 0, cornerX1_ = 0, cornerY0_ = 0, cornerY1_ = 0;
  int rowsNeeded_ = 0;
  bitmap::Bitmap corner_;
  bitmap::Bitmap whole_;              // stored orientation, factor 1
  int sumWidth_ = 0, sumHeight_ = 0;  // factor > 1: the reduced grid
  std::vector<std::uint32_t> sums_;   // red, green, blue in linear light (0..65535) per cell
};

}  // namespace quellmoor::picture::detail
