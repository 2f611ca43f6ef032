#pragma once
// What the screen shows of a conversion beyond the blend (Conversion::ColourView): each of the
// two frames the C64 alternates, and where the eye sees them flicker. The window's C64 Screen and
// the page's larger preview show these.

#include "bitmap/Bitmap.h"
#include "imaging/GreyPlane.h"
#include "imaging/Palette.h"
#include "imaging/SeenFlicker.h"

#include <span>

#include "conversion/Conversion.h"

namespace quellmoor::conversion {

struct PreviewFrames {
  bitmap::Bitmap a{imaging::kPictureWidth, imaging::kPictureHeight};
  bitmap::Bitmap b{imaging::kPictureWidth, imaging::kPictureHeight};
  // The screen columns that show the picture: all but the FLI layouts' leftmost band, for the
  // flicker measures (imaging/SeenFlicker.h).
  imaging::ScreenColumns columns;
};

// What frame A and frame B each show at every screen pixel in `palette`
// (imaging::RenderScreenFrames): of the C64 picture held, of the colour conversion, or of the
// grey one in its scheme's colours. A picture of one frame (Koala, FLI) shows frame A in both,
// as the screen does, so nothing alternates. ColourView is their mean in light. Throws as
// ColourView.
void RenderFrames(Conversion& conversion, imaging::PaletteId palette, PreviewFrames& out);

// The seen flicker at which the flicker map's heat is whitest: a step of a quarter of white's
// light between the frames, over an area.
inline constexpr float kFlickerMapFull = 0.25f;

// The flicker map: `picture` (320 x 200) in grey ((r + g + b) / 3, so that none of its colours
// passes for heat) dimmed to a third, and over it the heat of `flicker`
// (64,000 values, imaging::SeenFlickerMap): with t = flicker / kFlickerMapFull, at most 1, the
// colour runs from red (t = 0) through yellow (1/2) to white (1), laid over with the weight
// min(1, 3 t), so where nothing flickers the dimmed picture shows alone. `out` 320 x 200.
void RenderFlickerMap(const bitmap::Bitmap& picture, std::span<const float> flicker,
                      bitmap::Bitmap& out);

}  // namespace quellmoor::conversion
