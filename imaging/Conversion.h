#pragma once
// One whole conversion, the same for the window and the command-line converter.

#include "bitmap/Bitmap.h"
#include "imaging/Dither.h"
#include "imaging/GreyPlane.h"
#include "imaging/Preview.h"

namespace quellmoor::imaging {

// The two preview fields, 320 x 200 and white when made, kept from one conversion to the next.
struct PreviewFields {
  bitmap::Bitmap even{kPictureWidth, kPictureHeight};  // the blended preview after a conversion
  bitmap::Bitmap odd{kPictureWidth, kPictureHeight};
};

// CaptureGrey from `picture` (at least 320 x 200), the dither of `method`, QuantiseGrey,
// RenderPreview. Afterwards the plane's picture rows hold the quantised picture and
// `fields.even` the preview.
void Convert(const bitmap::Bitmap& picture, DitherMethod method, GreyPlane& plane,
             PreviewFields& fields);

}  // namespace quellmoor::imaging
