#pragma once
// How a picture is prepared before it is dithered: framing to the 320 x 200 screen, the grey
// rule and the tone. One value type, handed whole to the conversion; a default-made value is the
// classic conversion (the top-left 320 x 200, white where smaller, grey (R+G+B)/3, no tone), byte
// for byte.

#include "bitmap/Bitmap.h"

namespace quellmoor::imaging {

enum class Framing {
  kNone,     // the top-left 320 x 200, white where the picture is smaller
  kFit,      // the whole picture, aspect kept, padded with `pad`
  kFill,     // covers the screen, aspect kept, the overhang cropped at `gravity`
  kStretch,  // the whole picture, scaled to the screen without regard to aspect
};

// Which part of the picture `kFill` keeps.
enum class Gravity {
  kCentre, kNorth, kSouth, kEast, kWest, kNorthEast, kNorthWest, kSouthEast, kSouthWest,
};

// The shape of one C64 screen pixel, which `kFit` and `kFill` honour so that a circle stays a
// circle on the screen. `kStretch` and `kNone` ignore it.
enum class PixelAspect { kPal, kNtsc, kSquare };

enum class GreyRule {
  kAverage,  // (R + G + B) div 3
  kLuma,     // Rec. 601 weights
};

struct Adjustments {
  Framing framing = Framing::kNone;
  Gravity gravity = Gravity::kCentre;
  bitmap::Pixel pad = bitmap::kBlack;  // `kFit`'s border
  PixelAspect aspect = PixelAspect::kPal;
  GreyRule grey = GreyRule::kAverage;
  int brightness = 0;   // -100..100
  int contrast = 0;     // -100..100
  double gamma = 1.0;   // 0.2..5
  bool autoLevels = false;

  friend bool operator==(const Adjustments&, const Adjustments&) = default;
};

}  // namespace quellmoor::imaging
