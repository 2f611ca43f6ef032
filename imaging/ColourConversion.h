#pragma once
// The colour conversion: a framed RGB picture to a ColourPicture (imaging/ColourPicture.h) whose
// display follows the picture. Opt-in beside the grey conversion, which it does not touch.
//
// What it decides, all for what the eye sees (a PAL screen: each screen pixel the linear-light
// mean of its frame-A and frame-B colour, frame B one pixel to the right):
//   - the background, one for the whole picture;
//   - each cell's colour RAM and screen colours, as the layout allows: a screen per frame
//     (kScreenPerFrame), one screen for both (kSharedScreen, a.screen == b.screen) or a single
//     frame (kSingleFrame, b == a, shown without interlace);
//   - every multicolor pixel of both frames.
// The FLI layouts (kFli, kIfli), whose screen colours change per raster line, are converted by
// imaging/FliConversion.h.
// The remaining error of each pixel, signed, bounded and in linear light, is diffused with the
// kernel `ColourSettings::dither` names to the pixels not yet chosen. Each cell's colours are
// chosen by dithering the cell with each candidate set. Pairs of frame colours far apart in
// light are priced as `ColourSettings::flicker` says, so the picture does not flicker at 25 Hz:
// a flat area between two C64 colours of near light comes out as their interlace blend. The
// result depends on nothing but the picture and the settings. Each call allocates about 2.4 MB
// of working memory, nothing per pixel.

#include "bitmap/Bitmap.h"
#include "imaging/Adjustments.h"
#include "imaging/ColourPicture.h"
#include "imaging/Dither.h"
#include "imaging/Palette.h"

#include <array>
#include <optional>
#include <string_view>

namespace quellmoor::imaging {

// How much the interlace may flicker for detail and colour: a budget of seen flicker (the two
// frames' light step as the eye sees it at 25 Hz, imaging/SeenFlicker.h) per picture. One frame
// never flickers.
enum class ColourFlicker {
  kLow,     // for an emulator or a 60 Hz screen: each screen pixel's own step is kept small too
  kMedium,  // the default: seen flicker about 0.033 of white's light over a picture, at most 0.045
  kHigh,    // for a PAL CRT: finer colour and detail, seen flicker up to 0.07
};

struct ColourFlickerInfo {
  ColourFlicker level;
  std::string_view name;     // the command-line name
  std::string_view caption;  // the window's and the page's caption
};

inline constexpr std::array<ColourFlickerInfo, 3> kColourFlickers = {{
    {ColourFlicker::kLow, "low", "Low"},
    {ColourFlicker::kMedium, "medium", "Medium"},
    {ColourFlicker::kHigh, "high", "High"},
}};

// The level whose command-line name is `name`, or nothing.
std::optional<ColourFlicker> ColourFlickerByName(std::string_view name);

struct ColourSettings {
  ColourLayout layout = ColourLayout::kScreenPerFrame;
  // The diffusion kernel of the remaining error: kNone diffuses nothing; kFloydSteinberg,
  // kJarvis and kStucki their weights; kInterlace (the interlace is this conversion's own)
  // Floyd-Steinberg's.
  DitherMethod dither = DitherMethod::kFloydSteinberg;
  PaletteId palette = PaletteId::kColodore;  // the colours the conversion aims at
  ColourFlicker flicker = ColourFlicker::kMedium;

  friend bool operator==(const ColourSettings&, const ColourSettings&) = default;
};

// Converts `framed`, exactly 320 x 200 sRGB, into `out`: the background, every cell's colours
// and every pixel of both frames, as `settings.layout` allows. Deterministic.
void ConvertColour(const bitmap::Bitmap& framed, const ColourSettings& settings,
                   ColourPicture& out);

namespace detail {
// ConvertColour on `threads` threads (1 or 2; the page's module has one whatever it is told).
// The result is the same whatever the count: ConvertColour uses two where the machine has them.
void ConvertColourOnThreads(const bitmap::Bitmap& framed, const ColourSettings& settings,
                            int threads, ColourPicture& out);
}  // namespace detail

// The picture as the colour conversion sees it: `picture` framed by `adjustments` (as the grey
// conversion frames it) and its tone (brightness, contrast, gamma, automatic levels: Tone.h's
// table) applied to each channel alike, automatic levels measured on the luminance (Rec. 601).
// The grey rule plays no part. With the default tone it is Frame()'s picture unchanged. 320 x 200.
bitmap::Bitmap PrepareColour(const bitmap::Bitmap& picture, const Adjustments& adjustments);

}  // namespace quellmoor::imaging
