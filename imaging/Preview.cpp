#include "imaging/Preview.h"

#include <cassert>

namespace quellmoor::imaging {

using bitmap::Grey;
using bitmap::Pixel;

void RenderPreview(const GreyPlane& plane, bitmap::Bitmap& evenField, bitmap::Bitmap& oddField) {
  assert(evenField.Width() == kPictureWidth && evenField.Height() == kPictureHeight);
  assert(oddField.Width() == kPictureWidth && oddField.Height() == kPictureHeight);

  // One pass a row, for the same fields as drawing each and blending: the even field's column
  // x shows P(x AND ~1), the odd field's P((x - 1) OR 1), so the blend is (P(x-1) + P(x)) div 2.
  for (int y = 0; y < kPictureHeight; ++y) {
    const std::uint8_t* source = plane.data() + y * kPictureWidth;
    Pixel* even = evenField.ScanLine(y);
    Pixel* odd = oddField.ScanLine(y);
    even[0] = Grey(static_cast<std::uint8_t>((source[0] + bitmap::Blue(odd[0])) / 2));
    for (int x = 1; x < kPictureWidth - 1; x += 2) odd[x] = odd[x + 1] = Grey(source[x]);
    odd[kPictureWidth - 1] = Grey(source[kPictureWidth - 1]);
    for (int x = 1; x < kPictureWidth; ++x)
      even[x] = Grey(static_cast<std::uint8_t>((source[x - 1] + source[x]) / 2));
  }
}

}  // namespace quellmoor::imaging
