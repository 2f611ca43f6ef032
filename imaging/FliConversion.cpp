// How the FLI conversion works, and why so.
//
// A run at a time. In FLI the screen colours belong to a 4 x 1 run (one cell column of one
// raster line), so the picture is dithered line by line, left to right, a run at a time: the
// error of the runs already done comes in, the run's two screen colours are chosen by
// dithering the run with each candidate pair and keeping the pair whose run looks most like
// the picture (the run's mean colour, and a little each pixel), and the kept dither's error
// goes on to the pixels not yet done. The candidates are the colours a free dither of the run
// (any colour, or for two frames any quiet pair, at each pixel) uses most, so a run gets no
// colour its own part of the picture does not hold.
//
// What serves more than one run is chosen first, from a free dither of the whole picture (any
// colour at each multicolor pixel): each line's background is the colour its line uses most,
// and each cell's colour RAM the colour its cell uses most beside its lines' backgrounds. Those
// two come for free in every run, so the run's own pair goes to the rest.
//
// Light and distance are as in the other colour conversion: mixing and the error in linear
// light, the judgement in Oklab, the error bounded per pixel, a dead zone below a byte's step.
//
// Two frames (IFLI). As in True Paint the dither runs along the screen's chain of frame pixels
// (A0 B0 A1 B1 ...; frame B one screen pixel to the right), a multicolor column's two frame
// pixels chosen together, pairs far apart in light priced as flicker. A run's sets are tried
// alike in both frames first, then each frame's screen colours apart, and the run shown as one
// frame (frame B's pixels the same as frame A's) is kept unless two frames are clearly better.
// A picture that flickers past its level's budget is converted again at twice the price.
//
// Threads. A run needs the run on its left and the runs above it up to two to its right done,
// so a second thread does the odd lines, following the line above by two runs.

#include "imaging/FliConversion.h"

#include "imaging/Dither.h"
#include "imaging/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <atomic>
#include <system_error>
#include <thread>
#endif

namespace quellmoor::imaging::detail {

namespace {

constexpr int kFirstRun = kFliBugColumns / 8;  // the first cell column the screen shows
constexpr int kLines = kFrameHeight;

struct Linear {
  float r, g, b;
};
struct Lab {
  float l, a, b;
};

inline Linear Plus(const Linear& x, const Linear& y) { return {x.r + y.r, x.g + y.g, x.b + y.b}; }
inline Linear Minus(const Linear& x, const Linear& y) { return {x.r - y.r, x.g - y.g, x.b - y.b}; }
inline Linear Times(const Linear& x, float k) { return {k * x.r, k * x.g, k * x.b}; }
inline float Norm(const Linear& x) { return x.r * x.r + x.g * x.g + x.b * x.b; }

// x^(1/3) for x >= 0: a guess from the float's exponent, then one Halley step (within 1e-4).
inline float Cbrt(float x) {
  if (x <= 0) return 0;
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

// What the conversion weighs, checked on the whole corpus.
struct Tuning {
  // A run's judgement, in squared Oklab units: its mean colour against its target's (per
  // pixel), and a little each pixel against the picture's.
  float areaWeight = 6.0f;
  float pixelWeight = 0.03f;
  // The error one pixel passes on, per linear channel; how far past the gamut a target may go;
  // error below a byte's step is not passed on.
  float errorBound = 0.3f;
  float reach = 0.1f;
  float deadZone = 0.008f;
  // Flicker (IFLI): a light step past `quietStep` costs `flicker` times its square in the
  // pixel choice; a column's pair of frame pixels further apart than `pairStep` costs
  // `loudPair` more; the run's judgement weighs the square at `runFlicker`; a change of colour
  // along the row pays `crossShare` of the price for its mixed pixel (`oneFrameCross` in a run
  // shown as one frame).
  float flicker = 6.0f;
  float quietStep = 0.04f;
  float pairStep = 0.1f;
  float loudPair = 1.0f;
  float runFlicker = 0.5f;
  float crossShare = 0.3f;
  float oneFrameCross = 0.09f;
  // A run shown as one frame is kept when its judgement times `oneFrameEdge`, plus
  // `oneFrameMargin`, is below the best two-frame set's.
  float oneFrameEdge = 0.9f;
  float oneFrameMargin = 0.006f;
  // The candidates for a run's own colours: the most used of a free dither of the run.
  int candidates = 5;
};

struct Tables {
  Tuning tuning;
  std::array<Linear, 16> linear;
  std::array<Lab, 16> lab;
  std::array<float, 16> luminance;
  std::array<std::array<Linear, 16>, 16> blend;  // [a][b]: the mean light of a and b
  std::array<std::array<Lab, 16>, 16> blendLab;
  std::array<std::array<float, 16>, 16> flickerPick, pairPick, flickerRun;
  // The free dither's quiet pairs (two frames): colours a <= b of light step at most pairStep.
  std::vector<std::array<std::uint8_t, 2>> pairs;
};

Tables MakeTables(const C64Palette& palette, bool interlace, float flicker) {
  Tables t{};
  t.tuning.flicker = flicker;
  const Tuning& u = t.tuning;
  const auto& lin = SrgbToLinearTable();
  for (int c = 0; c < 16; ++c) {
    t.linear[c] = {lin[palette[c].r], lin[palette[c].g], lin[palette[c].b]};
    t.lab[c] = ToLab(t.linear[c]);
    t.luminance[c] = static_cast<float>(Luminance(palette[c]));
  }
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) {
      t.blend[a][b] = Times(Plus(t.linear[a], t.linear[b]), 0.5f);
      t.blendLab[a][b] = ToLab(t.blend[a][b]);
      const float step = std::abs(t.luminance[a] - t.luminance[b]);
      const float over = std::max(0.f, step - u.quietStep);
      t.flickerPick[a][b] = u.flicker * over * over;
      t.pairPick[a][b] = t.flickerPick[a][b] + (step > u.pairStep ? u.loudPair : 0.f);
      t.flickerRun[a][b] = u.runFlicker * over * over;
    }
  for (int a = 0; a < 16; ++a)
    for (int b = a; b < 16; ++b)
      if (a == b || (interlace && std::abs(t.luminance[a] - t.luminance[b]) <= u.pairStep))
        t.pairs.push_back({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)});
  return t;
}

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

constexpr int kMargin = 2;  // error columns and rows beyond the picture, for the taps

struct Work {
  bool interlace = false;
  int width = 0;     // dither positions in a row: 160 multicolor pixels or 320 slots
  int runWidth = 0;  // of one run: 4 or 8
  std::span<const Tap> kernel;
  std::vector<Linear> source;        // width x 200, in linear light
  std::vector<Lab> sourceLab;        // the same in Oklab
  std::vector<Linear> error;         // (width + 4) x 202: the diffused error each pixel receives
  std::vector<std::uint8_t> colour;  // the colour chosen at each position
  std::array<std::uint8_t, kLines> background{};
  std::array<std::uint8_t, kCellCount> colourRam{};
  Linear& Error(int x, int y) {
    return error[static_cast<std::size_t>(y) * (width + 2 * kMargin) + x + kMargin];
  }
};

// The colours one run offers by code (0 the line's background, 1 and 2 the screen nibbles, 3
// the colour RAM), of each frame; `oneFrame`: frame B's pixel of each column is frame A's.
struct RunSet {
  std::array<std::uint8_t, 4> a, b;
  bool oneFrame = false;
};

// The run (cx, y) as its positions see it: the picture plus the error that has reached it.
struct RunJob {
  int cx, y, x0;
  std::size_t row;
  std::array<Linear, 8> in;  // the error come in at each position
  Lab meanLab;               // the mean target of the run's screen pixels
};

RunJob MakeJob(const Tables& t, Work& w, int cx, int y) {
  RunJob job{cx, y, cx * w.runWidth, static_cast<std::size_t>(y) * w.width, {}, {}};
  Linear mean{};
  for (int x = 0; x < w.runWidth; ++x) {
    job.in[x] = w.Error(job.x0 + x, y);
    mean = Plus(mean, Plus(w.source[job.row + job.x0 + x], job.in[x]));
  }
  const float reach = t.tuning.reach;
  mean = Times(mean, 1.f / w.runWidth);
  job.meanLab = ToLab({std::clamp(mean.r, -reach, 1 + reach), std::clamp(mean.g, -reach, 1 + reach),
                       std::clamp(mean.b, -reach, 1 + reach)});
  return job;
}

// Dithers run `job` with `set`: each pixel (or column of two frame pixels) the nearest its run
// offers to its target, the error spread along the run and, on `commit`, to every pixel not
// yet done. Returns what the run looks like against the picture.
float DitherRun(const Tables& t, Work& w, const RunJob& job, const RunSet& set, bool commit,
                ColourPicture* out) {
  const Tuning& u = t.tuning;
  const int rw = w.runWidth;
  std::array<Linear, 8 + kMargin> along{};
  Linear shownSum{};
  float cost = 0;
  auto targetOf = [&](int x) -> Linear {
    const Linear& s = w.source[job.row + job.x0 + x];
    const Linear in = Plus(job.in[x], along[x]);
    return {std::clamp(s.r + in.r, -u.reach, 1 + u.reach),
            std::clamp(s.g + in.g, -u.reach, 1 + u.reach),
            std::clamp(s.b + in.b, -u.reach, 1 + u.reach)};
  };
  auto spread = [&](int x, const Linear& target, const Linear& shown) {
    auto channel = [&](float e) {
      return std::abs(e) < u.deadZone ? 0.f : std::clamp(e, -u.errorBound, u.errorBound);
    };
    const Linear e = {channel(target.r - shown.r), channel(target.g - shown.g),
                      channel(target.b - shown.b)};
    for (const Tap& tap : w.kernel) {
      const int tx = x + tap.dx;
      if (tap.dy == 0 && tx < rw) {
        along[tx] = Plus(along[tx], Times(e, tap.weight));
      } else if (commit) {
        const int X = job.x0 + tx;
        if (X < -kMargin || X >= w.width + kMargin) continue;
        Linear& to = w.Error(X, job.y + tap.dy);
        to = Plus(to, Times(e, tap.weight));
      }
    }
  };
  if (!w.interlace) {
    for (int x = 0; x < rw; ++x) {
      const Linear target = targetOf(x);
      int best = 0;
      float bestCost = std::numeric_limits<float>::max();
      for (int j = 0; j < 4; ++j) {
        const float d = Norm(Minus(target, t.linear[set.a[j]]));
        if (d < bestCost) bestCost = d, best = j;
      }
      const int c = set.a[best];
      spread(x, target, t.linear[c]);
      shownSum = Plus(shownSum, t.linear[c]);
      cost += u.pixelWeight * LabDistance(w.sourceLab[job.row + job.x0 + x], t.lab[c]);
      if (commit) {
        w.colour[job.row + job.x0 + x] = static_cast<std::uint8_t>(c);
        out->a.codes[static_cast<std::size_t>(job.y) * kFrameWidth + job.x0 + x] =
            static_cast<std::uint8_t>(best);
      }
    }
  } else {
    // Frame A's and frame B's pixel of one multicolor column are chosen together, as the pair
    // nearest the mean of the column's two screen pixels; the first of them shows frame A's new
    // colour beside frame B's previous one, and its light step is priced too.
    int previous = job.x0 > kFirstRun * 8 ? w.colour[job.row + job.x0 - 1] : w.background[job.y];
    const float share = set.oneFrame ? u.oneFrameCross : u.crossShare;
    for (int x = 0; x < rw; x += 2) {
      const Linear t0 = targetOf(x);
      const Linear mean = Times(Plus(t0, targetOf(x + 1)), 0.5f);
      int bestA = 0, bestB = 0;
      float bestCost = std::numeric_limits<float>::max();
      for (int ja = 0; ja < 4; ++ja) {
        const int a = set.a[ja];
        const float cross = share * t.flickerPick[previous][a];
        if (set.oneFrame) {
          const float d = cross + 2 * Norm(Minus(mean, t.linear[a]));
          if (d < bestCost) bestCost = d, bestA = ja, bestB = ja;
          continue;
        }
        for (int jb = 0; jb < 4; ++jb) {
          const int b = set.b[jb];
          const float d = cross + t.pairPick[a][b] + 2 * Norm(Minus(mean, t.blend[a][b]));
          if (d < bestCost) bestCost = d, bestA = ja, bestB = jb;
        }
      }
      const int a = set.a[bestA], b = set.oneFrame ? a : set.b[bestB];
      spread(x, t0, t.blend[previous][a]);
      const std::size_t here = job.row + job.x0 + x;
      cost += u.pixelWeight * LabDistance(w.sourceLab[here], t.blendLab[previous][a]) +
              t.flickerRun[previous][a];
      const Linear t1 = targetOf(x + 1);
      spread(x + 1, t1, t.blend[a][b]);
      cost +=
          u.pixelWeight * LabDistance(w.sourceLab[here + 1], t.blendLab[a][b]) + t.flickerRun[a][b];
      shownSum = Plus(shownSum, Plus(t.blend[previous][a], t.blend[a][b]));
      if (commit) {
        w.colour[here] = static_cast<std::uint8_t>(a);
        w.colour[here + 1] = static_cast<std::uint8_t>(b);
        const std::size_t k = static_cast<std::size_t>(job.y) * kFrameWidth + (job.x0 + x) / 2;
        out->a.codes[k] = static_cast<std::uint8_t>(bestA);
        out->b.codes[k] = static_cast<std::uint8_t>(bestB);
      }
      previous = b;
    }
  }
  cost += u.areaWeight * rw * LabDistance(job.meanLab, ToLab(Times(shownSum, 1.f / rw)));
  return cost;
}

// The colours a free dither of the run (any colour, or for two frames any quiet pair, at each
// position) uses, most used first, but for those the run has anyway.
int CandidateColours(const Tables& t, const Work& w, const RunJob& job,
                     std::array<std::uint8_t, 16>& out) {
  const Tuning& u = t.tuning;
  std::array<int, 16> count{};
  std::array<Linear, 8 + kMargin> along{};
  const int rw = w.runWidth;
  for (int x = 0; x < rw; ++x) {
    const Linear target = Plus(w.source[job.row + job.x0 + x], Plus(job.in[x], along[x]));
    Linear shown;
    if (!w.interlace) {
      int best = 0;
      float bestCost = std::numeric_limits<float>::max();
      for (int c = 0; c < 16; ++c) {
        const float d = Norm(Minus(target, t.linear[c]));
        if (d < bestCost) bestCost = d, best = c;
      }
      ++count[best];
      shown = t.linear[best];
    } else {
      std::size_t best = 0;
      float bestCost = std::numeric_limits<float>::max();
      for (std::size_t p = 0; p < t.pairs.size(); ++p) {
        const float d = Norm(Minus(target, t.blend[t.pairs[p][0]][t.pairs[p][1]]));
        if (d < bestCost) bestCost = d, best = p;
      }
      ++count[t.pairs[best][0]];
      ++count[t.pairs[best][1]];
      shown = t.blend[t.pairs[best][0]][t.pairs[best][1]];
    }
    const Linear e = {std::clamp(target.r - shown.r, -u.errorBound, u.errorBound),
                      std::clamp(target.g - shown.g, -u.errorBound, u.errorBound),
                      std::clamp(target.b - shown.b, -u.errorBound, u.errorBound)};
    for (const Tap& tap : w.kernel)
      if (tap.dy == 0 && x + tap.dx < rw)
        along[x + tap.dx] = Plus(along[x + tap.dx], Times(e, tap.weight));
  }
  const std::uint8_t bg = w.background[job.y];
  const std::uint8_t ram = w.colourRam[static_cast<std::size_t>(job.y / 8) * kCellColumns + job.cx];
  std::array<std::uint8_t, 16> order;
  for (int c = 0; c < 16; ++c) order[c] = static_cast<std::uint8_t>(c);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return count[x] > count[y]; });
  int n = 0;
  for (const std::uint8_t c : order)
    if (count[c] > 0 && c != bg && c != ram) out[n++] = c;
  return n;
}

void ConvertRun(const Tables& t, Work& w, int cx, int y, ColourPicture& out) {
  const RunJob job = MakeJob(t, w, cx, y);
  std::array<std::uint8_t, 16> colours;
  int n = std::min(CandidateColours(t, w, job, colours), t.tuning.candidates);
  const std::uint8_t bg = w.background[y];
  const std::uint8_t ram = w.colourRam[static_cast<std::size_t>(y / 8) * kCellColumns + cx];
  if (n == 0) colours[n++] = ram;
  if (n == 1) colours[n++] = colours[0];
  RunSet best;
  float bestCost = std::numeric_limits<float>::max();
  auto tryAll = [&](bool oneFrame, RunSet& chosen, float& chosenCost) {
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) {
        RunSet set;
        set.a = {bg, colours[i], colours[j], ram};
        set.b = set.a;
        set.oneFrame = oneFrame;
        const float c = DitherRun(t, w, job, set, false, nullptr);
        if (c < chosenCost) chosenCost = c, chosen = set;
      }
  };
  tryAll(false, best, bestCost);
  if (w.interlace) {
    // Each frame's screen colours apart: every candidate in each place.
    const RunSet alike = best;
    for (int slot = 0; slot < 4; ++slot)
      for (int i = 0; i < n; ++i) {
        RunSet set = alike;
        (slot < 2 ? set.a : set.b)[1 + slot % 2] = colours[i];
        if (set.a == alike.a && set.b == alike.b) continue;
        const float c = DitherRun(t, w, job, set, false, nullptr);
        if (c < bestCost) bestCost = c, best = set;
      }
    // The run as one frame would show it, kept unless two frames are clearly better.
    RunSet oneFrame;
    float oneFrameCost = std::numeric_limits<float>::max();
    tryAll(true, oneFrame, oneFrameCost);
    if (t.tuning.oneFrameEdge * oneFrameCost + t.tuning.oneFrameMargin < bestCost) best = oneFrame;
  }
  DitherRun(t, w, job, best, true, &out);
  const std::size_t cell = static_cast<std::size_t>(y / 8) * kCellColumns + cx;
  out.a.screens[y % 8][cell] = static_cast<std::uint8_t>(best.a[1] << 4 | best.a[2]);
  const RunSet& second = best.oneFrame ? RunSet{best.a, best.a, true} : best;
  out.b.screens[y % 8][cell] = static_cast<std::uint8_t>(second.b[1] << 4 | second.b[2]);
}

// Every run, line by line: a run needs the run on its left and the line above done up to two
// runs to its right, so a second thread can do the odd lines two runs behind.
void ConvertRuns(const Tables& t, Work& w, [[maybe_unused]] int threads, ColourPicture& out) {
#ifndef __EMSCRIPTEN__
  if (threads >= 2) {
    std::array<std::atomic<int>, kLines> done;
    for (auto& d : done) d.store(0, std::memory_order_relaxed);
    auto lines = [&](int first) {
      for (int y = first; y < kLines; y += 2) {
        for (int cx = kFirstRun; cx < kCellColumns; ++cx) {
          if (y > 0) {
            const int need = std::min(kCellColumns, cx + 2);
            for (int now = done[y - 1].load(std::memory_order_acquire); now < need;
                 now = done[y - 1].load(std::memory_order_acquire))
              done[y - 1].wait(now, std::memory_order_acquire);
          }
          ConvertRun(t, w, cx, y, out);
          done[y].store(cx + 1, std::memory_order_release);
          done[y].notify_all();
        }
      }
    };
    std::optional<std::thread> helper;
    try {
      helper.emplace(lines, 1);
    } catch (const std::system_error&) {
      helper.reset();
    }
    if (helper) {
      lines(0);
      helper->join();
      return;
    }
  }
#endif
  for (int y = 0; y < kLines; ++y)
    for (int cx = kFirstRun; cx < kCellColumns; ++cx) ConvertRun(t, w, cx, y, out);
}

// Each line's background and each cell's colour RAM, from a free dither of the seen picture
// at each multicolor pixel (any colour): a line's most used colour, and a cell's most used
// beside its lines' backgrounds.
void ChooseShared(const Tables& t, const std::vector<Linear>& pixels, Work& w) {
  constexpr int kSeen = kFrameWidth - kFirstRun * 4;
  std::vector<std::uint8_t> chosen(static_cast<std::size_t>(kSeen) * kLines);
  std::vector<Linear> error(2 * (kSeen + 2));
  for (int y = 0; y < kLines; ++y) {
    Linear* here = &error[(y & 1) * (kSeen + 2) + 1];
    Linear* below = &error[((y + 1) & 1) * (kSeen + 2) + 1];
    std::fill_n(below - 1, kSeen + 2, Linear{});
    std::array<int, 16> count{};
    for (int k = 0; k < kSeen; ++k) {
      const Linear target = Plus(pixels[static_cast<std::size_t>(y) * kSeen + k], here[k]);
      int best = 0;
      float bestCost = std::numeric_limits<float>::max();
      for (int c = 0; c < 16; ++c) {
        const float d = Norm(Minus(target, t.linear[c]));
        if (d < bestCost) bestCost = d, best = c;
      }
      ++count[best];
      chosen[static_cast<std::size_t>(y) * kSeen + k] = static_cast<std::uint8_t>(best);
      const Linear e = Minus(target, t.linear[best]);
      here[k + 1] = Plus(here[k + 1], Times(e, 7 / 16.f));
      below[k - 1] = Plus(below[k - 1], Times(e, 3 / 16.f));
      below[k] = Plus(below[k], Times(e, 5 / 16.f));
      below[k + 1] = Plus(below[k + 1], Times(e, 1 / 16.f));
    }
    w.background[y] =
        static_cast<std::uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
  }
  for (int cy = 0; cy < kCellRows; ++cy)
    for (int cx = kFirstRun; cx < kCellColumns; ++cx) {
      std::array<int, 16> count{};
      for (int r = 0; r < 8; ++r) {
        const int y = cy * 8 + r;
        for (int k = 0; k < 4; ++k) {
          const std::uint8_t c =
              chosen[static_cast<std::size_t>(y) * kSeen + (cx - kFirstRun) * 4 + k];
          if (c != w.background[y]) ++count[c];
        }
      }
      const auto most = std::max_element(count.begin(), count.end());
      w.colourRam[static_cast<std::size_t>(cy) * kCellColumns + cx] =
          *most > 0 ? static_cast<std::uint8_t>(most - count.begin()) : w.background[cy * 8];
    }
}

// The mean light step between the two frames over the seen screen pixels (white 1).
float Flicker(const Tables& t, const Work& w) {
  double sum = 0;
  for (int y = 0; y < kLines; ++y) {
    const std::uint8_t* row = &w.colour[static_cast<std::size_t>(y) * w.width];
    for (int x = kFliBugColumns; x < kPictureWidth; ++x) {
      const int left = x == kFliBugColumns ? w.background[y] : row[x - 1];
      sum += std::abs(t.luminance[left] - t.luminance[row[x]]);
    }
  }
  return static_cast<float>(sum / ((kPictureWidth - kFliBugColumns) * kLines));
}

// Each level's price of a light step past the quiet step, and the most a picture may flicker
// at that price before it is converted again at twice the price.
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

void Fill(const Tables& t, Work& w, int threads, ColourLayout layout, ColourPicture& out) {
  out = ColourPicture{};
  out.layout = layout;
  out.lineBackground = w.background;
  for (std::size_t cell = 0; cell < kCellCount; ++cell)
    out.colourRam[cell] = cell % kCellColumns < kFirstRun ? 0 : w.colourRam[cell];
  std::fill(w.error.begin(), w.error.end(), Linear{});
  ConvertRuns(t, w, threads, out);
  if (layout == ColourLayout::kFli) out.b = out.a;
}

}  // namespace

void ConvertFli(const bitmap::Bitmap& framed, const ColourSettings& settings, int threads,
                ColourPicture& out) {
  const bool interlace = settings.layout == ColourLayout::kIfli;
  const FlickerLevel level = LevelOf(settings.flicker);
  const C64Palette& palette = PaletteColours(settings.palette);
  const Tables t = MakeTables(palette, interlace, level.price);
  Work w;
  w.interlace = interlace;
  w.width = interlace ? kPictureWidth : kFrameWidth;
  w.runWidth = interlace ? 8 : 4;
  w.kernel = KernelOf(settings.dither);
  const std::size_t positions = static_cast<std::size_t>(w.width) * kLines;
  w.source.resize(positions);
  w.sourceLab.resize(positions);
  w.colour.assign(positions, 0);
  w.error.assign(static_cast<std::size_t>(w.width + 2 * kMargin) * (kLines + kMargin), Linear{});
  const auto& lin = SrgbToLinearTable();
  constexpr int kSeen = kFrameWidth - kFirstRun * 4;
  std::vector<Linear> pixels(static_cast<std::size_t>(kSeen) * kLines);
  for (int y = 0; y < kLines; ++y) {
    const bitmap::Pixel* row = framed.ScanLine(y);
    auto at = [&](int x) -> Linear {
      return {lin[bitmap::Red(row[x])], lin[bitmap::Green(row[x])], lin[bitmap::Blue(row[x])]};
    };
    for (int x = 0; x < w.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w.width + x;
      w.source[i] = interlace ? at(x) : Times(Plus(at(2 * x), at(2 * x + 1)), 0.5f);
      w.sourceLab[i] = ToLab(w.source[i]);
    }
    for (int k = 0; k < kSeen; ++k) {
      const int x = kFliBugColumns + 2 * k;
      pixels[static_cast<std::size_t>(y) * kSeen + k] = Times(Plus(at(x), at(x + 1)), 0.5f);
    }
  }
  ChooseShared(t, pixels, w);
  Fill(t, w, threads, settings.layout, out);
  if (interlace && Flicker(t, w) > level.most) {
    const Tables calmer = MakeTables(palette, interlace, 2 * level.price);
    Fill(calmer, w, threads, settings.layout, out);
  }
}

}  // namespace quellmoor::imaging::detail
