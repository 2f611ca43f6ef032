/*
 * Reduces a bitmap to one grey byte per pixel, written row after row from the plane's start, and
 * can then cut those bytes to four levels.
 */
#include "imaging/GreyPlane.h"

#include <cassert>

namespace quellmoor::imaging {

void CaptureGrey(const bitmap::Bitmap& picture, GreyPlane& plane) {
  assert(picture.Width() >= kPictureWidth && picture.Height() >= kPictureHeight);
  std::uint8_t* out = plane.data();
  for (int y = 0; y < kPictureHeight; ++y) {
    const bitmap::Pixel* row = picture.ScanLine(y);
    for (int x = 0; x < kPictureWidth; ++x) {
      const bitmap::Pixel p = row[x];
      // At most 765 / 3 = 255, so the cast loses nothing.
      const unsigned sum = bitmap::Red(p) + bitmap::Green(p) + bitmap::Blue(p);
      *out++ = static_cast<std::uint8_t>(sum / 3);
    }
  }
}

void QuantiseGrey(GreyPlane& plane) {
  for (std::size_t i = 0; i < kPictureBytes; ++i) plane[i] &= 0xC0;
}

}  // namespace quellmoor::imaging
