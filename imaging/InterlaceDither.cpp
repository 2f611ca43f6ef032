#include "imaging/InterlaceDither.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace quellmoor::imaging {

namespace {

constexpr int kWidth = kPictureWidth;

// Tuned on the shared photos with bench/quality (SSIM against flicker): a small cost per unit of
// light between the two frames, a larger one for frames two or more levels apart (those shimmer
// on a CRT), and the pixels ahead weighed at three quarters of the one being chosen. A stronger
// flicker cost smooths areas but blurs the picture and loses more SSIM than it gains in calm.
constexpr float kFlickerCost = 0.002f;
constexpr float kWideJumpCost = 0.006f;
constexpr float kLookahead = 0.75f;

// Floyd-Steinberg's weights for the error of one seen pixel, in walking order (larger kernels
// measured softer: they lose edges that SSIM counts).
constexpr float kAhead = 7 / 16.f, kBehindBelow = 3 / 16.f, kBelow = 5 / 16.f,
                kAheadBelow = 1 / 16.f;

using Row4 = std::array<float, 4>;

// Four floats worked on side by side (GCC and Clang vector extensions): the four levels of the
// plane pixel after the one being chosen.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 Min(Float4 a, Float4 b) { return a < b ? a : b; }
inline float Least(Float4 v) { return std::min(std::min(v[0], v[1]), std::min(v[2], v[3])); }

// What one step needs, worked out once per picture.
struct Tables {
  std::array<float, 256> target;  // T for each grey
  std::array<Row4, 4> seen;       // seen[a][b] = (Y[a] + Y[b]) / 2
  std::array<Row4, 4> penalty;    // the cost of frames at levels a and b side by side
  // The same two by rows of four, and the least cost of showing w next to a plane pixel at
  // level b, min over m of (w - seen[b][m])^2 + penalty[b][m], written w^2 + the least of four
  // lines in w: slope[m][b] = -2 seen[b][m], offset[m][b] = seen[b][m]^2 + penalty[b][m].
  std::array<Float4, 4> seenRow, penaltyRow, slope, offset;
  float brightest;
};

Tables MakeTables(const LevelLight& light) {
  Tables t{};
  const auto& lin = SrgbToLinearTable();
  for (int g = 0; g < 256; ++g) t.target[g] = light[3] * lin[g];
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      t.seen[a][b] = (light[a] + light[b]) / 2;
      const float jump = light[a] > light[b] ? light[a] - light[b] : light[b] - light[a];
      t.penalty[a][b] = kFlickerCost * jump + (std::abs(a - b) >= 2 ? kWideJumpCost : 0.0f);
    }
  for (int m = 0; m < 4; ++m)
    for (int b = 0; b < 4; ++b) {
      t.seenRow[m][b] = t.seen[m][b];
      t.penaltyRow[m][b] = t.penalty[m][b];
      t.slope[m][b] = -2 * t.seen[b][m];
      t.offset[m][b] = t.seen[b][m] * t.seen[b][m] + t.penalty[b][m];
    }
  t.brightest = light[3];
  return t;
}

// The level closest to `want` when both frames show it.
int Nearest(const Tables& t, float want) {
  int best = 0;
  for (int c = 1; c < 4; ++c)
    if (std::abs(t.seen[c][c] - want) < std::abs(t.seen[best][best] - want)) best = c;
  return best;
}

// One row. `here`, `below` hold the error waiting for this row's and the next row's seen pixels
// at index x + 1 (a spare element at each end swallows what would leave the picture).
//
// Left to right, seen pixel x is completed by choosing q(x); its other plane pixel q(x-1) is
// already known (black left of column 0). Right to left, seen pixel x is completed by choosing
// q(x-1) with q(x) known: q(319) is first chosen on its own, and seen pixel 0's other plane pixel
// is frame B's black, so nothing is chosen there. Each choice weighs the two seen pixels after it
// (each at its best, given the choices before it and the error passed on to it).
template <bool kLeftToRight>
void DitherRow(const std::uint8_t* grey, std::uint8_t* levels, float* here, float* below,
               const Tables& t) {
  constexpr int kDir = kLeftToRight ? 1 : -1;
  // The target plus the error waiting for it, clamped to what the screen can show: column 0 shows
  // at most half the brightest level. What cannot be shown is not passed on.
  auto raw = [&](int x) { return t.target[grey[x]] + here[x + 1]; };
  auto high = [&](int x) { return x == 0 ? t.brightest / 2 : t.brightest; };
  auto want = [&](int x) { return std::clamp(raw(x), 0.0f, high(x)); };
  int fixed = 0;
  if (!kLeftToRight) {
    fixed = Nearest(t, want(kWidth - 1));
    levels[kWidth - 1] = static_cast<std::uint8_t>(fixed);
  }
  for (int step = 0; step < kWidth; ++step) {
    const int x = kLeftToRight ? step : kWidth - 1 - step;
    const float now = want(x);
    int choice = 0;  // seen pixel 0 right to left: frame B's black
    if (kLeftToRight || x != 0) {
      // Seen pixels x + dir and x + 2 dir, where they exist; the pixel after seen pixel 1 right
      // to left is seen pixel 0, whose other frame is black.
      const int ahead = kLeftToRight ? kWidth - 1 - x : x;  // seen pixels left after this one
      const float next = ahead >= 1 ? raw(x + kDir) : 0.0f;
      const float nextHigh = ahead >= 1 ? high(x + kDir) : 0.0f;
      const float third = ahead >= 2 ? raw(x + 2 * kDir) : 0.0f;
      const bool nextForced = !kLeftToRight && x == 1;
      // What choosing level c costs ahead: never negative, so a choice whose own cost already
      // exceeds the best total so far is passed over without working it out.
      auto costAhead = [&](int c, float error) {
        if (ahead == 0) return 0.0f;
        const float nextWant = std::clamp(next + kAhead * error, 0.0f, nextHigh);
        if (nextForced) {
          const float e = nextWant - t.seen[c][0];
          return kLookahead * (e * e + t.penalty[c][0]);
        }
        const Float4 e = nextWant - t.seenRow[c];
        Float4 cost = e * e + t.penaltyRow[c];
        if (ahead >= 2) {
          Float4 w = third + kAhead * e;
          w = w < 0.0f ? 0.0f : w;
          w = w > t.brightest ? t.brightest : w;
          Float4 least = t.offset[0] + t.slope[0] * w;
          for (int m = 1; m < 4; ++m) least = Min(least, t.offset[m] + t.slope[m] * w);
          cost += kLookahead * (least + w * w);
        }
        return kLookahead * Least(cost);
      };
      Row4 own;
      for (int c = 0; c < 4; ++c) {
        const float error = now - t.seen[fixed][c];
        own[c] = error * error + t.penalty[fixed][c];
      }
      choice = static_cast<int>(std::min_element(own.begin(), own.end()) - own.begin());
      float bestCost = own[choice] + costAhead(choice, now - t.seen[fixed][choice]);
      for (int c = 0; c < 4; ++c) {
        if (c == choice || own[c] >= bestCost) continue;
        const float cost = own[c] + costAhead(c, now - t.seen[fixed][c]);
        if (cost < bestCost) {
          bestCost = cost;
          choice = c;
        }
      }
      levels[kLeftToRight ? x : x - 1] = static_cast<std::uint8_t>(choice);
    }
    const float error = now - t.seen[fixed][choice];
    here[x + 1 + kDir] += kAhead * error;
    below[x + 1 - kDir] += kBehindBelow * error;
    below[x + 1] += kBelow * error;
    below[x + 1 + kDir] += kAheadBelow * error;
    fixed = choice;
  }
}

}  // namespace

LevelLight LightOfLevels(const LevelColours& colours, const C64Palette& palette) {
  LevelLight light{};
  for (std::size_t level = 0; level < light.size(); ++level)
    light[level] = static_cast<float>(Luminance(palette[colours[level]]));
  return light;
}

LevelLight DitherLight(const LevelColours& colours) {
  return LightOfLevels(colours, PaletteColours(PaletteId::kPepto));
}

const LevelLight& GreyscaleLight() {
  static const LevelLight light = DitherLight({0, 11, 12, 15});
  return light;
}

void DitherInterlace(GreyPlane& plane, const LevelLight& light) {
  assert(light[3] > 0);
  const Tables tables = MakeTables(light);
  std::array<std::array<float, kWidth + 2>, 2> errors{};
  std::array<std::uint8_t, kWidth> levels{};
  for (int y = 0; y < kPictureHeight; ++y) {
    std::uint8_t* row = plane.data() + y * kWidth;
    float* here = errors[y % 2].data();
    float* below = errors[(y + 1) % 2].data();
    std::fill_n(below, kWidth + 2, 0.0f);
    if (y % 2 == 0)
      DitherRow<true>(row, levels.data(), here, below, tables);
    else
      DitherRow<false>(row, levels.data(), here, below, tables);
    for (int x = 0; x < kWidth; ++x) row[x] = static_cast<std::uint8_t>(levels[x] << 6);
  }
}

void DitherInterlaceGreyscale(GreyPlane& plane) { DitherInterlace(plane, GreyscaleLight()); }

}  // namespace quellmoor::imaging
