#pragma once
// Framing a picture to the 320 x 200 screen: which part of it is shown, at what scale, on what
// shape of pixel. A pure step from one explicit picture to a 320 x 200 one; the resampling is
// stb_image_resize's, in linear light.

#include "bitmap/Bitmap.h"
#include "imaging/Adjustments.h"

namespace quellmoor::imaging {

// The width of one C64 screen pixel over its height, as a television shows it.
//
// A television line is sampled into square pixels at 14.75 MHz (PAL) or 12 3/11 MHz (NTSC,
// 135/11): the rates of the 768 x 576 and 640 x 480 square-pixel rasters. The VIC-II sends a
// hires pixel at its dot clock, 4.433618750 MHz x 16/9 = 7.881984 MHz (PAL) or 3.579545 MHz x
// 16/7 = 8.181818 MHz (NTSC), and each of its lines takes two lines of the interlaced raster,
// because it draws every frame on the same field. One pixel is therefore
//   PAL:  14.75 / 7.881984 / 2          = 0.9357 as wide as tall
//   NTSC: (135/11) / (8.181818...) / 2  = 0.75
// The picture keeps 320 columns (the interlace halves each multicolor pixel), so these are the
// figures for one of the 320 x 200 plane's pixels.
double PixelWidthOverHeight(PixelAspect aspect);

// Where a picture lands on the 320 x 200 screen under a framing: the part of the picture that is
// shown (in picture pixels, fractional) and the screen rectangle it fills (whole pixels).
struct Placement {
  double sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
  int screenX = 0, screenY = 0, screenWidth = 0, screenHeight = 0;
};

// The placement of a width x height picture (both > 0) for kFit, kFill and kStretch:
//   kFit      the whole picture, as large as fits with its shape kept on `aspect`'s pixels,
//             centred; the rest of the screen is the pad colour;
//   kFill     the screen covered, shape kept, the overhang cut away at the `gravity` side
//             (centred across the other axis for north, south, east and west);
//   kStretch  the whole picture on the whole screen.
// kNone has no placement: it shows the top-left 320 x 200 pixels unscaled.
Placement Place(int width, int height, const Adjustments& adjustments);

// The 320 x 200 picture the screen shows of `picture` under `adjustments`' framing:
//   kNone     its top-left 320 x 200 pixels, white where it is smaller (bitmap::Fit);
//   kFill     the 320 x 200 part that `gravity` keeps of FillResampled(picture), made alone
//             (CropFill of FillResampled gives the same bytes);
//   others    Place(), resampled with stb_image_resize in linear light (sRGB decoded, filtered,
//             encoded again): Mitchell where the picture is reduced, Catmull-Rom where it is
//             enlarged; `pad` around a kFit picture.
// The fourth byte of every pixel is 0. An empty picture gives a screen of white (kNone) or of
// the pad colour.
bitmap::Bitmap Frame(const bitmap::Bitmap& picture, const Adjustments& adjustments);

// Frame() onto screen columns `firstColumn`..319 only (0 <= firstColumn < 320), for the layouts
// whose leftmost columns show no picture (FLI: kFliBugColumns): kFit, kFill and kStretch place the
// picture on that (320 - firstColumn) x 200 part as Frame() places it on the whole screen, and the
// columns before it are the pad colour. kNone is Frame()'s, the picture where it is on the screen.
bitmap::Bitmap FrameFrom(const bitmap::Bitmap& picture, const Adjustments& adjustments,
                         int firstColumn);

// Fill in two steps, for a window whose user tries one gravity after another: the whole picture
// resampled to cover the screen, its shape kept on `adjustments.aspect`'s pixels (resampled as
// Frame does: Mitchell where reduced, Catmull-Rom where enlarged, in linear light), and the
// 320 x 200 part of that which a gravity keeps. FillResampledSize is its size for a width x
// height picture (both > 0): one side 320 or 200, the other at least that. `picture` must not
// be empty. CropFill(FillResampled(p, a), a.gravity) equals Frame(p, a) for kFill, byte for byte.
struct FillSize {
  int width = 0, height = 0;
};
FillSize FillResampledSize(int width, int height, PixelAspect aspect);
bitmap::Bitmap FillResampled(const bitmap::Bitmap& picture, PixelAspect aspect);
bitmap::Bitmap CropFill(const bitmap::Bitmap& resampled, Gravity gravity);

}  // namespace quellmoor::imaging
