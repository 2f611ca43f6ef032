#include "imaging/InterlaceDither.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

namespace quellmoor::imaging {

namespace {

constexpr int kWidth = kPictureWidth;

// Flicker is priced as the eye sees it (imaging/SeenFlicker.h): at 25 Hz a frame step whose
// neighbours step the other way is largely cancelled, a step over an area is seen whole. The price
// of a seen pixel is its step through the seen-flicker blur, divided by the kernel's centre tap:
//   |d + kNeighbours * (d_before + d_above)|
// d = light of frame A - light of frame B there, the neighbours after it and below it (not yet
// chosen) taken to be like the ones before it and above it, so kNeighbours is twice the ratio of
// the kernel's first tap to its centre. So a mix of two levels costs less where the row above
// shows it in the other phase (frames A and B swapped), and a run of one frame step along a row
// costs more. The price is small beside the error: it tips near-ties (a row keeps the phase its
// first pixels give it). A larger cost for frames two or more levels apart (those shimmer on a
// CRT), and the pixels ahead weighed at three quarters of the one being chosen. Tuned on the shared
// photos and pictures with bench/quality (SSIM against seen flicker and streak): a stronger seen
// price smooths areas and lowers the flicker, but blurs the picture and loses more SSIM than it
// gains in calm.
constexpr float kSeenFlickerCost = 0.0005f;
constexpr float kNeighbours = 0.5f;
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
inline Float4 Abs(Float4 a) { return a < 0.0f ? -a : a; }
inline float Least(Float4 v) { return std::min(std::min(v[0], v[1]), std::min(v[2], v[3])); }

// What one step needs, worked out once per picture.
struct Tables {
  std::array<float, 256> target;  // T for each grey
  std::array<Row4, 4> seen;       // seen[a][b] = (Y[a] + Y[b]) / 2
  // By rows of four (lane b): seen[a][b], Y[b] - Y[a], and the wide-jump cost of a next to b.
  std::array<Float4, 4> seenRow, rise, wide;
  float brightest;
};

Tables MakeTables(const LevelLight& light) {
  Tables t{};
  const auto& lin = SrgbToLinearTable();
  for (int g = 0; g < 256; ++g) t.target[g] = light[3] * lin[g];
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      t.seen[a][b] = (light[a] + light[b]) / 2;
      t.seenRow[a][b] = t.seen[a][b];
      t.rise[a][b] = light[b] - light[a];
      t.wide[a][b] = std::abs(a - b) >= 2 ? kWideJumpCost : 0.0f;
    }
  t.brightest = light[3];
  return t;
}

// The price of each level b (lane) next to level a, the pair's frame step being sign * (Y[b] -
// Y[a]) and `known` the neighbours' share (kNeighbours times their steps).
inline Float4 Price(const Tables& t, int a, float sign, float known) {
  return kSeenFlickerCost * Abs(sign * t.rise[a] + known) + t.wide[a];
}

// The level closest to `want` when both frames show it.
int Nearest(const Tables& t, float want) {
  int best = 0;
  for (int c = 1; c < 4; ++c)
    if (std::abs(t.seen[c][c] - want) < std::abs(t.seen[best][best] - want)) best = c;
  return best;
}

// One row. `here`, `below` hold the error waiting for this row's and the next row's seen pixels
// at index x + 1 (a spare element at each end swallows what would leave the picture); `above`
// holds the frame step of each seen pixel of the row above (zeros above the first), `steps`
// receives this row's.
//
// Left to right, seen pixel x is completed by choosing q(x); its other plane pixel q(x-1) is
// already known (black left of column 0). Right to left, seen pixel x is completed by choosing
// q(x-1) with q(x) known: q(319) is first chosen on its own, and seen pixel 0's other plane pixel
// is frame B's black, so nothing is chosen there. Each choice weighs the two seen pixels after it
// (each at its best, given the choices before it and the error passed on to it).
template <bool kLeftToRight>
void DitherRow(const std::uint8_t* grey, std::uint8_t* levels, float* here, float* below,
               const float* above, float* steps, const Tables& t) {
  constexpr int kDir = kLeftToRight ? 1 : -1;
  // Frame A shows the even plane column. Seen pixel x pairs the fixed level f with the chosen c,
  // c on the right left to right and on the left right to left: its step is sign(x) (Y[c] -
  // Y[f]).
  auto sign = [](int x) { return (x % 2 == 0) == kLeftToRight ? 1.0f : -1.0f; };
  // The target plus the error waiting for it, clamped to what the screen can show: column 0 shows
  // at most half the brightest level. What cannot be shown is not passed on.
  auto raw = [&](int x) { return t.target[grey[x]] + here[x + 1]; };
  auto high = [&](int x) { return x == 0 ? t.brightest / 2 : t.brightest; };
  auto want = [&](int x) { return std::clamp(raw(x), 0.0f, high(x)); };
  int fixed = 0;
  float before = 0;  // the step of the seen pixel before this one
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
      const float s = sign(x);
      const float aboveNext = ahead >= 1 ? above[x + kDir] : 0.0f;
      const float aboveThird = ahead >= 2 ? above[x + 2 * kDir] : 0.0f;
      // What choosing level c costs ahead: never negative, so a choice whose own cost already
      // exceeds the best total so far is passed over without working it out. The next seen pixel
      // pairs c with its level m (lane m), the one after that m with its level n.
      auto costAhead = [&](int c, float error) {
        if (ahead == 0) return 0.0f;
        const float nextWant = std::clamp(next + kAhead * error, 0.0f, nextHigh);
        const float step = s * t.rise[fixed][c];
        if (nextForced) {
          // Seen pixel 0: frame A shows c, frame B black.
          const float e = nextWant - t.seen[c][0];
          const float d = t.seen[c][c] - t.seen[0][0];
          return kLookahead *
                 (e * e + kSeenFlickerCost * std::abs(d + kNeighbours * (step + aboveNext)) +
                  t.wide[c][0]);
        }
        const Float4 e = nextWant - t.seenRow[c];
        Float4 cost = e * e + Price(t, c, -s, kNeighbours * (step + aboveNext));
        if (ahead >= 2) {
          Float4 w = third + kAhead * e;
          w = w < 0.0f ? 0.0f : w;
          w = w > t.brightest ? t.brightest : w;
          // The next step of each lane m, and the third seen pixel's levels n against it.
          const Float4 known = kNeighbours * (-s * t.rise[c] + aboveThird);
          Float4 least{};
          for (int n = 0; n < 4; ++n) {
            // Seen pixel three pairs m (lane) with n: its step is s (Y[n] - Y[m]).
            Float4 rise;
            for (int m = 0; m < 4; ++m) rise[m] = t.rise[m][n];
            const Float4 e3 = w - t.seenRow[n];
            const Float4 option = e3 * e3 + kSeenFlickerCost * Abs(s * rise + known) + t.wide[n];
            least = n == 0 ? option : Min(least, option);
          }
          cost += kLookahead * least;
        }
        return kLookahead * Least(cost);
      };
      Row4 own;
      const Float4 price = Price(t, fixed, s, kNeighbours * (before + above[x]));
      for (int c = 0; c < 4; ++c) {
        const float error = now - t.seen[fixed][c];
        own[c] = error * error + price[c];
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
    // Seen pixel 0 right to left: frame A shows q(0) (fixed), frame B black.
    steps[x] = kLeftToRight || x != 0 ? sign(x) * t.rise[fixed][choice] : t.rise[0][fixed];
    before = steps[x];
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
  std::array<std::array<float, kWidth>, 2> steps{};
  for (int y = 0; y < kPictureHeight; ++y) {
    std::uint8_t* row = plane.data() + y * kWidth;
    float* here = errors[y % 2].data();
    float* below = errors[(y + 1) % 2].data();
    std::fill_n(below, kWidth + 2, 0.0f);
    const float* above = steps[(y + 1) % 2].data();  // zeros above the first row
    float* now = steps[y % 2].data();
    if (y % 2 == 0)
      DitherRow<true>(row, levels.data(), here, below, above, now, tables);
    else
      DitherRow<false>(row, levels.data(), here, below, above, now, tables);
    for (int x = 0; x < kWidth; ++x) row[x] = static_cast<std::uint8_t>(levels[x] << 6);
  }
}

void DitherInterlaceGreyscale(GreyPlane& plane) { DitherInterlace(plane, GreyscaleLight()); }

}  // namespace quellmoor::imaging
