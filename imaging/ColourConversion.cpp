// How the colour conversion works, and why so.
//
// Light and distance. Colours are mixed where the eye mixes them, in linear light: the display
// of two frame colours is their linear mean, and the error carried to the next pixels is linear
// too. How a cell looks against the picture is judged in Oklab, where equal steps look about
// equal.
//
// Cell by cell. The cells are done in reading order, each as a whole: its colours are chosen
// by dithering the cell with each candidate set, the error from the cells already done coming
// in, and keeping the set whose cell looks most like the picture (each quarter cell's mean
// colour, and a little each pixel). The candidates are the colours a free dither of the cell
// (any colour, or for two frames any quiet pair of them, at each pixel) uses most; every three
// of the six most used are tried, and for a screen per frame each frame's screen colours are
// then tried apart. The chosen set's dither is kept and its error passed to the cells not yet
// done. A cell thus gets colours that its own dither can use, and colours a free dither of the
// picture would use: no colour the picture does not hold.
//
// Bounded error. Each pixel passes on at most a bounded error, and a target (picture plus
// error) stays near the gamut, so the error of a colour no cell can show does not pile up and
// spill far from where it arose; error below a byte's step is not passed on at all, so a flat
// area a cell shows all but exactly stays flat.
//
// Two frames. Frame A's pixel k covers screen columns 2k and 2k + 1, frame B's columns 2k + 1
// and 2k + 2. The pair of one multicolor column is chosen together, as the blend nearest the
// mean of its two screen pixels; a pair far apart in light costs extra (it flickers at 25 Hz),
// and so, more mildly, does the mixed screen pixel where a colour changes along the row. The
// price of flicker is the user's to set (ColourFlicker). Each cell is also tried as one frame
// would show it (frame B's pixels the same as frame A's), and kept so unless two frames are
// clearly better: two frames' mixes of colours far apart in light, priced along the row, come
// out in alternate rows (streaks), and their quiet pairs may lack the picture's hue.
//
// The background. It serves every cell: it is the colour a free dither of the whole picture
// uses most.

#include "imaging/ColourConversion.h"

#include "imaging/FliConversion.h"
#include "imaging/Framing.h"
#include "imaging/GreyPlane.h"
#include "imaging/Tone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <atomic>
#include <system_error>
#include <thread>
#endif

namespace quellmoor::imaging {

namespace {

constexpr int kWidth = kPictureWidth;    // screen pixels in a row, slots in a row's chain
constexpr int kHeight = kPictureHeight;  // rows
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

// Björn Ottosson's Oklab from linear sRGB, the channels clamped to 0..1 first.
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

inline float LabDistance(const Lab& x, const Lab& y) {
  const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

// Four floats worked on at once (GCC and Clang vector extensions; SSE2 or WebAssembly SIMD).
typedef float Float4 __attribute__((vector_size(16)));
typedef std::int32_t Int4 __attribute__((vector_size(16)));

inline Linear Plus(const Linear& x, const Linear& y) { return {x.r + y.r, x.g + y.g, x.b + y.b}; }
inline Linear Minus(const Linear& x, const Linear& y) { return {x.r - y.r, x.g - y.g, x.b - y.b}; }
inline Linear Times(const Linear& x, float k) { return {k * x.r, k * x.g, k * x.b}; }

// What the conversion weighs, checked on the whole corpus (the shared photos and pictures).
struct Tuning {
  // A cell's judgement, in squared Oklab units: each quarter cell's mean colour against the
  // picture's (per pixel of the quarter), and a little of each pixel against its own.
  float areaWeight = 6.0f;
  float pixelWeight = 0.03f;
  // The most error one pixel passes on, per linear channel, and how far past the gamut a pixel's
  // target (picture plus error) may go: bounded, the error of a colour no cell can show does not
  // pile up until it pulls in colours the picture does not hold.
  float errorBound = 0.3f;
  float reach = 0.1f;
  // Error below this, per linear channel (about a step of the picture's own bytes), is not
  // passed on: a flat area a cell shows all but exactly stays flat, rather than gathering its
  // rounding until a pixel flips to another colour.
  float deadZone = 0.008f;
  // Flicker. In the pixel choice (squared linear units) a light step past the quiet step costs
  // `flicker` times its square; a frame-A and frame-B pair of one multicolor column whose light
  // differs by more than `pairStep` costs `loudPair` more; the cell's judgement weighs the
  // square at `cellFlicker`.
  float flicker = 6.0f;
  float quietStep = 0.04f;
  float pairStep = 0.1f;
  float loudPair = 1.0f;
  float cellFlicker = 0.5f;
  // The share of the price a change of colour along the row pays for its one mixed pixel: the
  // full price keeps colours in long runs along the rows, which the eye sees as streaks.
  float crossShare = 0.3f;
  // A cell shown as one frame (see ConvertCell): its change of colour along the row pays this
  // share of the price, and the cell is kept so when its judgement times `oneFrameEdge`, plus
  // `oneFrameMargin`, is below the best two-frame set's. The margin keeps a cell the two frames
  // show all but exactly (a flat blend of a quiet pair) a blend rather than a grain of its two
  // colours, which the judgement's small pixel weight would hardly tell apart.
  float oneFrameCross = 0.09f;
  float oneFrameEdge = 0.9f;
  float oneFrameMargin = 0.05f;
  // The candidates for a cell's own colours: the most used of a free dither of the cell.
  int candidates = 6;
};

struct Tables {
  Tuning tuning;
  std::array<Linear, 16> linear;
  std::array<float, 16> luminance;
  std::array<std::array<Linear, 16>, 16> blend;  // [a][b]: the mean light of a and b
  std::array<std::array<Lab, 16>, 16> blendLab;
  std::array<std::array<float, 16>, 16> flickerPick, flickerCell, pairPick;
  // The free dither's pairs (interlace): colours a <= b of light step at most pairStep.
  std::array<std::uint8_t, 136> pairA, pairB;
  int pairs = 0;
  // Their blends, four at a time (the unused lanes far from any colour).
  std::array<Float4, 34> pairR, pairG, pairB4;
  int pairVectors = 0;
};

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
      const float over = std::max(0.f, step - u.quietStep);
      t.flickerPick[a][b] = u.flicker * over * over;
      t.pairPick[a][b] = t.flickerPick[a][b] + (step > u.pairStep ? u.loudPair : 0.f);
      t.flickerCell[a][b] = u.cellFlicker * over * over;
    }
  for (int a = 0; a < 16; ++a)
    for (int b = a; b < 16; ++b)
      if (a == b || (!single && std::abs(t.luminance[a] - t.luminance[b]) <= u.pairStep)) {
        t.pairA[t.pairs] = static_cast<std::uint8_t>(a);
        t.pairB[t.pairs] = static_cast<std::uint8_t>(b);
        ++t.pairs;
      }
  t.pairVectors = (t.pairs + 3) / 4;
  for (int n = 0; n < 4 * t.pairVectors; ++n) {
    const Linear shown = n < t.pairs ? t.blend[t.pairA[n]][t.pairB[n]] : Linear{100, 100, 100};
    t.pairR[n / 4][n % 4] = shown.r, t.pairG[n / 4][n % 4] = shown.g,
                       t.pairB4[n / 4][n % 4] = shown.b;
  }
  return t;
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

// ---------------------------------------------------------------------------------------------
// The cells.

// The colours of one cell: code 0 the background, 1 and 2 the frame's screen nibbles, 3 the
// colour RAM. `a` and `b` are the four colours of each frame by code.
struct CellSet {
  std::array<std::uint8_t, 4> a, b;
  // Both frames show one: frame B's pixel of each multicolor column is frame A's (b equals a).
  bool oneFrame = false;
};

constexpr int kMargin = 2;  // error columns and rows beyond a cell or the picture, for the taps

struct Work {
  int width = 0;  // dither pixels in a row: 320 slots (interlace) or 160 multicolor pixels
  int cellWidth = 0;
  bool interlace = false;
  std::uint8_t background = 0;
  std::span<const Tap> kernel;
  float along = 0;                   // the kernel's weight to the next pixel in the row
  std::vector<Linear> source;        // width x 200: each dither pixel's picture in linear light
  std::vector<Lab> sourceLab;        // the same in Oklab
  std::vector<Linear> error;         // (width + 4) x 202: the diffused error each pixel receives
  std::vector<std::uint8_t> colour;  // the colour chosen for each dither pixel
  Linear& Error(int x, int y) {
    return error[static_cast<std::size_t>(y) * (width + 2 * kMargin) + x + kMargin];
  }
};

// A cell's own error: what comes in from the cells already done, and what the cell passes on.
struct LocalError {
  static constexpr int kColumns = 8 + 2 * kMargin, kRows = 8 + kMargin;
  std::array<Linear, kColumns * kRows> e;
  Linear& At(int x, int r) { return e[r * kColumns + x + kMargin]; }

  // The error that has reached the `cw` x 8 cell at (x0, y0) from the cells already done; none
  // around it.
  static LocalError OfCell(Work& w, int x0, int y0, int cw) {
    LocalError local;
    local.e.fill({});
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < cw; ++x) local.At(x, r) = w.Error(x0 + x, y0 + r);
    return local;
  }
};

struct CellJob {
  int cx, cy;
  std::array<Lab, 4> quarterLab;  // the picture's mean colour of each quarter of the cell
};

// Dithers one cell with `set`: every pixel the nearest its cell offers to its picture plus the
// error that reaches it, the error spread on within the cell and, on `commit`, to the cells
// not yet done. Returns what the cell looks like against the picture: each pixel, each quarter
// cell's mean, and the flicker.
float DitherCell(const Tables& t, Work& w, const CellJob& job, const CellSet& set, bool commit,
                 ColourPicture* out) {
  const Tuning& u = t.tuning;
  const int cw = w.cellWidth;
  const int x0 = job.cx * cw, y0 = job.cy * 8;
  LocalError local = LocalError::OfCell(w, x0, y0, cw);
  std::array<Linear, 4> quarter{};
  float cost = 0;
  // The set's pairs (frame A's code, each of frame B's four) four at a time, and which of frame
  // A's codes hold a colour of their own.
  std::array<Float4, 4> pairR, pairG, pairB, pairPrice;
  std::array<bool, 4> uniqueA;
  for (int ja = 0; ja < 4; ++ja) {
    uniqueA[ja] = std::find(set.a.begin(), set.a.begin() + ja, set.a[ja]) == set.a.begin() + ja;
    for (int jb = 0; jb < 4; ++jb) {
      // One frame shows its own colours: the first row holds them.
      const Linear& shown = w.interlace ? t.blend[set.a[ja]][set.b[jb]] : t.linear[set.a[jb]];
      pairR[ja][jb] = shown.r, pairG[ja][jb] = shown.g, pairB[ja][jb] = shown.b;
      pairPrice[ja][jb] = t.pairPick[set.a[ja]][set.b[jb]];
    }
  }
  for (int r = 0; r < 8; ++r) {
    const int y = y0 + r;
    const std::size_t row = static_cast<std::size_t>(y) * w.width;
    int previous = w.background;
    if (w.interlace && x0 > 0) previous = w.colour[row + x0 - 1];
    // Spreads the error of pixel x of this row within the cell and past it.
    auto spread = [&](int x, const Linear& e) {
      for (const Tap& tap : w.kernel) {
        int tx = x + tap.dx;
        const int tr = r + tap.dy;
        // A cell to the left in this cell row is done: its share stays in this column.
        if (tx < 0 && tr < 8) tx = 0;
        Linear& to = local.At(tx, tr);
        to.r += tap.weight * e.r, to.g += tap.weight * e.g, to.b += tap.weight * e.b;
      }
    };
    auto targetOf = [&](const Linear& source, const Linear& in) -> Linear {
      return {std::clamp(source.r + in.r, -u.reach, 1 + u.reach),
              std::clamp(source.g + in.g, -u.reach, 1 + u.reach),
              std::clamp(source.b + in.b, -u.reach, 1 + u.reach)};
    };
    auto bounded = [&](const Linear& target, const Linear& shown) -> Linear {
      auto channel = [&](float e) {
        return std::abs(e) < u.deadZone ? 0.f : std::clamp(e, -u.errorBound, u.errorBound);
      };
      return {channel(target.r - shown.r), channel(target.g - shown.g),
              channel(target.b - shown.b)};
    };
    // One screen pixel shown: its judgement, its quarter, and on commit its colour and code.
    auto show = [&](int x, int p, int c, int code) {
      const int X = x0 + x;
      cost +=
          u.pixelWeight * LabDistance(w.sourceLab[row + X], t.blendLab[p][c]) + t.flickerCell[p][c];
      Linear& q = quarter[(r / 4) * 2 + (2 * x) / cw];
      q = Plus(q, t.blend[p][c]);
      if (commit) {
        w.colour[row + X] = static_cast<std::uint8_t>(c);
        if (w.interlace)
          ((X & 1) ? out->b : out->a).codes[static_cast<std::size_t>(y) * kFrameWidth + X / 2] =
              static_cast<std::uint8_t>(code);
        else
          out->a.codes[static_cast<std::size_t>(y) * kFrameWidth + X] =
              static_cast<std::uint8_t>(code);
      }
    };
    if (!w.interlace) {
      for (int x = 0; x < cw; ++x) {
        const Linear target = targetOf(w.source[row + x0 + x], local.At(x, r));
        // The set's own pairs (a, a) are its four colours.
        const Float4 dr = target.r - pairR[0], dg = target.g - pairG[0], db = target.b - pairB[0];
        const Float4 d = dr * dr + dg * dg + db * db;
        int best = 0;
        for (int j = 1; j < 4; ++j)
          if (d[j] < d[best]) best = j;
        const int c = set.a[best];
        spread(x, bounded(target, t.linear[c]));
        show(x, c, c, best);
      }
      continue;
    }
    // Interlace: frame A's and frame B's pixel of one multicolor column are chosen together,
    // as the pair nearest the mean of its two screen pixels. The first screen pixel shows frame
    // A's new colour beside frame B's previous one: its light step is priced too, so that a
    // change of colour along the row is made where it flickers least.
    for (int x = 0; x < cw; x += 2) {
      const int X = x0 + x;
      const Linear t0 = targetOf(w.source[row + X], local.At(x, r));
      const Linear& s1 = w.source[row + X + 1];
      const Linear mean = Times(Plus(t0, targetOf(s1, local.At(x + 1, r))), 0.5f);
      int bestA = 0, bestB = 0;
      float bestCost = std::numeric_limits<float>::max();
      const float share = set.oneFrame ? u.oneFrameCross : u.crossShare;
      for (int ja = 0; ja < 4; ++ja) {
        if (!uniqueA[ja]) continue;
        const float cross = share * t.flickerPick[previous][set.a[ja]];
        const Float4 dr = mean.r - pairR[ja], dg = mean.g - pairG[ja], db = mean.b - pairB[ja];
        const Float4 d = cross + pairPrice[ja] + 2 * (dr * dr + dg * dg + db * db);
        if (set.oneFrame) {
          if (d[ja] < bestCost) bestCost = d[ja], bestA = ja, bestB = ja;
          continue;
        }
        for (int jb = 0; jb < 4; ++jb)
          if (d[jb] < bestCost) bestCost = d[jb], bestA = ja, bestB = jb;
      }
      const int a = set.a[bestA], b = set.b[bestB];
      spread(x, bounded(t0, t.blend[previous][a]));
      show(x, previous, a, bestA);
      const Linear t1 = targetOf(s1, local.At(x + 1, r));
      spread(x + 1, bounded(t1, t.blend[a][b]));
      show(x + 1, a, b, bestB);
      previous = b;
    }
  }
  const float quarterPixels = 4.f * cw / 2;
  for (int q = 0; q < 4; ++q)
    cost += u.areaWeight * quarterPixels *
            LabDistance(job.quarterLab[q], ToLab(Times(quarter[q], 1 / quarterPixels)));
  if (commit) {
    // What the cell passes on: to the cells on its right in this cell row, and to the row below.
    for (int r = 0; r < 8 + kMargin; ++r)
      for (int x = -kMargin; x < cw + kMargin; ++x) {
        if (r < 8 && x < cw) continue;
        const int X = x0 + x, Y = y0 + r;
        if (X < -kMargin || X >= w.width + kMargin || Y >= kHeight + kMargin) continue;
        Linear& to = w.Error(X, Y);
        to = Plus(to, local.At(x, r));
      }
  }
  return cost;
}

// The colours a free dither of the cell (any colour, or for interlace any quiet pair, at each
// pixel) uses, most used first: the candidates for the cell's own colours.
// The pair (of Tables::pairA, pairB) whose blend is nearest `target` in linear light; the first
// of equals.
int NearestPair(const Tables& t, const Linear& target) {
  Float4 least = Float4{} + std::numeric_limits<float>::max();
  Int4 index{}, lane = {0, 1, 2, 3};
  for (int v = 0; v < t.pairVectors; ++v, lane += 4) {
    const Float4 dr = target.r - t.pairR[v], dg = target.g - t.pairG[v],
                 db = target.b - t.pairB4[v];
    const Float4 d = dr * dr + dg * dg + db * db;
    const Int4 nearer = d < least;
    least = nearer ? d : least;
    index = nearer ? lane : index;
  }
  int best = index[0];
  float bestCost = least[0];
  for (int i = 1; i < 4; ++i)
    if (least[i] < bestCost || (least[i] == bestCost && index[i] < best))
      bestCost = least[i], best = index[i];
  return best;
}

int CandidateColours(const Tables& t, Work& w, const CellJob& job,
                     std::array<std::uint8_t, 16>& out) {
  const int cw = w.cellWidth;
  const int x0 = job.cx * cw, y0 = job.cy * 8;
  LocalError local = LocalError::OfCell(w, x0, y0, cw);
  std::array<int, 16> count{};
  const float bound = t.tuning.errorBound;
  for (int r = 0; r < 8; ++r) {
    const std::size_t row = static_cast<std::size_t>(y0 + r) * w.width;
    for (int x = 0; x < cw; ++x) {
      const Linear target = Plus(w.source[row + x0 + x], local.At(x, r));
      const int best = NearestPair(t, target);
      ++count[t.pairA[best]];
      ++count[t.pairB[best]];
      const Linear& shown = t.blend[t.pairA[best]][t.pairB[best]];
      const Linear e = {std::clamp(target.r - shown.r, -bound, bound),
                        std::clamp(target.g - shown.g, -bound, bound),
                        std::clamp(target.b - shown.b, -bound, bound)};
      for (const Tap& tap : w.kernel) {
        int tx = x + tap.dx;
        const int tr = r + tap.dy;
        if (tx < 0) tx = 0;
        if (tr >= 8 || tx >= cw) continue;
        Linear& to = local.At(tx, tr);
        to.r += tap.weight * e.r, to.g += tap.weight * e.g, to.b += tap.weight * e.b;
      }
    }
  }
  int n = 0;
  std::array<std::uint8_t, 16> order;
  for (int c = 0; c < 16; ++c) order[c] = static_cast<std::uint8_t>(c);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return count[x] > count[y]; });
  for (const std::uint8_t c : order)
    if (count[c] > 0 && c != w.background) out[n++] = c;
  return n;
}

constexpr int kUnits = 32;  // multicolor columns (or pixels) of one cell: 4 x 8
// How many sets, by their first look, are dithered: of the sets of three candidates, and then
// of each frame's screen colours apart.
constexpr int kDitheredSets = 3, kDitheredFrameSets = 1;
// Of the sets of three candidates shown as one frame (interlace), how many are dithered.
constexpr int kDitheredOneFrameSets = 2;
// One frame's dither is cheap: every set of three candidates is dithered.
constexpr int kDitheredSetsOneFrame = 20;

void ConvertCell(const Tables& t, Work& w, ColourLayout layout, int cx, int cy,
                 ColourPicture& out) {
  CellJob job{cx, cy, {}};
  const int cw = w.cellWidth;
  {
    std::array<Linear, 4> sum{};
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < cw; ++x) {
        Linear& q = sum[(r / 4) * 2 + (2 * x) / cw];
        q = Plus(q, w.source[static_cast<std::size_t>(cy * 8 + r) * w.width + cx * cw + x]);
      }
    for (int q = 0; q < 4; ++q) job.quarterLab[q] = ToLab(Times(sum[q], 2.f / (4 * cw)));
  }
  std::array<std::uint8_t, 16> colours;
  int n = CandidateColours(t, w, job, colours);
  n = std::min(n, t.tuning.candidates);
  const std::uint8_t bg = w.background;
  // Fewer than three: the background fills the rest.
  while (n < 3) colours[n++] = bg;
  // A first look at every set: each multicolor column (or pixel) of the cell shown by its
  // nearest pair, without a dither. Only the most promising sets are then dithered.
  std::array<std::uint8_t, 8> palette{};
  int colourCount = 0;
  palette[colourCount++] = bg;
  for (int i = 0; i < n; ++i)
    if (colours[i] != bg) palette[colourCount++] = colours[i];
  // near[a * 8 + b][unit / 4][unit % 4]: the distance of each unit to that pair, flicker included.
  std::array<std::array<Float4, kUnits / 4>, 64> near;
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 4; ++k) {
      const int u = r * 4 + k;
      const int x = cx * cw + k * (cw / 4), y = cy * 8 + r;
      const std::size_t i = static_cast<std::size_t>(y) * w.width + x;
      const Linear target = w.interlace ? Times(Plus(Plus(w.source[i], w.Error(x, y)),
                                                     Plus(w.source[i + 1], w.Error(x + 1, y))),
                                                0.5f)
                                        : Plus(w.source[i], w.Error(x, y));
      for (int a = 0; a < colourCount; ++a)
        for (int b = 0; b < colourCount; ++b) {
          const Linear d = Minus(target, t.blend[palette[a]][palette[b]]);
          near[a * 8 + b][u / 4][u % 4] =
              d.r * d.r + d.g * d.g + d.b * d.b + t.pairPick[palette[a]][palette[b]];
        }
    }
  auto indexOf = [&](std::uint8_t c) {
    return static_cast<int>(std::find(palette.begin(), palette.begin() + colourCount, c) -
                            palette.begin());
  };
  auto firstLook = [&](const CellSet& set) {
    std::array<int, 4> ia, ib;
    for (int j = 0; j < 4; ++j) ia[j] = indexOf(set.a[j]), ib[j] = indexOf(set.b[j]);
    std::array<Float4, kUnits / 4> least = near[ia[0] * 8 + ib[0]];
    for (int ja = 0; ja < 4; ++ja)
      for (int jb = 0; jb < 4; ++jb) {
        if (set.oneFrame && jb != ja) continue;
        const auto& n = near[ia[ja] * 8 + ib[jb]];
        for (int v = 0; v < kUnits / 4; ++v) least[v] = least[v] < n[v] ? least[v] : n[v];
      }
    Float4 total = least[0];
    for (int v = 1; v < kUnits / 4; ++v) total += least[v];
    return total[0] + total[1] + total[2] + total[3];
  };
  // The sets by their first look, the best few dithered.
  struct Scored {
    float look;
    CellSet set;
  };
  std::array<Scored, 64> scored;
  int count = 0;
  int kDithered = w.interlace ? kDitheredSets : kDitheredSetsOneFrame;
  auto consider = [&](const CellSet& set) {
    Scored s{firstLook(set), set};
    // Kept sorted, at most kDithered.
    int at = std::min(count, kDithered);
    while (at > 0 && scored[at - 1].look > s.look) {
      if (at < kDithered) scored[at] = scored[at - 1];
      --at;
    }
    if (at < kDithered) scored[at] = s, count = std::min(count + 1, kDithered);
  };
  // Every three of the candidates beside the background, alike in both frames.
  auto considerEveryThree = [&](bool oneFrame) {
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        for (int k = j + 1; k < n; ++k) {
          CellSet set;
          set.a = {bg, colours[i], colours[j], colours[k]};
          set.b = set.a;
          set.oneFrame = oneFrame;
          consider(set);
        }
  };
  // Dithers the sets kept and makes the cheapest of them `chosen`, if cheaper than `cost`.
  auto ditherKept = [&](CellSet& chosen, float& cost) {
    for (int i = 0; i < count; ++i) {
      const float c = DitherCell(t, w, job, scored[i].set, false, nullptr);
      if (c < cost) cost = c, chosen = scored[i].set;
    }
  };
  considerEveryThree(false);
  CellSet best = scored[0].set;
  float bestCost = std::numeric_limits<float>::max();
  ditherKept(best, bestCost);
  if (layout == ColourLayout::kScreenPerFrame) {
    // Each frame's screen colours apart: every candidate in each place, the best few dithered.
    count = 0;
    kDithered = kDitheredFrameSets;
    for (int slot = 0; slot < 4; ++slot)
      for (int i = 0; i < n; ++i) {
        CellSet set = best;
        (slot < 2 ? set.a : set.b)[1 + slot % 2] = colours[i];
        if (set.a == best.a && set.b == best.b) continue;
        consider(set);
      }
    ditherKept(best, bestCost);
  }
  if (w.interlace) {
    // The cell as one frame would show it: frame B's pixel of each multicolor column the same
    // as frame A's, so that only a change of colour along the row flickers. Two frames keep
    // the cell only where they are clearly better: elsewhere their mixes of colours far apart
    // in light, priced along the row, are made in alternate rows (streaks), and their quiet
    // pairs may lack the picture's hue (a blue sky as blue and grey).
    count = 0;
    kDithered = kDitheredOneFrameSets;
    considerEveryThree(true);
    CellSet oneFrame = scored[0].set;
    float oneFrameCost = std::numeric_limits<float>::max();
    ditherKept(oneFrame, oneFrameCost);
    if (t.tuning.oneFrameEdge * oneFrameCost + t.tuning.oneFrameMargin < bestCost)
      best = oneFrame;
  }
  DitherCell(t, w, job, best, true, &out);
  const std::size_t cell = static_cast<std::size_t>(cy) * kCellColumns + cx;
  out.colourRam[cell] = best.a[3];
  out.a.screen[cell] = static_cast<std::uint8_t>(best.a[1] << 4 | best.a[2]);
  out.b.screen[cell] = static_cast<std::uint8_t>(best.b[1] << 4 | best.b[2]);
}

// The mean light step between the two frames over the first `rows` rows (white 1), as the
// slots' colours give it: screen pixel x shows slots x - 1 and x, pixel 0 the background and
// slot 0.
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

// The cell rows after which a picture that already flickers past its budget is given up, to be
// converted again at once at the calmer price (see ConvertColour): a third of the picture.
constexpr int kFirstLookRows = 8;

// Every cell, in an order that gives the same result as reading order: a cell needs the cell on
// its left and the three above it done (their error and the left one's last colours reach it),
// so a second thread can follow two cells behind on the next cell row. The page's module has
// no threads: there the cells are done in reading order. Returns false, the picture unfinished,
// when its first kFirstLookRows cell rows flicker more than `giveUpAbove`.
bool ConvertCells(const Tables& t, Work& w, ColourLayout layout, [[maybe_unused]] int threads,
                  float giveUpAbove, ColourPicture& out) {
  const auto givesUp = [&] {
    return w.interlace && Flicker(t, w, kFirstLookRows * 8) > giveUpAbove;
  };
#ifndef __EMSCRIPTEN__
  if (threads >= 2) {
    constexpr int kThreads = 2;
    std::array<std::atomic<int>, kCellRows> done;
    for (auto& d : done) d.store(0, std::memory_order_relaxed);
    std::atomic<bool> stopped{false};
    const auto waitFor = [&](int cy, int need) {
      for (int now = done[cy].load(std::memory_order_acquire); now < need;
           now = done[cy].load(std::memory_order_acquire))
        done[cy].wait(now, std::memory_order_acquire);
    };
    auto rows = [&](int first) {
      for (int cy = first; cy < kCellRows; cy += kThreads) {
        if (cy == kFirstLookRows) {
          // The early look, here where every cell row above is done; the other thread waits on
          // this row, and is released at once when the picture is given up.
          waitFor(cy - 1, kCellColumns);
          if (givesUp()) {
            stopped.store(true, std::memory_order_relaxed);
            done[cy].store(kCellColumns, std::memory_order_release);
            done[cy].notify_all();
            return;
          }
        }
        for (int cx = 0; cx < kCellColumns; ++cx) {
          if (cy > 0) waitFor(cy - 1, std::min(kCellColumns, cx + 2));
          if (stopped.load(std::memory_order_relaxed)) return;
          ConvertCell(t, w, layout, cx, cy, out);
          done[cy].store(cx + 1, std::memory_order_release);
          done[cy].notify_all();
        }
      }
    };
    // The early look falls to the thread that does its row.
    static_assert(kFirstLookRows % kThreads == 0);
    std::optional<std::thread> helper;
    try {
      helper.emplace(rows, 1);
    } catch (const std::system_error&) {
      helper.reset();
      threads = 1;
    }
    if (helper) {
      rows(0);
      helper->join();
      return !stopped.load(std::memory_order_relaxed);
    }
  }
#endif
  for (int cy = 0; cy < kCellRows; ++cy) {
    if (cy == kFirstLookRows && givesUp()) return false;
    for (int cx = 0; cx < kCellColumns; ++cx) ConvertCell(t, w, layout, cx, cy, out);
  }
  return true;
}

// The background: the colour a free dither of the whole picture (any colour at each multicolor
// pixel) uses most.
std::uint8_t ChooseBackground(const Tables& t, const std::vector<Linear>& source, int width) {
  const int step = width == kWidth ? 2 : 1;
  const int w = kFrameWidth;
  std::vector<Linear> error(2 * (w + 2));
  std::array<int, 16> count{};
  for (int y = 0; y < kHeight; ++y) {
    Linear* here = &error[(y & 1) * (w + 2) + 1];
    Linear* below = &error[((y + 1) & 1) * (w + 2) + 1];
    std::fill_n(below - 1, w + 2, Linear{});
    for (int k = 0; k < w; ++k) {
      const std::size_t i = static_cast<std::size_t>(y) * width + k * step;
      const Linear p = step == 2 ? Times(Plus(source[i], source[i + 1]), 0.5f) : source[i];
      const Linear target = Plus(p, here[k]);
      int best = 0;
      float bestCost = std::numeric_limits<float>::max();
      for (int c = 0; c < 16; ++c) {
        const Linear d = Minus(target, t.linear[c]);
        const float cost = d.r * d.r + d.g * d.g + d.b * d.b;
        if (cost < bestCost) bestCost = cost, best = c;
      }
      ++count[best];
      const Linear e = Minus(target, t.linear[best]);
      here[k + 1] = Plus(here[k + 1], Times(e, 7 / 16.f));
      below[k - 1] = Plus(below[k - 1], Times(e, 3 / 16.f));
      below[k] = Plus(below[k], Times(e, 5 / 16.f));
      below[k + 1] = Plus(below[k + 1], Times(e, 1 / 16.f));
    }
  }
  return static_cast<std::uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
}

// The price of a light step past the quiet step at each level (see Tuning::flicker).
// Each level's price of a light step past the quiet step (see Tuning::flicker), and the most a
// picture may flicker at that price: a picture that flickers more (one with much fine detail
// between colours far apart in light) is converted again at twice the price.
struct FlickerLevel {
  float price;
  float most;
};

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

}  // namespace

std::optional<ColourFlicker> ColourFlickerByName(std::string_view name) {
  for (const ColourFlickerInfo& info : kColourFlickers)
    if (info.name == name) return info.level;
  return std::nullopt;
}

void ConvertColour(const bitmap::Bitmap& framed, const ColourSettings& settings,
                   ColourPicture& out) {
#ifdef __EMSCRIPTEN__
  detail::ConvertColourOnThreads(framed, settings, 1, out);
#else
  detail::ConvertColourOnThreads(framed, settings, std::thread::hardware_concurrency() >= 2 ? 2 : 1,
                                 out);
#endif
}

void detail::ConvertColourOnThreads(const bitmap::Bitmap& framed, const ColourSettings& settings,
                                    int threads, ColourPicture& out) {
  if (IsFli(settings.layout)) return ConvertFli(framed, settings, threads, out);
  const bool single = settings.layout == ColourLayout::kSingleFrame;
  const FlickerLevel level = LevelOf(settings.flicker);
  const Tables t = MakeTables(PaletteColours(settings.palette), single, level.price);
  Work w;
  w.interlace = !single;
  w.width = single ? kFrameWidth : kWidth;
  w.cellWidth = single ? 4 : 8;
  w.kernel = KernelOf(settings.dither);
  for (const Tap& tap : w.kernel)
    if (tap.dx == 1 && tap.dy == 0) w.along = tap.weight;
  const std::size_t pixels = static_cast<std::size_t>(w.width) * kHeight;
  w.source.resize(pixels);
  w.sourceLab.resize(pixels);
  w.colour.resize(pixels);
  w.error.assign(static_cast<std::size_t>(w.width + 2 * kMargin) * (kHeight + kMargin), Linear{});
  const auto& lin = SrgbToLinearTable();
  std::vector<Linear> screen(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const bitmap::Pixel* row = framed.ScanLine(y);
    for (int x = 0; x < kWidth; ++x)
      screen[static_cast<std::size_t>(y) * kWidth + x] = {
          lin[bitmap::Red(row[x])], lin[bitmap::Green(row[x])], lin[bitmap::Blue(row[x])]};
  }
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < w.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w.width + x;
      const std::size_t s = static_cast<std::size_t>(y) * kWidth + x * (single ? 2 : 1);
      w.source[i] = single ? Times(Plus(screen[s], screen[s + 1]), 0.5f) : screen[s];
      w.sourceLab[i] = ToLab(w.source[i]);
    }
  w.background = ChooseBackground(t, screen, kWidth);
  out = ColourPicture{};
  out.layout = settings.layout;
  out.background = w.background;
  // A picture past its flicker budget is converted again at twice the price; one past it
  // already in its first third is given up there.
  const bool finished = ConvertCells(t, w, settings.layout, threads, level.most, out);
  if (!single && (!finished || Flicker(t, w, kHeight) > level.most)) {
    const Tables calmer = MakeTables(PaletteColours(settings.palette), single, 2 * level.price);
    std::fill(w.error.begin(), w.error.end(), Linear{});
    out = ColourPicture{};
    out.layout = settings.layout;
    out.background = w.background;
    ConvertCells(calmer, w, settings.layout, threads, std::numeric_limits<float>::max(), out);
  }
  if (single) out.b = out.a;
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
