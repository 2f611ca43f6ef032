#include "imaging/Conversion.h"

#include "imaging/Framing.h"
#include "imaging/Tone.h"

namespace quellmoor::imaging {

void Convert(const bitmap::Bitmap& picture, DitherMethod method, GreyPlane& plane,
             PreviewFields& fields, const LevelLight& light) {
  CaptureGrey(picture, plane);
  ApplyDither(method, plane, light);
  QuantiseGrey(plane);  // the only quantisation without a dither; a no-op after one
  RenderPreview(plane, fields.even, fields.odd);
}

void Convert(const bitmap::Bitmap& picture, DitherMethod method, const Adjustments& adjustments,
             GreyPlane& plane, PreviewFields& fields, const LevelLight& light) {
  ConvertPlane(picture, method, adjustments, plane, light);
  RenderPreview(plane, fields.even, fields.odd);
}

void ConvertPlane(const bitmap::Bitmap& picture, DitherMethod method,
                  const Adjustments& adjustments, GreyPlane& plane, const LevelLight& light) {
  // A picture that already covers the screen is captured where it is, without a framed copy.
  const bool covers = adjustments.framing == Framing::kNone && picture.Width() >= kPictureWidth &&
                      picture.Height() >= kPictureHeight;
  const bitmap::Bitmap framed = covers ? bitmap::Bitmap() : Frame(picture, adjustments);
  CaptureGrey(covers ? picture : framed, adjustments.grey, plane);
  if (ChangesTone(adjustments))
    ApplyTone(MakeToneTable(adjustments, adjustments.autoLevels ? AutoLevels(plane) : Levels{}),
              plane);
  ApplyDither(method, plane, light);
  QuantiseGrey(plane);
}

}  // namespace quellmoor::imaging
