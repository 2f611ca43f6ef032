#pragma once
// The colour conversion of the FLI layouts (ColourLayout::kFli and kIfli): a framed RGB picture
// to a ColourPicture whose screen colours change on every raster line. ConvertColour hands these
// layouts here; nothing else calls it.
//
// What it decides, for what a PAL screen shows of screen columns kFliBugColumns..319 (the
// leftmost three cell columns show no picture):
//   - each raster line's background (bit pair 00);
//   - each cell's colour RAM (bit pair 11), one for its eight lines;
//   - each 4 x 1 run's two screen colours (bit pairs 01 and 10), in `screens[y % 8]`, of each
//     frame apart for kIfli;
//   - every multicolor pixel: kFli one frame (b == a), kIfli two frames, frame B one screen pixel
//     to the right, flicker priced as ColourSettings::flicker says.
// The three leftmost cell columns are left all zero (bit pair 00, no colours), and for kIfli
// frame B's last pixel of them, which is seen at screen column kFliBugColumns, shows the line's
// background. Deterministic, whatever the number of threads.

#include "bitmap/Bitmap.h"
#include "imaging/ColourConversion.h"
#include "imaging/ColourPicture.h"

namespace quellmoor::imaging::detail {

// `framed` is 320 x 200 sRGB, of which screen columns kFliBugColumns..319 are converted;
// `settings.layout` is kFli or kIfli; `threads` 1 or 2, the result the same.
void ConvertFli(const bitmap::Bitmap& framed, const ColourSettings& settings, int threads,
                ColourPicture& out);

}  // namespace quellmoor::imaging::detail
