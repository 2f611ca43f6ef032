#pragma once
// A dither that sees the interlace: it chooses each plane pixel for the light the eye will see.
//
// The C64 shows plane pixels x-1 and x at screen column x, one in each frame, fifty times a
// second each, so the eye sees their mean light; at column 0 the other frame shows black. The
// four levels are the chosen scheme's colours, whose light is far from 0, 64, 128 and 192. So
// this dither works in light (relative luminance, 0..1, of the sRGB-decoded colours):
//   target  T = Y3 * lin(g / 255) for the captured grey g: white comes out at the brightest level
//   seen    (Y[q(x-1)] + Y[q(x)]) / 2, and Y[q(0)] / 2 at column 0
// Rows are visited in serpentine order; each step chooses the plane pixel that completes the next
// seen pixel, looking one step ahead, with a price on the difference between the two frames'
// light as the eye sees it at 25 Hz (against the steps of its neighbours before it and above it,
// imaging/SeenFlicker.h) and a larger one on a jump of two or more levels, so that areas do not
// shimmer. The remaining error, signed, goes to the seen pixels not yet completed with
// Floyd-Steinberg's weights. Deterministic: the same plane and light give the same bytes.

#include "imaging/GreyPlane.h"
#include "imaging/Palette.h"

#include <array>

namespace quellmoor::imaging {

// The light of plane levels 0..3 (0, 64, 128, 192), relative luminance 0..1. Level 0 is black in
// every scheme; the dither expects 0 <= Y0 <= Y1 <= Y2 <= Y3 and Y3 > 0.
using LevelLight = std::array<float, 4>;

// Luminance() of each level's colour in `palette`.
LevelLight LightOfLevels(const LevelColours& colours, const C64Palette& palette);

// The light every program gives this dither for a scheme's levels: their colours in the pepto
// palette, whatever palette a preview is drawn in, so that the window, the converter and the page
// make the same plane.
LevelLight DitherLight(const LevelColours& colours);

// DitherLight of the greyscale scheme's levels (black, dark grey, grey, light grey).
const LevelLight& GreyscaleLight();

// Replaces the picture rows of `plane` (captured grey 0-255) by levels 0, 64, 128 and 192 chosen
// for the seen light under `light`. The margin is left alone.
void DitherInterlace(GreyPlane& plane, const LevelLight& light);

// DitherInterlace with GreyscaleLight(): the method table's entry.
void DitherInterlaceGreyscale(GreyPlane& plane);

}  // namespace quellmoor::imaging
