#pragma once
// The colour conversion: a framed RGB picture to a ColourPicture (imaging/ColourPicture.h) whose
// display follows the picture. Opt-in beside the grey conversion, which it does not touch.

#include "bitmap/Bitmap.h"
#include "imaging/Adjustments.h"
#include "imaging/ColourPicture.h"
#include "imaging/Dither.h"
#include "imaging/Palette.h"

namespace quellmoor::imaging {

struct ColourSettings {
  ColourLayout layout = ColourLayout::kScreenPerFrame;
  // The diffusion kernel of the remaining error: kNone diffuses nothing; kInterlace is taken as
  // the default kernel.
  DitherMethod dither = DitherMethod::kFloydSteinberg;
  PaletteId palette = PaletteId::kColodore;  // the colours the conversion aims at

  friend bool operator==(const ColourSettings&, const ColourSettings&) = default;
};

// Converts `framed`, exactly 320 x 200 sRGB, into `out`: the background, every cell's colours
// and every pixel of both frames, as `settings.layout` allows. Deterministic.
void ConvertColour(const bitmap::Bitmap& framed, const ColourSettings& settings,
                   ColourPicture& out);

// The picture as the colour conversion sees it: `picture` framed by `adjustments` (as the grey
// conversion frames it) and its tone applied to each channel. 320 x 200.
bitmap::Bitmap PrepareColour(const bitmap::Bitmap& picture, const Adjustments& adjustments);

}  // namespace quellmoor::imaging
