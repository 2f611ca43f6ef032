#pragma once
// What a picture could look like with the C64's colours but none of its cell rules: two
// free-colour conversions `make quality` sets beside the formats, so each picture shows its
// headroom. Both diffuse their error with Floyd-Steinberg in linear RGB, choose the colour
// nearest (Euclidean) in linear RGB to the pixel plus its carried error, and clamp that sum to
// 0..1 per channel first, so an area outside the palette's reach cannot pile up error without
// end. Neither knows cells, a background or a colour RAM.
//
//   one frame  160 x 200 multicolor pixels, each the linear mean of its two screen pixels of the
//              source, in row order, over the 16 colours; each pixel shown two screen pixels
//              wide, in both frames alike (no flicker).
//   interlace  the 320 x 200 screen pixels in serpentine order (even rows left to right, odd rows
//              right to left, the kernel mirrored), each the linear mean of two colours, one per
//              frame, whose relative luminances (Rec. 709 weights of the linear channels, white
//              1: imaging::Luminance) differ by at most 0.1; a colour with itself is one choice.
//
// Deterministic. `source` is 320 x 200 sRGB; the frames must be 320 x 200 and are all written.

#include "bitmap/Bitmap.h"
#include "imaging/Palette.h"

namespace quellmoor::bench {

// The largest luminance step between the two frames the interlace reference allows.
inline constexpr double kReferenceLightStep = 0.1;

void OneFrameReference(const bitmap::Bitmap& source, const imaging::C64Palette& palette,
                       bitmap::Bitmap& frame);

void InterlaceReference(const bitmap::Bitmap& source, const imaging::C64Palette& palette,
                        bitmap::Bitmap& frameA, bitmap::Bitmap& frameB);

}  // namespace quellmoor::bench
