/*
 * Builds the colour tables in stages, each reading the one before: single colours, then every
 * ordered pair's blend and flicker prices, then the quiet pairs' blends packed for NearestLane.
 */
#include "imaging/colour/Model.h"

#include <algorithm>
#include <cmath>

namespace quellmoor::imaging::colour {

Tables MakeTables(const C64Palette& palette, bool single, float flicker) {
  Tables t{};
  t.tuning.flicker = flicker;
  const Tuning& u = t.tuning;
  const auto& lin = SrgbToLinearTable();
  for (int c = 0; c < 16; ++c) {
    t.linear[c] = {lin[palette[c].r], lin[palette[c].g], lin[palette[c].b]};
    t.luminance[c] = static_cast<float>(Luminance(palette[c]));
  }
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) {
      const Linear& x = t.linear[a];
      const Linear& y = single ? t.linear[a] : t.linear[b];
      t.blend[a][b] = Times(Plus(x, y), 0.5f);
      t.blendLab[a][b] = ToLab(t.blend[a][b]);
      const float step = single ? 0.f : std::abs(t.luminance[a] - t.luminance[b]);
      // With the default prices, a step of 0.14 leaves 0.1 here: flickerPick 0.06, pairPick 1.06,
      // flickerCell 0.005.
      const float over = std::max(0.f, step - u.quietStep);
      t.flickerPick[a][b] = u.flicker * over * over;
      t.pairPick[a][b] = t.flickerPick[a][b] + (step > u.pairStep ? u.loudPair : 0.f);
      t.flickerCell[a][b] = u.cellFlicker * over * over;
    }
  // Unordered pairs enter once, equal colours without a light test: 16 for one frame, at most 136
  // otherwise, which the arrays just hold.
  for (int a = 0; a < 16; ++a)
    for (int b = a; b < 16; ++b)
      if (a == b || (!single && std::abs(t.luminance[a] - t.luminance[b]) <= u.pairStep)) {
        t.pairA[t.pairs] = static_cast<std::uint8_t>(a);
        t.pairB[t.pairs] = static_cast<std::uint8_t>(b);
        ++t.pairs;
      }
  t.pairVectors = (t.pairs + 3) / 4;
  for (int n = 0; n < 4 * t.pairVectors; ++n) {
    // A spare lane that won NearestLane would name no pair, so its light lies far outside 0..1.
    const Linear shown = n < t.pairs ? t.blend[t.pairA[n]][t.pairB[n]] : Linear{100, 100, 100};
    t.pairR[n / 4][n % 4] = shown.r, t.pairG[n / 4][n % 4] = shown.g,
                       t.pairB4[n / 4][n % 4] = shown.b;
  }
  return t;
}

}  // namespace quellmoor::imaging::colour
