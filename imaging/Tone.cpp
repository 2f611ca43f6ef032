#include "imaging/Tone.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace quellmoor::imaging {

namespace {

// At most this many of the 64,000 pixels are clipped at each end by automatic levels (0.5 %).
constexpr std::size_t kLevelsClip = kPictureBytes / 200;

}  // namespace

void CaptureGrey(const bitmap::Bitmap& picture, GreyRule rule, GreyPlane& plane) {
  if (rule == GreyRule::kAverage) {
    CaptureGrey(picture, plane);
    return;
  }
  assert(picture.Width() >= kPictureWidth && picture.Height() >= kPictureHeight);
  std::uint8_t* out = plane.data();
  for (int y = 0; y < kPictureHeight; ++y) {
    const bitmap::Pixel* row = picture.ScanLine(y);
    for (int x = 0; x < kPictureWidth; ++x) {
      const bitmap::Pixel p = row[x];
      const unsigned sum = 299u * bitmap::Red(p) + 587u * bitmap::Green(p) + 114u * bitmap::Blue(p);
      *out++ = static_cast<std::uint8_t>((sum + 500) / 1000);
    }
  }
}

Levels AutoLevels(const GreyPlane& plane) {
  std::array<std::size_t, 256> histogram{};
  for (std::size_t i = 0; i < kPictureBytes; ++i) ++histogram[plane[i]];
  Levels levels;
  // The lowest value with more than kLevelsClip pixels below or at it, and the same from above.
  std::size_t count = 0;
  for (int v = 0; v < 256; ++v) {
    count += histogram[v];
    if (count > kLevelsClip) {
      levels.low = v;
      break;
    }
  }
  count = 0;
  for (int v = 255; v >= 0; --v) {
    count += histogram[v];
    if (count > kLevelsClip) {
      levels.high = v;
      break;
    }
  }
  if (levels.high < levels.low) levels.high = levels.low;
  return levels;
}

bool ChangesTone(const Adjustments& a) {
  return a.brightness != 0 || a.contrast != 0 || a.gamma != 1.0 || a.autoLevels;
}

ToneTable MakeToneTable(const Adjustments& a, Levels levels) {
  const double brightness = std::clamp(a.brightness, -100, 100) / 100.0;
  const int contrast = std::clamp(a.contrast, -100, 100);
  // tan(90 degrees) is not finite; a slope this steep already maps every value but mid grey to 0
  // or 255.
  const double slope = contrast == 0 ? 1.0
                       : contrast == 100
                           ? 1e6
                           : std::tan((contrast + 100) / 200.0 * std::numbers::pi / 2);
  const double inverseGamma = 1.0 / std::clamp(a.gamma, 0.2, 5.0);
  const bool stretch = a.autoLevels && levels.high > levels.low;
  ToneTable table{};
  for (int value = 0; value < 256; ++value) {
    double v = value / 255.0;
    if (stretch) v = std::clamp(double(value - levels.low) / (levels.high - levels.low), 0.0, 1.0);
    v += brightness;
    v = (v - 0.5) * slope + 0.5;
    v = std::pow(std::clamp(v, 0.0, 1.0), inverseGamma);
    table[value] = static_cast<std::uint8_t>(std::clamp(std::lround(v * 255), 0L, 255L));
  }
  return table;
}

void ApplyTone(const ToneTable& table, GreyPlane& plane) {
  for (std::size_t i = 0; i < kPictureBytes; ++i) plane[i] = table[plane[i]];
}

}  // namespace quellmoor::imaging
