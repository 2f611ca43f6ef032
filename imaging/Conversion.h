#pragma once
// One whole conversion, the same for the window and the command-line converter.

#include "bitmap/Bitmap.h"
#include "imaging/Adjustments.h"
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
// `fields.even` the preview. `light` is the chosen scheme's level light, for kInterlace.
void Convert(const bitmap::Bitmap& picture, DitherMethod method, GreyPlane& plane,
             PreviewFields& fields, const LevelLight& light = GreyscaleLight());

// The conversion with `adjustments`: Frame (imaging/Framing.h) `picture` to 320 x 200, capture
// grey by the grey rule, apply the tone table (imaging/Tone.h; automatic levels measure the
// captured plane), then the dither, QuantiseGrey and RenderPreview as above.
// `picture` is any size: with kNone its top-left 320 x 200 is used, white where smaller; with the
// other framings it is the whole picture (the picture reader's reduced copy will do: see
// picture/PictureReader.h). A default `adjustments` gives the bytes of the call above.
void Convert(const bitmap::Bitmap& picture, DitherMethod method, const Adjustments& adjustments,
             GreyPlane& plane, PreviewFields& fields, const LevelLight& light = GreyscaleLight());

// The call above without RenderPreview, for a caller that may need no preview (a batch writing
// files alone); RenderPreview(plane, ...) afterwards gives the same fields.
void ConvertPlane(const bitmap::Bitmap& picture, DitherMethod method,
                  const Adjustments& adjustments, GreyPlane& plane,
                  const LevelLight& light = GreyscaleLight());

}  // namespace quellmoor::imaging
