#pragma once
// A test picture that behaves like a photo for the conversions: smooth shading, hard edges and
// grain in every channel, different for each seed.

#include "bitmap/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace quellmoor::testing {

inline bitmap::Bitmap PhotoLike(int width, int height, unsigned seed = 1) {
  bitmap::Bitmap picture(width, height);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> grain(-12, 12);
  const double phase = seed * 0.7;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double shade = 128 + 100 * std::sin(x / 37.0 + phase) * std::cos(y / 19.0 - phase);
      const double edge = ((x / 40 + y / 25) % 3 == 0) ? 45 : 0;
      auto channel = [&](double bias) {
        return static_cast<std::uint8_t>(
            std::clamp(shade + edge + bias + grain(random), 0.0, 255.0));
      };
      picture.Set(x, y, bitmap::Rgb(channel(30), channel(0), channel(-35)));
    }
  return picture;
}

}  // namespace quellmoor::testing
