#include "imaging/colour/FlickerModel.h"

#include <cmath>
#include <cstddef>

namespace quellmoor::imaging::colour {

float Flicker(const Tables& t, const Work& w, int rows) {
  double sum = 0;
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* row = &w.colour[static_cast<std::size_t>(y) * kWidth];
    float line = std::abs(t.luminance[w.background] - t.luminance[row[0]]);
    for (int x = 1; x < kWidth; ++x)
      line += std::abs(t.luminance[row[x - 1]] - t.luminance[row[x]]);
    sum += line;
  }
  return static_cast<float>(sum / (kWidth * rows));
}

SearchPrices PricesOf(ColourFlicker level) {
  switch (level) {
    case ColourFlicker::kLow:
      // Every screen pixel's own step is priced too, on a 60 Hz screen or an emulator even
      // steps in opposite phase shimmer; and the frames move one at a time, so that a pale hue
      // is kept in a quiet blend rather than both frames' pixels moved to one calm colour.
      return {0.5f, 0.7f, 1e-5f, 0.02f, false};
    case ColourFlicker::kHigh:
      return {0.05f, 0.f, 2e-5f, 0.07f, true};
    default:
      return {0.15f, 0.f, 2e-5f, 0.045f, true};
  }
}

FlickerLevel LevelOf(ColourFlicker level) {
  switch (level) {
    case ColourFlicker::kLow:
      return {16.0f, 0.030f};
    case ColourFlicker::kHigh:
      return {2.5f, 1.0f};
    default:
      return {6.0f, 0.045f};
  }
}

}  // namespace quellmoor::imaging::colour
