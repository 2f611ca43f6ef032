#pragma once
// The colour conversion's rooms (imaging/ColourConversion.h is its one entry point):
//
//   Model.h        light, Oklab, the conversion's tuning and tables, the working state of a
//                  picture (Work) and of a cell (CellSet, CellJob, LocalError)
//   FrameDither.h  the diffusion kernels and the dither of one cell with a set of colours, for
//                  one frame or for both frames' chain of screen pixels
//   CellChoice.h   a cell's candidate colours and the choice of its set
//   FlickerModel.h what the two frames' light steps cost and how much a picture may flicker
//
// The chain. In the interlaced layouts the dither works on 320 slots a row: slot 2k is frame A's
// multicolor pixel k, slot 2k + 1 frame B's. Screen pixel x shows slots x - 1 and x (pixel 0
// shows the background in frame B), so each slot is seen in two screen pixels, and a row's
// slots are dithered in the order the screen shows them. One frame (Koala) dithers its 160
// multicolor pixels a row.

#include "imaging/ColourPicture.h"
#include "imaging/GreyPlane.h"
#include "imaging/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace quellmoor::imaging::colour {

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
inline Lab ToLab(Linear c) {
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

// Of the colours held four to a vector (lane n of the whole is r[n / 4][n % 4], ..), the `vectors`
// vectors' lane nearest `target` in linear light; the first of equals.
inline int NearestLane(const Linear& target, const Float4* r, const Float4* g, const Float4* b,
                       int vectors) {
  Float4 least = Float4{} + std::numeric_limits<float>::max();
  Int4 index{}, lane = {0, 1, 2, 3};
  for (int v = 0; v < vectors; ++v, lane += 4) {
    const Float4 dr = target.r - r[v], dg = target.g - g[v], db = target.b - b[v];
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

// The tables of `palette` (single: one frame, no interlace) at the flicker price `flicker`.
Tables MakeTables(const C64Palette& palette, bool single, float flicker);

// One tap of a diffusion kernel: the share of a pixel's error that goes dx pixels along, dy rows
// down.
struct Tap {
  int dx, dy;
  float weight;
};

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
  const Linear& Error(int x, int y) const {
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
  static LocalError OfCell(const Work& w, int x0, int y0, int cw) {
    LocalError local;
    local.Load(w, x0, y0, cw);
    return local;
  }
  void Load(const Work& w, int x0, int y0, int cw) {
    e.fill({});
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < cw; ++x) At(x, r) = w.Error(x0 + x, y0 + r);
  }
};

struct CellJob {
  int cx, cy;
  std::array<Lab, 4> quarterLab;  // the picture's mean colour of each quarter of the cell
};

}  // namespace quellmoor::imaging::colour
