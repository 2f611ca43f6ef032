// How the colour conversion works, and why so.
//
// Light and distance. Colours are mixed where the eye mixes them, in linear light: the display
// of two frame colours is their linear mean, and the error carried to the next pixels is linear
// too. Which colour is nearer is judged in Oklab, where equal steps look about equal, with
// lightness weighed a little below the colour axes: the C64 has few colours, and a hue kept
// right (a red suit not turning grey) is worth more than a lightness hit exactly.
//
// The row as a chain. Frame A's pixel k covers screen columns 2k and 2k + 1, frame B's pixel k
// columns 2k + 1 and 2k + 2, so a row is one chain of 320 slots, A0 B0 A1 B1 ..., and screen
// pixel x shows the mean of slots x - 1 and x (the background before slot 0). Choosing slot x
// completes screen pixel x. The flicker of that pixel is the light step between the two slots.
//
// The best path. Each slot has at most four colours (its cell's, in its frame), and the cost of a
// screen pixel depends only on its two slots, so the cheapest choice for a whole row is a
// shortest path through four states a slot (Viterbi): 320 x 16 steps a row. The error diffused
// along the row depends on the path, so each state carries the error of its own best path to
// the next pixels (per-survivor diffusion); once the row's path is known, its error is spread
// to the rows below. Against a greedy walk with one slot of look-ahead this gains about half a
// dE2000 at the same flicker, and a clearer picture.
//
// Flicker. A pixel pays for the light step between its two frames: a little per unit of step,
// which prices flicker as the eye (and our measure) averages it, and steeply past a step the
// eye does not see, so that no single pixel shimmers. A flat area between two colours of near
// light thus becomes their interlace blend; one between two colours far apart in light is mixed
// in space instead (alternate rows of each), which the eye blends as well without flicker.
//
// The cells. Each cell is judged by 32 samples (its multicolor pixels, each the mean of its two
// screen pixels) against every pair of colours the cell could offer a screen pixel: a sample
// costs the distance to the nearest blend of a frame-A colour and a frame-B colour the cell
// holds (a colour against itself for one frame), plus a mild flicker cost of that pair. The free
// colours (colour RAM and the screens' nibbles) are chosen by coordinate descent: built up one at
// a time, each set to the best of the sixteen with the others held, then a second round.
//
// The background. It serves every cell, so it is judged by the picture it leads to: the colours
// nearest most of the picture are tried, black among them, each with every cell's colours
// chosen for it on a quarter of the cells, and the cheapest picture wins. A background judged by
// a cost of its own (how much of the picture is near it) fills dark skies with grey cells.
//
// Refining from the dither. A cell chosen for its own pixels may lack a colour that its
// neighbours' error calls for (a beige wall of grey and cyan cells needs some yellow). So the
// cells are chosen again from what the dither asked of each pixel, source plus incoming error,
// and the picture dithered again; two refinements settle it (four for a single frame, whose
// dither costs little). The error is damped a little on every step: undamped, the error a cell
// cannot spend (a colour out of its reach) piles up over many rows and then spills far from
// where it arose.

#include "imaging/ColourConversion.h"

#include "imaging/Framing.h"
#include "imaging/GreyPlane.h"
#include "imaging/Tone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace quellmoor::imaging {

namespace {

constexpr int kWidth = kPictureWidth;    // screen pixels in a row, slots in a row's chain
constexpr int kHeight = kPictureHeight;  // rows
constexpr int kSamples = 32;             // per cell: 4 multicolor pixels x 8 rows

// Eight sample costs worked on four at a time (GCC and Clang vector extensions).
typedef float Float4 __attribute__((vector_size(16)));
using SampleCosts = std::array<Float4, kSamples / 4>;

inline Float4 Min(Float4 a, Float4 b) { return a < b ? a : b; }

struct Lab {
  float l, a, b;
};

struct Linear {
  float r, g, b;
};

// x^(1/3) for x >= 0: a guess from the float's exponent (within 4 %), then one Halley step,
// which cubes the relative error: within 1e-4, far finer than any choice here needs.
inline float Cbrt(float x) {
  if (x <= 0) return 0;
  // memcpy, not std::bit_cast: the web build's libc++ has none.
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = bits / 3 + 709921077u;
  float y;
  std::memcpy(&y, &bits, sizeof y);
  const float y3 = y * y * y;
  return y * (y3 + 2 * x) / (2 * y3 + x);
}

// Björn Ottosson's Oklab from linear sRGB, the channels clamped to 0..1 first: a target carrying
// diffused error may leave the gamut, and the distance to it should not run away.
Lab ToLab(Linear c) {
  const float r = std::clamp(c.r, 0.f, 1.f), g = std::clamp(c.g, 0.f, 1.f),
              b = std::clamp(c.b, 0.f, 1.f);
  const float l = Cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = Cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = Cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

// Cbrt and ToLab of four colours side by side, for the path search's four ways into a slot.
typedef std::int32_t Int4 __attribute__((vector_size(16)));

inline Float4 Cbrt4(Float4 x) {
  Int4 bits;
  std::memcpy(&bits, &x, sizeof bits);
  // The exponent guess in float arithmetic (exact enough for a first guess: x < 2 keeps the bits
  // below 2^30), as SSE2 has no integer division.
  const Float4 third = __builtin_convertvector(bits, Float4) * (1.f / 3) + 709921077.f;
  bits = __builtin_convertvector(third, Int4);
  Float4 y;
  std::memcpy(&y, &bits, sizeof y);
  const Float4 y3 = y * y * y;
  const Float4 root = y * (y3 + 2 * x) / (2 * y3 + x);
  return x > 0 ? root : Float4{};
}

struct Lab4 {
  Float4 l, a, b;
};

inline Float4 Clamp01(Float4 v) {
  const Float4 zero{}, one = zero + 1;
  v = v < zero ? zero : v;
  return v > one ? one : v;
}

Lab4 ToLab4(Float4 r, Float4 g, Float4 b) {
  r = Clamp01(r), g = Clamp01(g), b = Clamp01(b);
  const Float4 l = Cbrt4(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const Float4 m = Cbrt4(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const Float4 s = Cbrt4(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

// The squared Oklab distance, lightness weighed by `lightness` (see Tuning).
inline float Distance(const Lab& x, const Lab& y, float lightness) {
  const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return lightness * dl * dl + da * da + db * db;
}

// The cost of two frame colours of luminance step `step` shown at one screen pixel: a little
// per unit of step, the price of the mean flicker, and from a step the eye does not see flicker
// in, a square that grows steeply. The cell choice sees a milder form than the dither: cells
// must still be allowed a dark and a light colour side by side, which the dither then places
// apart in space rather than on top of each other in time. (Tuned on photos against our measure:
// a stronger cost calms the picture but blurs it and costs more in colour than it gains.)
constexpr float kQuietStep = 0.04f;
constexpr float kDitherFlicker = 0.6f, kDitherFlickerLinear = 0.06f;
constexpr float kCellFlicker = 0.1f, kCellFlickerLinear = 0.0f;

inline float FlickerCost(float step, float square, float linear) {
  const float over = std::max(0.f, step - kQuietStep);
  return square * over * over + linear * step;
}

// What differs between one frame and two. A single frame can only mix colours side by side, so
// hue matters more there than lightness, and its dither is cheap enough for more refinements.
struct Tuning {
  float lightness;  // the weight of lightness in a distance, against 1 for each colour axis
  float damping;    // the share of each pixel's error passed on
  int passes;       // cell choices, the first from the picture, the others from the dither
};
constexpr Tuning kSingleFrameTuning = {0.7f, 0.8f, 5};
constexpr Tuning kInterlaceTuning = {0.8f, 0.7f, 3};

struct Tables {
  float lightness, damping;
  int passes;
  std::array<Linear, 16> linear;
  std::array<float, 16> luminance;
  std::array<std::array<Linear, 16>, 16> blendLinear;  // [a][b]: the mean light of a and b
  std::array<std::array<Lab, 16>, 16> blendLab;
  std::array<std::array<float, 16>, 16> ditherFlicker, cellFlicker;
};

Tables MakeTables(const C64Palette& palette, const Tuning& tuning) {
  Tables t{};
  t.lightness = tuning.lightness, t.damping = tuning.damping, t.passes = tuning.passes;
  const auto& lin = SrgbToLinearTable();
  for (int c = 0; c < 16; ++c) {
    t.linear[c] = {lin[palette[c].r], lin[palette[c].g], lin[palette[c].b]};
    t.luminance[c] = static_cast<float>(Luminance(palette[c]));
  }
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) {
      const Linear& x = t.linear[a];
      const Linear& y = t.linear[b];
      t.blendLinear[a][b] = {(x.r + y.r) / 2, (x.g + y.g) / 2, (x.b + y.b) / 2};
      t.blendLab[a][b] = ToLab(t.blendLinear[a][b]);
      const float step = std::abs(t.luminance[a] - t.luminance[b]);
      t.ditherFlicker[a][b] = FlickerCost(step, kDitherFlicker, kDitherFlickerLinear);
      t.cellFlicker[a][b] = FlickerCost(step, kCellFlicker, kCellFlickerLinear);
    }
  return t;
}

// ---------------------------------------------------------------------------------------------
// The cell choice.

// The colours of one cell: code 0 the background, 1 and 2 the frame's screen nibbles, 3 the
// colour RAM. `a` and `b` are the four colours of each frame by code.
struct CellSet {
  std::array<std::uint8_t, 4> a, b;
};

// A cell's samples in Oklab, channel by channel so that four are worked on at once.
struct Samples {
  SampleCosts l, a, b;
};

// cost[a * 16 + b][sample]: how far the blend of colours a (frame A) and b (frame B) is from
// each of the cell's samples, flicker included.
using PairCosts = std::array<SampleCosts, 256>;

void MakePairCosts(const Tables& t, const Samples& samples, PairCosts& cost) {
  for (int a = 0; a < 16; ++a)
    for (int b = a; b < 16; ++b) {
      SampleCosts& c = cost[a * 16 + b];
      const Lab& blend = t.blendLab[a][b];
      const float flicker = t.cellFlicker[a][b];
      for (std::size_t v = 0; v < c.size(); ++v) {
        const Float4 dl = samples.l[v] - blend.l, da = samples.a[v] - blend.a,
                     db = samples.b[v] - blend.b;
        c[v] = t.lightness * dl * dl + da * da + db * db + flicker;
      }
      cost[b * 16 + a] = c;
    }
}

float Sum(const SampleCosts& c) {
  Float4 total = c[0];
  for (std::size_t i = 1; i < c.size(); ++i) total += c[i];
  return total[0] + total[1] + total[2] + total[3];
}

inline void MinInto(SampleCosts& least, const SampleCosts& c) {
  for (std::size_t v = 0; v < least.size(); ++v) least[v] = Min(least[v], c[v]);
}

// The distinct colours of `set` but the one at `skip` (-1: none).
int Others(const std::array<std::uint8_t, 4>& set, int skip, std::array<std::uint8_t, 4>& out) {
  int n = 0;
  for (int i = 0; i < 4; ++i)
    if (i != skip && std::find(out.begin(), out.begin() + n, set[i]) == out.begin() + n)
      out[n++] = set[i];
  return n;
}

// Chooses the colour RAM and the screen colours of one cell for background `background`, by
// coordinate descent over the free colours: each in turn takes the value of the sixteen that
// serves the samples best with the others held. A sample costs the least of the pairs the cell
// offers (frame A's colour, frame B's colour), only a == b for one frame. Returns the cost.
float ChooseCell(const PairCosts& cost, ColourLayout layout, std::uint8_t background, bool fresh,
                 CellSet& set) {
  const bool single = layout == ColourLayout::kSingleFrame;
  const bool perFrame = layout == ColourLayout::kScreenPerFrame;
  // The free colours by where they sit: {frame A code, frame B code} (-1: not in that frame).
  // Colour RAM first (code 3 of both), then the screen's codes 1 and 2, of frame A and then of
  // frame B where each frame has its own.
  struct Free {
    int a, b;
  };
  static constexpr Free kPerFrame[] = {{3, 3}, {1, -1}, {2, -1}, {-1, 1}, {-1, 2}};
  static constexpr Free kShared[] = {{3, 3}, {1, 1}, {2, 2}};
  const std::span<const Free> frees = perFrame ? std::span<const Free>(kPerFrame) : kShared;
  if (fresh) {
    set.a.fill(background);
    set.b.fill(background);
  }
  float best = std::numeric_limits<float>::max();
  SampleCosts base, least;
  std::array<std::uint8_t, 4> otherA, otherB;
  // Built up one colour at a time (the first round starts from the background alone), then
  // improved a round more.
  for (int round = fresh ? 0 : 1; round < 2; ++round)
    for (const Free& f : frees) {
      // What the cell shows without this colour, then each value it could take.
      const int na = Others(set.a, f.a, otherA), nb = Others(set.b, f.b, otherB);
      base = cost[otherA[0] * 16 + otherB[0]];
      for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j)
          if (!single || otherA[i] == otherB[j]) MinInto(base, cost[otherA[i] * 16 + otherB[j]]);
      int bestValue = f.a >= 0 ? set.a[f.a] : set.b[f.b];
      for (int x = 0; x < 16; ++x) {
        least = base;
        // (x, x) is the cell's offer only where both frames hold x; otherwise x is paired with
        // the other frame's colours below, (x, x) among them if the other frame has x.
        if (single || (f.a >= 0 && f.b >= 0)) MinInto(least, cost[x * 17]);
        if (!single) {
          if (f.a >= 0)
            for (int j = 0; j < nb; ++j) MinInto(least, cost[x * 16 + otherB[j]]);
          if (f.b >= 0)
            for (int i = 0; i < na; ++i) MinInto(least, cost[otherA[i] * 16 + x]);
        }
        const float total = Sum(least);
        if (total < best) best = total, bestValue = x;
      }
      if (f.a >= 0) set.a[f.a] = static_cast<std::uint8_t>(bestValue);
      if (f.b >= 0) set.b[f.b] = static_cast<std::uint8_t>(bestValue);
    }
  return best;
}

// ---------------------------------------------------------------------------------------------
// The error diffusion.

struct Tap {
  int dx, dy;
  float weight;
};

constexpr Tap kFloydSteinberg[] = {
    {1, 0, 7 / 16.f}, {-1, 1, 3 / 16.f}, {0, 1, 5 / 16.f}, {1, 1, 1 / 16.f}};
constexpr Tap kJarvis[] = {{1, 0, 7 / 48.f},  {2, 0, 5 / 48.f},  {-2, 1, 3 / 48.f},
                           {-1, 1, 5 / 48.f}, {0, 1, 7 / 48.f},  {1, 1, 5 / 48.f},
                           {2, 1, 3 / 48.f},  {-2, 2, 1 / 48.f}, {-1, 2, 3 / 48.f},
                           {0, 2, 5 / 48.f},  {1, 2, 3 / 48.f},  {2, 2, 1 / 48.f}};
constexpr Tap kStucki[] = {{1, 0, 8 / 42.f},  {2, 0, 4 / 42.f},  {-2, 1, 2 / 42.f},
                           {-1, 1, 4 / 42.f}, {0, 1, 8 / 42.f},  {1, 1, 4 / 42.f},
                           {2, 1, 2 / 42.f},  {-2, 2, 1 / 42.f}, {-1, 2, 2 / 42.f},
                           {0, 2, 4 / 42.f},  {1, 2, 2 / 42.f},  {2, 2, 1 / 42.f}};

std::span<const Tap> KernelOf(DitherMethod method) {
  switch (method) {
    case DitherMethod::kNone:
      return {};
    case DitherMethod::kJarvis:
      return kJarvis;
    case DitherMethod::kStucki:
      return kStucki;
    default:
      return kFloydSteinberg;
  }
}

// Three rows of diffused error (this row and the two below), each with two pixels of margin on
// either side for the kernels' outer taps.
class ErrorRows {
 public:
  explicit ErrorRows(int width) : width_(width), rows_(3 * (width + 4)) {}
  Linear& At(int x, int dy) { return rows_[((row_ + dy) % 3) * (width_ + 4) + x + 2]; }
  void Spread(int x, const Linear& e, std::span<const Tap> kernel) {
    for (const Tap& tap : kernel) {
      Linear& to = At(x + tap.dx, tap.dy);
      to.r += tap.weight * e.r, to.g += tap.weight * e.g, to.b += tap.weight * e.b;
    }
  }
  // Moves down a row: the row below becomes this one, and a cleared row comes in at the bottom.
  void Next() {
    std::fill_n(rows_.begin() + (row_ % 3) * (width_ + 4), width_ + 4, Linear{});
    row_ = (row_ + 1) % 3;
  }

 private:
  int width_;
  int row_ = 0;
  std::vector<Linear> rows_;
};

// Diffused error is kept within this much past the gamut, so that a run of colours the palette
// cannot reach does not pile up error that spills far beyond it.
constexpr float kErrorReach = 0.3f;

inline Linear Target(const Linear& source, const Linear& error) {
  auto c = [](float v) { return std::clamp(v, -kErrorReach, 1 + kErrorReach); };
  return {c(source.r + error.r), c(source.g + error.g), c(source.b + error.b)};
}

inline Linear Minus(const Linear& x, const Linear& y) { return {x.r - y.r, x.g - y.g, x.b - y.b}; }

struct Working {
  std::vector<Linear> source;  // the picture in linear light, row-major
  std::vector<Linear> needed;  // what each screen pixel asked for when it was chosen
};

// The best path along each row's chain (Viterbi): a state is the code of the slot just chosen;
// each state keeps the cheapest way to reach it and the error that way carries along the row, so
// that every screen pixel is judged with the error of the very path it lies on. The error for
// the rows below is spread once the row's path is known.
void DitherInterlace(const Tables& t, const std::vector<CellSet>& cells, std::uint8_t background,
                     std::span<const Tap> kernel, Working& w, ColourPicture& out) {
  ErrorRows error(kWidth);
  // The kernel's taps along the row (dx 1 and 2), the rest spread below.
  float along[3] = {0, 0, 0};
  for (const Tap& tap : kernel)
    if (tap.dy == 0) along[tap.dx] = tap.weight;
  std::vector<Tap> below;
  for (const Tap& tap : kernel)
    if (tap.dy > 0) below.push_back(tap);
  struct State {
    float cost;
    Linear carry1, carry2;  // error carried to the next pixel and the one after
  };
  std::vector<std::array<std::uint8_t, 4>> from(kWidth);
  constexpr float kNever = std::numeric_limits<float>::max();
  for (int y = 0; y < kHeight; ++y) {
    const Linear* source = &w.source[static_cast<std::size_t>(y) * kWidth];
    Linear* needed = &w.needed[static_cast<std::size_t>(y) * kWidth];
    const CellSet* cellRow = &cells[static_cast<std::size_t>(y / 8) * kCellColumns];
    auto setOf = [&](int x) -> const std::array<std::uint8_t, 4>& {
      return (x & 1) ? cellRow[x / 8].b : cellRow[x / 8].a;
    };
    // Before slot 0: the background, one state.
    std::array<State, 4> states{};
    std::array<std::uint8_t, 4> colours = {background, background, background, background};
    int live = 1;
    for (int x = 0; x < kWidth; ++x) {
      const auto& set = setOf(x);
      std::array<State, 4> next;
      next.fill({kNever, {}, {}});
      // A colour twice in the set is one state: the first code that holds it.
      bool unique[4];
      for (int j = 0; j < 4; ++j) {
        unique[j] = true;
        for (int k = 0; k < j; ++k)
          if (set[k] == set[j]) unique[j] = false;
      }
      // The pixel's target on each way in, then all four in Oklab at once.
      std::array<Linear, 4> targets;
      Float4 tr, tg, tb;
      const Linear& incoming = error.At(x, 0);
      for (int i = 0; i < 4; ++i) {
        const Linear& carry = states[i].carry1;
        targets[i] =
            Target(source[x], {incoming.r + carry.r, incoming.g + carry.g, incoming.b + carry.b});
        tr[i] = targets[i].r, tg[i] = targets[i].g, tb[i] = targets[i].b;
      }
      const Lab4 labs = ToLab4(tr, tg, tb);
      for (int i = 0; i < live; ++i) {
        const State& s = states[i];
        if (s.cost == kNever) continue;
        const Linear& target = targets[i];
        const Lab lab = {labs.l[i], labs.a[i], labs.b[i]};
        const int p = colours[i];
        for (int j = 0; j < 4; ++j) {
          if (!unique[j]) continue;
          const int c = set[j];
          const float cost =
              s.cost + Distance(lab, t.blendLab[p][c], t.lightness) + t.ditherFlicker[p][c];
          if (cost < next[j].cost) {
            Linear e = Minus(target, t.blendLinear[p][c]);
            e.r *= t.damping, e.g *= t.damping, e.b *= t.damping;
            next[j].cost = cost;
            next[j].carry1 = {s.carry2.r + along[1] * e.r, s.carry2.g + along[1] * e.g,
                              s.carry2.b + along[1] * e.b};
            next[j].carry2 = {along[2] * e.r, along[2] * e.g, along[2] * e.b};
            from[x][j] = static_cast<std::uint8_t>(i);
          }
        }
      }
      states = next;
      colours = set;
      live = 4;
    }
    // The cheapest end, traced back to slot 0.
    int state = 0;
    for (int j = 1; j < 4; ++j)
      if (states[j].cost < states[state].cost) state = j;
    for (int x = kWidth - 1; x >= 0; --x) {
      ColourFrame& frame = (x & 1) ? out.b : out.a;
      frame.codes[static_cast<std::size_t>(y) * kFrameWidth + x / 2] =
          static_cast<std::uint8_t>(state);
      state = x > 0 ? from[x][state] : 0;
    }
    // The path's own errors again, now spread to the rows below.
    Linear carry1{}, carry2{};
    std::uint8_t previous = background;
    for (int x = 0; x < kWidth; ++x) {
      const ColourFrame& frame = (x & 1) ? out.b : out.a;
      const int c = setOf(x)[frame.codes[static_cast<std::size_t>(y) * kFrameWidth + x / 2]];
      const Linear& incoming = error.At(x, 0);
      const Linear target =
          Target(source[x], {incoming.r + carry1.r, incoming.g + carry1.g, incoming.b + carry1.b});
      needed[x] = target;
      Linear e = Minus(target, t.blendLinear[previous][c]);
      e.r *= t.damping, e.g *= t.damping, e.b *= t.damping;
      carry1 = {carry2.r + along[1] * e.r, carry2.g + along[1] * e.g, carry2.b + along[1] * e.b};
      carry2 = {along[2] * e.r, along[2] * e.g, along[2] * e.b};
      error.Spread(x, e, below);
      previous = static_cast<std::uint8_t>(c);
    }
    error.Next();
  }
}

// One frame: each multicolor pixel is the nearest of its cell's four colours to the mean of the
// two screen pixels it covers, the error diffused over the 160 x 200 multicolor pixels.
void DitherSingle(const Tables& t, const std::vector<CellSet>& cells, std::span<const Tap> kernel,
                  Working& w, ColourPicture& out) {
  ErrorRows error(kFrameWidth);
  for (int y = 0; y < kHeight; ++y) {
    const Linear* source = &w.source[static_cast<std::size_t>(y) * kWidth];
    Linear* needed = &w.needed[static_cast<std::size_t>(y) * kWidth];
    const CellSet* cellRow = &cells[static_cast<std::size_t>(y / 8) * kCellColumns];
    for (int k = 0; k < kFrameWidth; ++k) {
      const Linear& p = source[2 * k];
      const Linear& q = source[2 * k + 1];
      const Linear target =
          Target({(p.r + q.r) / 2, (p.g + q.g) / 2, (p.b + q.b) / 2}, error.At(k, 0));
      needed[2 * k] = needed[2 * k + 1] = target;
      const Lab targetLab = ToLab(target);
      const auto& set = cellRow[k / 4].a;
      int bestIndex = 0;
      float bestCost = std::numeric_limits<float>::max();
      for (int i = 0; i < 4; ++i) {
        const float cost = Distance(targetLab, t.blendLab[set[i]][set[i]], t.lightness);
        if (cost < bestCost) bestCost = cost, bestIndex = i;
      }
      out.a.codes[static_cast<std::size_t>(y) * kFrameWidth + k] =
          static_cast<std::uint8_t>(bestIndex);
      Linear e = Minus(target, t.linear[set[bestIndex]]);
      e.r *= t.damping, e.g *= t.damping, e.b *= t.damping;
      error.Spread(k, e, kernel);
    }
    error.Next();
  }
}

// The cell's samples: each multicolor pixel's two screen pixels of `pixels`, averaged in light.
void CellSamples(const std::vector<Linear>& pixels, int cell, Samples& out) {
  const int column = cell % kCellColumns, row = cell / kCellColumns;
  for (int dy = 0; dy < 8; ++dy) {
    const Linear* line = &pixels[static_cast<std::size_t>(row * 8 + dy) * kWidth + column * 8];
    for (int k = 0; k < 4; ++k) {
      const Linear& p = line[2 * k];
      const Linear& q = line[2 * k + 1];
      const Lab lab = ToLab({(p.r + q.r) / 2, (p.g + q.g) / 2, (p.b + q.b) / 2});
      const int s = dy * 4 + k;
      out.l[s / 4][s % 4] = lab.l, out.a[s / 4][s % 4] = lab.a, out.b[s / 4][s % 4] = lab.b;
    }
  }
}

// The background candidates: the colours nearest the most samples, most used first, black among
// them.
constexpr int kBackgroundCandidates = 4;

void FillPicture(const std::vector<CellSet>& cells, std::uint8_t background, ColourLayout layout,
                 ColourPicture& out) {
  out.layout = layout;
  out.background = background;
  for (std::size_t cell = 0; cell < kCellCount; ++cell) {
    const CellSet& s = cells[cell];
    out.colourRam[cell] = s.a[3];
    out.a.screen[cell] = static_cast<std::uint8_t>(s.a[1] << 4 | s.a[2]);
    out.b.screen[cell] = static_cast<std::uint8_t>(s.b[1] << 4 | s.b[2]);
  }
}

}  // namespace

void ConvertColour(const bitmap::Bitmap& framed, const ColourSettings& settings,
                   ColourPicture& out) {
  const Tables t = MakeTables(
      PaletteColours(settings.palette),
      settings.layout == ColourLayout::kSingleFrame ? kSingleFrameTuning : kInterlaceTuning);
  const ColourLayout layout = settings.layout;
  const std::span<const Tap> kernel = KernelOf(settings.dither);

  Working w;
  w.source.resize(static_cast<std::size_t>(kWidth) * kHeight);
  w.needed.resize(w.source.size());
  const auto& lin = SrgbToLinearTable();
  for (int y = 0; y < kHeight; ++y) {
    const bitmap::Pixel* row = framed.ScanLine(y);
    for (int x = 0; x < kWidth; ++x)
      w.source[static_cast<std::size_t>(y) * kWidth + x] = {
          lin[bitmap::Red(row[x])], lin[bitmap::Green(row[x])], lin[bitmap::Blue(row[x])]};
  }

  // The background serves every cell: each candidate is judged by the cost of the picture with
  // every cell's colours chosen for it, on a quarter of the cells spread over the picture. The
  // candidates are the colours nearest most of those cells' samples, black among them.
  auto costs = std::make_unique<PairCosts>();
  Samples samples;
  std::array<int, 16> nearestCount{};
  std::vector<int> someCells;
  for (int row = 0; row < kCellRows; row += 2)
    for (int column = 0; column < kCellColumns; column += 2)
      someCells.push_back(row * kCellColumns + column);
  for (const int cell : someCells) {
    CellSamples(w.source, cell, samples);
    MakePairCosts(t, samples, *costs);
    for (std::size_t v = 0; v < samples.l.size(); ++v)
      for (int i = 0; i < 4; ++i) {
        int best = 0;
        for (int c = 1; c < 16; ++c)
          if ((*costs)[c * 17][v][i] < (*costs)[best * 17][v][i]) best = c;
        ++nearestCount[best];
      }
  }
  std::array<std::uint8_t, 16> order;
  for (int c = 0; c < 16; ++c) order[c] = static_cast<std::uint8_t>(c);
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return nearestCount[x] > nearestCount[y]; });
  std::array<std::uint8_t, kBackgroundCandidates> candidates;
  std::copy_n(order.begin(), kBackgroundCandidates, candidates.begin());
  if (std::find(candidates.begin(), candidates.end(), 0) == candidates.end()) candidates.back() = 0;
  std::array<float, kBackgroundCandidates> totals{};
  std::vector<CellSet> cells(kCellCount);
  for (const int cell : someCells) {
    CellSamples(w.source, cell, samples);
    MakePairCosts(t, samples, *costs);
    for (int n = 0; n < kBackgroundCandidates; ++n)
      totals[n] += ChooseCell(*costs, layout, candidates[n], true, cells[cell]);
  }
  const std::uint8_t background =
      candidates[std::min_element(totals.begin(), totals.end()) - totals.begin()];

  // Each cell's colours for the pixels it shows; then, pass by pass, for what the dither asked
  // of them, which carries the error its neighbours left.
  out = ColourPicture{};
  for (int pass = 0; pass < t.passes; ++pass) {
    const std::vector<Linear>& wanted = pass == 0 ? w.source : w.needed;
    for (int cell = 0; cell < static_cast<int>(kCellCount); ++cell) {
      CellSamples(wanted, cell, samples);
      MakePairCosts(t, samples, *costs);
      ChooseCell(*costs, layout, background, pass == 0, cells[cell]);
    }
    if (layout == ColourLayout::kSingleFrame)
      DitherSingle(t, cells, kernel, w, out);
    else
      DitherInterlace(t, cells, background, kernel, w, out);
  }
  FillPicture(cells, background, layout, out);
  if (layout == ColourLayout::kSingleFrame) out.b = out.a;
}
bitmap::Bitmap PrepareColour(const bitmap::Bitmap& picture, const Adjustments& adjustments) {
  bitmap::Bitmap framed = Frame(picture, adjustments);
  if (!ChangesTone(adjustments)) return framed;
  // Automatic levels are measured on the luminance, so that they stretch the picture's light
  // without shifting its hues; the table is then applied to each channel alike.
  Levels levels;
  if (adjustments.autoLevels) {
    auto plane = std::make_unique<GreyPlane>();
    CaptureGrey(framed, GreyRule::kLuma, *plane);
    levels = AutoLevels(*plane);
  }
  const ToneTable table = MakeToneTable(adjustments, levels);
  for (bitmap::Pixel& p : framed.Pixels())
    p = bitmap::Rgb(table[bitmap::Red(p)], table[bitmap::Green(p)], table[bitmap::Blue(p)]);
  return framed;
}

}  // namespace quellmoor::imaging
