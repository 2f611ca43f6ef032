#include "imaging/Conversion.h"

namespace quellmoor::imaging {

void Convert(const bitmap::Bitmap& picture, DitherMethod method, GreyPlane& plane,
             PreviewFields& fields) {
  CaptureGrey(picture, plane);
  ApplyDither(method, plane);
  QuantiseGrey(plane);  // the only quantisation without a dither; a no-op after one
  RenderPreview(plane, fields.even, fields.odd);
}

}  // namespace quellmoor::imaging
