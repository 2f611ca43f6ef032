#pragma once
// The true-colour preview: what a PAL CRT shows of the two frames the C64 alternates.
//
// The viewer shows frame A unshifted and frame B one pixel to the right, each on every other
// frame. A multicolor pixel is two screen pixels wide, so screen column x shows
//
//   frame A  the level of plane column x & ~1 (the even column at or left of x)
//   frame B  the level of plane column (x - 1) | 1 (the odd column at or left of x); column 0,
//            which the shift leaves uncovered, shows the background (level 0)
//
// and the eye, at 50 frames a second, sees the mean of the two lights: the pixel is the average
// of the two palette colours in linear light, encoded back as sRGB and rounded. Plane bytes are
// read as the MCI encoder codes them: 64 -> level 1, 128 -> 2, 192 -> 3, anything else -> 0.
// Rows 200-249 of the plane are never read.

#include "bitmap/Bitmap.h"
#include "imaging/GreyPlane.h"
#include "imaging/Palette.h"

namespace quellmoor::imaging {

// Draws the preview of the plane's picture rows into `out`, which must be 320 x 200; every pixel
// is written (fourth byte 0). `levels` gives the C64 colour (0-15) of each level, `palette`
// their RGB.
void RenderColourPreview(const GreyPlane& plane, const LevelColours& levels,
                         const C64Palette& palette, bitmap::Bitmap& out);

// The colour the eye sees where two C64 colours alternate: the linear-light mean of `a` and `b`,
// as sRGB rounded to the nearest byte.
bitmap::Pixel BlendLight(Rgb a, Rgb b);

}  // namespace quellmoor::imaging
