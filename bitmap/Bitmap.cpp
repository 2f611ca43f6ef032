/*
 * Builds, resizes and enlarges pictures held as one contiguous array of rows without padding. Each
 * size change must keep the array at exactly width times height pixels, since rows are found by
 * multiplying with the width.
 */
#include "bitmap/Bitmap.h"

#include <algorithm>
#include <stdexcept>

namespace quellmoor::bitmap {

namespace {

// Runs before sizes are cast to std::size_t, where a negative one would turn huge.
void CheckSize(int width, int height) {
  if (width < 0 || height < 0) throw std::invalid_argument("bitmap size must not be negative");
}

}  // namespace

Bitmap::Bitmap(int width, int height) {
  CheckSize(width, height);
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kWhite);
}

void Bitmap::SetWidth(int width) {
  CheckSize(width, height_);
  if (width == width_) return;
  // A new width moves the start of every row after the first: from 4 to 3 columns, row 1 starts at
  // index 3, not 4. So rows are copied one by one into a new bitmap.
  Bitmap resized(width, height_);
  const int keep = std::min(width, width_);
  for (int y = 0; y < height_; ++y) std::copy_n(ScanLine(y), keep, resized.ScanLine(y));
  *this = std::move(resized);
}

void Bitmap::SetHeight(int height) {
  CheckSize(width_, height);
  if (height == height_) return;
  // Rows are contiguous, so the surviving rows are one prefix of the pixel array.
  pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height), kWhite);
  // Set only after the resize, so a failed allocation leaves height and pixels in agreement.
  height_ = height;
}

void Fit(Bitmap& picture, int width, int height) {
  picture.SetWidth(width);
  picture.SetHeight(height);
}

Bitmap Enlarged(const Bitmap& picture, int factor) {
  if (factor < 1) throw std::invalid_argument("enlargement factor must be 1 or more");
  Bitmap large(picture.Width() * factor, picture.Height() * factor);
  for (int y = 0; y < large.Height(); ++y) {
    const Pixel* source = picture.ScanLine(y / factor);
    Pixel* row = large.ScanLine(y);
    for (int x = 0; x < large.Width(); ++x) row[x] = source[x / factor];
  }
  return large;
}

}  // namespace quellmoor::bitmap
