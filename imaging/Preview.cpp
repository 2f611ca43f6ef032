#include "imaging/Preview.h"

#include <cassert>

namespace quellmoor::imaging {

using bitmap::Grey;
using bitmap::Pixel;

void RenderPreview(const GreyPlane& plane, bitmap::Bitmap& evenField, bitmap::Bitmap& oddField) {
  assert(evenField.Width() == kPictureWidth && evenField.Height() == kPictureHeight);
  assert(oddField.Width() == kPictureWidth && oddField.Height() == kPictureHeight);

  for (int y = 0; y < kPictureHeight; ++y) {
    const std::uint8_t* source = plane.data() + y * kPictureWidth;
    Pixel* row = evenField.ScanLine(y);
    for (int x = 0; x < kPictureWidth; x += 2) row[x] = row[x + 1] = Grey(source[x]);
  }
  for (int y = 0; y < kPictureHeight; ++y) {
    const std::uint8_t* source = plane.data() + y * kPictureWidth;
    Pixel* row = oddField.ScanLine(y);
    for (int x = 1; x < kPictureWidth; x += 2) {
      row[x] = Grey(source[x]);
      if (x + 1 < kPictureWidth) row[x + 1] = Grey(source[x]);
    }
  }
  for (int y = 0; y < kPictureHeight; ++y) {
    Pixel* even = evenField.ScanLine(y);
    const Pixel* odd = oddField.ScanLine(y);
    for (int x = 0; x < kPictureWidth; ++x) {
      const unsigned blend = (bitmap::Blue(even[x]) + bitmap::Blue(odd[x])) / 2;
      even[x] = Grey(static_cast<std::uint8_t>(blend));
    }
  }
}

}  // namespace quellmoor::imaging
