#pragma once
// The grey rule and the tone of a conversion: how colours become grey, and the one 256-entry
// table that brightness, contrast, gamma and automatic levels make together. Steps over the grey
// plane's picture rows (bytes 0..63999); the margin is never touched.

#include "bitmap/Bitmap.h"
#include "imaging/Adjustments.h"
#include "imaging/GreyPlane.h"

#include <array>
#include <cstdint>

namespace quellmoor::imaging {

// What each grey value 0-255 becomes.
using ToneTable = std::array<std::uint8_t, 256>;

// Fills rows 0-199 from the top-left 320 x 200 pixels of `picture` (at least that large):
//   kAverage  (R + G + B) div 3, as CaptureGrey;
//   kLuma     (299 R + 587 G + 114 B + 500) div 1000, the Rec. 601 weights.
void CaptureGrey(const bitmap::Bitmap& picture, GreyRule rule, GreyPlane& plane);

// The darkest and lightest grey kept by automatic levels: the values below which, and above
// which, at most 0.5 % of the picture's 64,000 pixels lie (low <= high).
struct Levels {
  int low = 0;
  int high = 255;
};
Levels AutoLevels(const GreyPlane& plane);

// Whether `adjustments` change any grey value: false for the defaults (brightness 0, contrast 0,
// gamma 1, no automatic levels), which leave the plane exactly as captured.
bool ChangesTone(const Adjustments& adjustments);

// The table for `adjustments`, `levels` used only with autoLevels. With v = value / 255:
//   1. levels:      v = (value - low) / (high - low), clamped to 0..1 (when high > low);
//   2. brightness:  v = v + brightness / 100           (-100 black ... +100 white);
//   3. contrast:    v = (v - 0.5) * tan((contrast + 100) / 200 * 90 degrees) + 0.5
//                   (-100 flat mid grey, 0 unchanged, +100 a threshold at mid grey);
//   4. gamma:       v = v ^ (1 / gamma), v clamped to 0..1 first (gamma > 1 lightens);
// then round(v * 255), clamped to 0..255. The defaults give the identity.
ToneTable MakeToneTable(const Adjustments& adjustments, Levels levels = {});

// plane[i] = table[plane[i]] for the 64,000 picture bytes.
void ApplyTone(const ToneTable& table, GreyPlane& plane);

}  // namespace quellmoor::imaging
