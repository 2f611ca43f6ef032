/*
 * Collects a picture's stored pixels, as they arrive, into two upright results: a corner and the
 * whole, reduced when large. The constructor works out which stored rows and columns the corner
 * needs, and Row or Put copies those, turned, straight into place. The whole stays in stored
 * orientation, as a plain copy or as sums of linear light per square cell, until TakeWhole
 * averages the sums, encodes them as sRGB and turns the result. With a factor above 1 each pixel
 * must be delivered just once before TakeWhole, since the sums add up.
 */
#include "picture/Gather.h"

#include "imaging/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace quellmoor::picture::detail {

namespace {

// Twice the covering size of the screen.
constexpr std::uint64_t kCoverWidth = 640;
constexpr std::uint64_t kCoverHeight = 400;
// 255^2 cells of 65535 stay within a 32-bit sum.
constexpr int kMaxFactor = 255;

// Averages are taken in linear light because sRGB bytes are not proportional to light: half black
// and half white comes out at about 188, not 128.
struct LightTables {
  std::array<std::uint16_t, 256> toLinear{};  // sRGB byte -> linear 0..65535
  std::vector<std::uint8_t> toSrgb;           // linear 0..65535 -> sRGB byte
  LightTables() : toSrgb(65536) {
    for (int v = 0; v < 256; ++v)
      toLinear[v] =
          static_cast<std::uint16_t>(std::lround(imaging::SrgbToLinear(v / 255.0) * 65535));
    for (int l = 0; l < 65536; ++l)
      toSrgb[l] = static_cast<std::uint8_t>(std::lround(imaging::LinearToSrgb(l / 65535.0) * 255));
  }
};

const LightTables& Light() {
  static const LightTables tables;
  return tables;
}

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

}  // namespace

// Maps the stored pixel (x, y) of a w x h picture to its upright place (u, v). Values 5 to 8 swap
// the axes, so there u runs to h - 1 and v to w - 1. With 6 and a 400 x 300 picture, (10, 20) goes
// to (279, 10).
void ToUpright(Orientation o, int w, int h, int x, int y, int& u, int& v) {
  switch (o.value) {
    case 2:
      u = w - 1 - x;
      v = y;
      return;
    case 3:
      u = w - 1 - x;
      v = h - 1 - y;
      return;
    case 4:
      u = x;
      v = h - 1 - y;
      return;
    case 5:
      u = y;
      v = x;
      return;
    case 6:
      u = h - 1 - y;
      v = x;
      return;
    case 7:
      u = h - 1 - y;
      v = w - 1 - x;
      return;
    case 8:
      u = y;
      v = w - 1 - x;
      return;
    default:
      u = x;
      v = y;
      return;
  }
}

void ToStored(Orientation o, int w, int h, int u, int v, int& x, int& y) {
  // Undoing an orientation is an orientation too: 6 and 8 undo each other, the others themselves.
  const Orientation undo{o.value == 6 ? 8 : o.value == 8 ? 6 : o.value};
  // The undoing turn starts from the upright picture and so needs that picture's size: (279, 10)
  // in 300 x 400 goes back by 8 to (10, 20).
  ToUpright(undo, o.SwapsAxes() ? h : w, o.SwapsAxes() ? w : h, u, v, x, y);
}

int ReductionFactor(std::uint64_t uprightWidth, std::uint64_t uprightHeight) {
  // The smaller quotient keeps both sides of a large picture at or above the covering size: 4000 x
  // 3000 gives min(6, 7) = 6. The loop then raises it while the reduced picture holds more than
  // kMaxWholePixels.
  std::uint64_t factor = std::max<std::uint64_t>(
      1, std::min(uprightWidth / kCoverWidth, uprightHeight / kCoverHeight));
  while (factor < kMaxFactor &&
         CeilDiv(uprightWidth, factor) * CeilDiv(uprightHeight, factor) > kMaxWholePixels)
    ++factor;
  return static_cast<int>(std::min<std::uint64_t>(factor, kMaxFactor));
}

Gather::Gather(int width, int height, Orientation orientation, int cornerWidth, int cornerHeight,
               int factor)
    : width_(width), height_(height), orientation_(orientation), factor_(factor) {
  const int uprightWidth = orientation.SwapsAxes() ? height : width;
  const int uprightHeight = orientation.SwapsAxes() ? width : height;
  if (cornerWidth >= 0 && cornerHeight >= 0)
    corner_ =
        bitmap::Bitmap(std::min(uprightWidth, cornerWidth), std::min(uprightHeight, cornerHeight));
  if (!corner_.Empty()) {
    int ax, ay, bx, by;
    ToStored(orientation, width, height, 0, 0, ax, ay);
    // Two opposite corners bound the stored rectangle, but a flip can reverse their order, hence
    // min and max. With 3, a 1000 x 800 picture and a 320 x 200 corner, they are (999, 799) and
    // (680, 600), so all 800 rows are needed; unturned, 200 would do.
    ToStored(orientation, width, height, corner_.Width() - 1, corner_.Height() - 1, bx, by);
    cornerX0_ = std::min(ax, bx);
    cornerX1_ = std::max(ax, bx) + 1;
    cornerY0_ = std::min(ay, by);
    cornerY1_ = std::max(ay, by) + 1;
    rowsNeeded_ = cornerY1_;
  }
  if (factor_ == 1) {
    whole_ = bitmap::Bitmap(width, height);
    rowsNeeded_ = height;
  } else if (factor_ > 1) {
    sumWidth_ = static_cast<int>(CeilDiv(width, factor_));
    sumHeight_ = static_cast<int>(CeilDiv(height, factor_));
    sums_.assign(std::size_t{3} * sumWidth_ * sumHeight_, 0);
    rowsNeeded_ = height;
    // Builds the tables now, so Row and Put neither wait for that nor meet an allocation failure
    // from it.
    Light();
  }
}

void Gather::Accumulate(int x, int y, bitmap::Pixel pixel) {
  const auto& linear = Light().toLinear;
  std::uint32_t* cell =
      &sums_[3 * (static_cast<std::size_t>(y / factor_) * sumWidth_ + x / factor_)];
  cell[0] += linear[bitmap::Red(pixel)];
  cell[1] += linear[bitmap::Green(pixel)];
  cell[2] += linear[bitmap::Blue(pixel)];
}

void Gather::Row(int y, const bitmap::Pixel* row) {
  if (!corner_.Empty() && y >= cornerY0_ && y < cornerY1_) {
    if (orientation_.value == 1) {
      std::memcpy(corner_.ScanLine(y), row, sizeof(bitmap::Pixel) * corner_.Width());
    } else {
      for (int x = cornerX0_; x < cornerX1_; ++x) {
        int u, v;
        ToUpright(orientation_, width_, height_, x, y, u, v);
        corner_.Set(u, v, row[x]);
      }
    }
  }
  if (factor_ == 1) {
    std::memcpy(whole_.ScanLine(y), row, sizeof(bitmap::Pixel) * width_);
  } else if (factor_ > 1) {
    const auto& linear = Light().toLinear;
    std::uint32_t* cells = &sums_[3 * static_cast<std::size_t>(y / factor_) * sumWidth_];
    for (int x = 0; x < width_; x += factor_) {
      const int stop = std::min(width_, x + factor_);
      std::uint32_t r = 0, g = 0, b = 0;
      for (int i = x; i < stop; ++i) {
        r += linear[bitmap::Red(row[i])];
        g += linear[bitmap::Green(row[i])];
        b += linear[bitmap::Blue(row[i])];
      }
      cells[0] += r;
      cells[1] += g;
      cells[2] += b;
      cells += 3;
    }
  }
}

void Gather::Put(int x, int y, bitmap::Pixel pixel) {
  if (!corner_.Empty() && y >= cornerY0_ && y < cornerY1_ && x >= cornerX0_ && x < cornerX1_) {
    int u, v;
    ToUpright(orientation_, width_, height_, x, y, u, v);
    corner_.Set(u, v, pixel);
  }
  if (factor_ == 1) whole_.Set(x, y, pixel);
  if (factor_ > 1) Accumulate(x, y, pixel);
}

bitmap::Bitmap Gather::TakeWhole() {
  bitmap::Bitmap stored;
  if (factor_ == 1) {
    stored = std::move(whole_);
  } else if (factor_ > 1) {
    const auto& srgb = Light().toSrgb;
    stored = bitmap::Bitmap(sumWidth_, sumHeight_);
    for (int cy = 0; cy < sumHeight_; ++cy) {
      const std::uint32_t rows = std::min(factor_, height_ - cy * factor_);
      bitmap::Pixel* out = stored.ScanLine(cy);
      const std::uint32_t* cell = &sums_[3 * static_cast<std::size_t>(cy) * sumWidth_];
      for (int cx = 0; cx < sumWidth_; ++cx, cell += 3) {
        // Cells at the right and bottom edges may cover fewer pixels; dividing by the real count
        // keeps them from coming out too dark.
        const std::uint32_t count = rows * std::min(factor_, width_ - cx * factor_);
        // Adding half the count rounds to nearest and still fits 32 bits: 65025 * 65535 + 32512 is
        // 4261445887.
        const auto channel = [&](std::uint32_t sum) { return srgb[(sum + count / 2) / count]; };
        out[cx] = bitmap::Rgb(channel(cell[0]), channel(cell[1]), channel(cell[2]));
      }
    }
    // Frees the sums before the upright copy is allocated, so TakeWhole works only once.
    sums_ = {};
  } else {
    return {};
  }
  if (orientation_.value == 1) return stored;
  // The reduced picture's size in stored orientation, turned upright like the full one.
  const int w = stored.Width();
  const int h = stored.Height();
  bitmap::Bitmap upright(orientation_.SwapsAxes() ? h : w, orientation_.SwapsAxes() ? w : h);
  for (int y = 0; y < h; ++y) {
    const bitmap::Pixel* row = stored.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      int u, v;
      ToUpright(orientation_, w, h, x, y, u, v);
      upright.Set(u, v, row[x]);
    }
  }
  return upright;
}

}  // namespace quellmoor::picture::detail
