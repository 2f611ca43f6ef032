// How the FLI conversion works, and why so.
//
// A run at a time. In FLI the screen colours belong to a 4 x 1 run (one cell column of one
// raster line), so the picture is dithered line by line, left to right, a run at a time: the
// error of the runs already done comes in, the run's two screen colours are chosen by
// dithering the run with each candidate pair and keeping the pair whose run looks most like
// the picture (the run's mean colour, and a little each pixel), and the kept dither's error
// goes on to the pixels not yet done. The candidates are the colours a free dither of the run
// (any colour, or for two frames any quiet pair, at each pixel) uses, then those a free dither
// of the picture uses around the run, so a run gets no colour its part of the picture does not
// hold.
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
// alike in both frames, and the run shown as one frame (frame B's pixels the same as frame A's)
// is kept unless two frames are clearly better.
//
// Then the eye's view. The dither looks only at the error come in; the refinement below looks
// at every frame pixel again against the display and the picture as the eye blurs them, with a
// price on lines along the rows and, for two frames, on flicker as the eye sees it at 25 Hz. A
// picture whose seen flicker passes its level's budget is looked at again at twice the price of
// flicker, and again at four times.
//
// Last, for one frame: no worse than our Koala. An FLI picture can show our Koala of the same
// picture exactly, and the refinement's price, though it follows the eye, is not the eye: on a
// grey photo or a dark forest it lowers its price and the picture's colour gets worse. So both
// are judged by the eye's own measures (imaging/FliJudge.h); a picture that streaks more than the
// Koala is looked at again at twice and four times the price of streaks, and one still worse on
// any measure is given as the Koala.
//
// Threads. A run needs the run on its left and the runs above it up to two to its right done,
// so a second thread does the odd lines, following the line above by two runs.

#include "imaging/FliConversion.h"

#include "imaging/Dither.h"
#include "imaging/FliJudge.h"
#include "imaging/Palette.h"
#include "imaging/colour/FlickerModel.h"
#include "imaging/colour/FrameDither.h"
#include "imaging/colour/Model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace quellmoor::imaging::detail {

namespace {

constexpr int kFirstRun = kFliBugColumns / 8;  // the first cell column the screen shows
constexpr int kLines = kFrameHeight;

using colour::Cbrt;
using colour::KernelOf;
using colour::kMargin;
using colour::Lab;
using colour::LabDistance;
using colour::LevelOf;
using colour::Linear;
using colour::Minus;
using colour::Plus;
using colour::Tap;
using colour::Times;
using colour::ToLab;

inline float Norm(const Linear& x) { return x.r * x.r + x.g * x.g + x.b * x.b; }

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
  int candidatesTwoFrames = 4;  // their dither of both frames costs more, and weighs less after
                                // the refinement
  // The colours of the run's own free dither come first, by use; then those of the picture's
  // free dither within `aroundAcross` pixels and `aroundDown` lines of the run, by use.
  int ownCount = 1000;
  int aroundAcross = 4;
  int aroundDown = 2;
  // Two frames: frame B's screen colours are also tried apart from frame A's. Off: after the
  // refinement it gains about 0.3 % of the colour measure for a tenth of the time.
  bool apart = false;
  // The refinement: how often every pixel is looked at again (one frame, two frames); the
  // sigma of its blur, in screen pixels; the least cube root its Oklab slope is taken at (see
  // Linearise); the price of a streak (see Refinement), per L* step, in the Oklab cost's units
  // (one frame, two frames: there the flicker's price already keeps the frames from rows).
  int refinePasses = 3;
  int refinePassesTwoFrames = 2;
  float refineSigma = 1.0f;
  float darkLight = 0.1f;
  float streak = 0.00012f;
  float streakTwoFrames = 0.00008f;
  // The weight of Oklab's a and b against its L in the refinement's cost (one frame, two
  // frames). One frame: 1.5, as the interlace's own search weighs them; alike, the refinement
  // traded hue for light and left a grey photo and a dark forest worse than our Koala in colour.
  // Two frames: 1, as 1.5 buys its colour with seen flicker past the budget.
  float chroma = 1.5f;
  // One frame: how often a picture that streaks more than our Koala is looked at again, each
  // time at twice the price of streaks.
  int streakAgain = 2;
  float chromaTwoFrames = 1.f;
  // Two frames: the price of seen flicker (see Refinement) per unit of the level's price.
  float flickerSeen = 0.001f;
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

struct Work {
  bool interlace = false;
  int width = 0;     // dither positions in a row: 160 multicolor pixels or 320 slots
  int runWidth = 0;  // of one run: 4 or 8
  std::span<const Tap> kernel;
  std::vector<Linear> screen;        // 320 x 200: the picture at each screen pixel, linear
  std::vector<Linear> source;        // width x 200, in linear light
  std::vector<Lab> sourceLab;        // the same in Oklab
  std::vector<Linear> error;         // (width + 4) x 202: the diffused error each pixel receives
  std::vector<std::uint8_t> colour;  // the colour chosen at each position
  std::array<std::uint8_t, kLines> background{};
  std::array<std::uint8_t, kCellCount> colourRam{};
  // A free dither of the seen picture (any colour at each multicolor pixel), from screen column
  // kFliBugColumns: what the picture around a run holds.
  std::vector<std::uint8_t> free;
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
      count[best] += u.ownCount;
      shown = t.linear[best];
    } else {
      std::size_t best = 0;
      float bestCost = std::numeric_limits<float>::max();
      for (std::size_t p = 0; p < t.pairs.size(); ++p) {
        const float d = Norm(Minus(target, t.blend[t.pairs[p][0]][t.pairs[p][1]]));
        if (d < bestCost) bestCost = d, best = p;
      }
      count[t.pairs[best][0]] += u.ownCount;
      count[t.pairs[best][1]] += u.ownCount;
      shown = t.blend[t.pairs[best][0]][t.pairs[best][1]];
    }
    const Linear e = {std::clamp(target.r - shown.r, -u.errorBound, u.errorBound),
                      std::clamp(target.g - shown.g, -u.errorBound, u.errorBound),
                      std::clamp(target.b - shown.b, -u.errorBound, u.errorBound)};
    for (const Tap& tap : w.kernel)
      if (tap.dy == 0 && x + tap.dx < rw)
        along[x + tap.dx] = Plus(along[x + tap.dx], Times(e, tap.weight));
  }
  // And what the free dither of the picture uses around the run.
  constexpr int kSeen = kFrameWidth - kFirstRun * 4;
  const int k0 = std::max(0, (job.cx - kFirstRun) * 4 - u.aroundAcross);
  const int k1 = std::min(kSeen - 1, (job.cx - kFirstRun) * 4 + 3 + u.aroundAcross);
  for (int y = std::max(0, job.y - u.aroundDown); y <= std::min(kLines - 1, job.y + u.aroundDown);
       ++y)
    for (int k = k0; k <= k1; ++k) ++count[w.free[static_cast<std::size_t>(y) * kSeen + k]];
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
  int n = std::min(CandidateColours(t, w, job, colours),
                   w.interlace ? t.tuning.candidatesTwoFrames : t.tuning.candidates);
  const std::uint8_t bg = w.background[y];
  const std::uint8_t ram = w.colourRam[static_cast<std::size_t>(y / 8) * kCellColumns + cx];
  if (n == 0) colours[n++] = ram;
  if (n == 1) colours[n++] = colours[0];
  RunSet best;
  float bestCost = std::numeric_limits<float>::max();
  // Every pair of candidates, alike in both frames; the best few kept, best first.
  constexpr int kKept = 3;
  std::array<std::pair<float, RunSet>, kKept> kept;
  int keptCount = 0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      RunSet set;
      set.a = {bg, colours[i], colours[j], ram};
      set.b = set.a;
      const float c = DitherRun(t, w, job, set, false, nullptr);
      int at = std::min(keptCount, kKept);
      while (at > 0 && kept[at - 1].first > c) {
        if (at < kKept) kept[at] = kept[at - 1];
        --at;
      }
      if (at < kKept) kept[at] = {c, set}, keptCount = std::min(keptCount + 1, kKept);
    }
  best = kept[0].second;
  bestCost = kept[0].first;
  if (w.interlace) {
    // Frame B's screen colours apart, as the tuning says: every candidate in each place.
    const RunSet alike = best;
    for (int slot = 2; slot < (t.tuning.apart ? 4 : 2); ++slot)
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
    for (int i = 0; i < keptCount; ++i) {
      RunSet set = kept[i].second;
      set.oneFrame = true;
      const float c = DitherRun(t, w, job, set, false, nullptr);
      if (c < oneFrameCost) oneFrameCost = c, oneFrame = set;
    }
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
    // Each line's runs done, guarded by `m`: a line's thread waits on the line above.
    std::array<int, kLines> done{};
    std::mutex m;
    std::condition_variable progress;
    auto lines = [&](int first) {
      for (int y = first; y < kLines; y += 2) {
        for (int cx = kFirstRun; cx < kCellColumns; ++cx) {
          if (y > 0) {
            const int need = std::min(kCellColumns, cx + 2);
            std::unique_lock lock(m);
            progress.wait(lock, [&] { return done[y - 1] >= need; });
          }
          ConvertRun(t, w, cx, y, out);
          {
            const std::lock_guard lock(m);
            done[y] = cx + 1;
          }
          progress.notify_all();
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

// ---------------------------------------------------------------------------------------------
// The refinement. The dither chooses each pixel once, looking only at the error come in; the
// eye sees the display blurred. So after the dither every pixel is looked at again, in turn, and
// takes whichever of its run's four colours brings the blurred display nearer the blurred
// picture in Oklab: D = G * display and P = G * picture in linear light, G a Gaussian of sigma 1
// screen pixel, and the cost the sum over the screen of |Lab(D) - Lab(P)|^2. A pixel is two
// screen pixels wide, each shown at `share` of its light (one frame: all of it; two frames:
// half), so changing its colour by d changes D by share * d * h, h the Gaussian over its two
// columns. With Lab linear near D (J its Jacobian there), the cost changes by
// 2 dd . sum(h J^T r) + dd^T sum(h^2 J^T J) dd, dd = share * d and r = Lab(D) - Lab(P): both
// sums are kept per screen pixel (v = J^T r, M = J^T J) and brought up to date where D moves.

constexpr int kBlurReach = 3;  // the Gaussian's taps each way (sigma 1)

struct Blur {
  float squares = 0;                             // the sum of h^2 over a pixel's footprint
  std::array<float, 2 * kBlurReach + 1> g;       // the Gaussian, by offset + kBlurReach
  std::array<float, 2 * kBlurReach + 2> across;  // over a pixel's two columns, from x0 - reach
};

Blur MakeBlur(float sigma) {
  Blur b{};
  float sum = 0;
  for (int i = -kBlurReach; i <= kBlurReach; ++i)
    sum += b.g[i + kBlurReach] = std::exp(-0.5f * static_cast<float>(i * i) / (sigma * sigma));
  for (float& v : b.g) v /= sum;
  for (int i = 0; i < 2 * kBlurReach + 2; ++i)
    b.across[i] = (i < 2 * kBlurReach + 1 ? b.g[i] : 0.f) + (i > 0 ? b.g[i - 1] : 0.f);
  for (const float gy : b.g)
    for (const float gx : b.across) b.squares += gy * gy * gx * gx;
  return b;
}

// What one screen pixel of the blurred display holds for the refinement.
struct Seen {
  Linear shown;            // D
  Lab target;              // Lab(P)
  Linear v;                // J^T r
  std::array<float, 6> m;  // J^T J: xx, xy, xz, yy, yz, zz
};

// Lab(D) against the target, and J at D: Oklab is M2 cbrt(M1 rgb), so J = M2 diag(1 / (3 c^2))
// M1, c the cube roots, held at least at `floor` (near black the eye's steps, as L* has them,
// stop growing); a and b (r's and J's second and third rows) weighed `ab`.
void Linearise(Seen& p, float floor, float ab) {
  constexpr float m1[3][3] = {{0.4122214708f, 0.5363325363f, 0.0514459929f},
                              {0.2119034982f, 0.6806995451f, 0.1073969566f},
                              {0.0883024619f, 0.2817188376f, 0.6299787005f}};
  constexpr float m2[3][3] = {{0.2104542553f, 0.7936177850f, -0.0040720468f},
                              {1.9779984951f, -2.4285922050f, 0.4505937099f},
                              {0.0259040371f, 0.7827717662f, -0.8086757660f}};
  const float rgb[3] = {std::clamp(p.shown.r, 0.f, 1.f), std::clamp(p.shown.g, 0.f, 1.f),
                        std::clamp(p.shown.b, 0.f, 1.f)};
  float c[3], lab[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    c[i] = Cbrt(m1[i][0] * rgb[0] + m1[i][1] * rgb[1] + m1[i][2] * rgb[2]);
  for (int i = 0; i < 3; ++i) lab[i] = m2[i][0] * c[0] + m2[i][1] * c[1] + m2[i][2] * c[2];
  const float weight[3] = {1.f, ab, ab};
  const float r[3] = {lab[0] - p.target.l, ab * (lab[1] - p.target.a), ab * (lab[2] - p.target.b)};
  float slope[3];
  for (int n = 0; n < 3; ++n) {
    const float cn = std::max(c[n], floor);
    slope[n] = 1 / (3 * cn * cn);
  }
  float j[3][3];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      j[i][k] = weight[i] * (m2[i][0] * slope[0] * m1[0][k] + m2[i][1] * slope[1] * m1[1][k] +
                             m2[i][2] * slope[2] * m1[2][k]);
  float v[3];
  for (int k = 0; k < 3; ++k) v[k] = j[0][k] * r[0] + j[1][k] * r[1] + j[2][k] * r[2];
  p.v = {v[0], v[1], v[2]};
  auto dot = [&](int x, int y) {
    return j[0][x] * j[0][y] + j[1][x] * j[1][y] + j[2][x] * j[2][y];
  };
  p.m = {dot(0, 0), dot(0, 1), dot(0, 2), dot(1, 1), dot(1, 2), dot(2, 2)};
}

// Rows: the display's and the picture's light blurred along the rows only (a Gaussian of sigma
// 2), taken to L*: a streak is a step of L* from line to line that the picture does not take.
// Its price, `streak` times |step against the picture's| summed, keeps the refinement from
// laying lines along the rows where the isotropic blur would hardly see them.
constexpr int kRowReach = 6;

float Lightness(float y) { return y > 0.008856f ? 116 * Cbrt(y) - 16 : 903.3f * y; }
float LightnessSlope(float y) {
  if (y <= 0.008856f) return 903.3f;
  const float c = Cbrt(y);
  return 116 / (3 * c * c);
}

// Flicker (two frames): the seen flicker F = G' * (Y_A - Y_B), G' a Gaussian of sigma 0.6 screen
// pixels (to one tap each way: the second holds 0.0026, the third 3e-6), what the eye sees of the
// frames' light step at 25 Hz. Its price, `flickerPrice` times |F| summed, lets a step that
// alternates from pixel to pixel (which G' all but cancels) cost little and a step over an area
// its whole.
constexpr int kFlickerReach = 1;
constexpr std::array<float, kFlickerReach + 1> kFlickerTaps = {0.663815045f, 0.165523748f};

struct Refinement {
  std::vector<float> flicker;  // 320 x 200: F (zero outside the seen part)
  std::array<float, 2 * kFlickerReach + 2> flickerAcross{};  // over two columns, from x0 - reach
  float flickerPrice = 0;
  std::array<float, 2 * kRowReach + 2> along{};  // over a pixel's two columns, from x0 - reach
  std::vector<float> rowLight;                   // 320 x 200: the display's, blurred along rows
  std::vector<float> rowL, sourceL;              // L* of that, and of the picture's
  std::vector<float> slope;                      // dL*/dY at rowLight
  float streak = 0;
  Blur blur;
  std::vector<Seen> seen;  // 320 x 200 (only the seen part used)
  float share = 1;
  float floor = 0.2f;
  float chroma = 1;  // the weight of a and b against L
};

// A 320 x 200 field blurred by the Gaussian over the seen part (zero outside it).
std::vector<Linear> Blurred(const Blur& blur, const std::vector<Linear>& field) {
  const std::size_t n = static_cast<std::size_t>(kPictureWidth) * kLines;
  std::vector<Linear> across(n, Linear{}), out(n, Linear{});
  for (int y = 0; y < kLines; ++y)
    for (int x = kFliBugColumns; x < kPictureWidth; ++x) {
      Linear sum{};
      for (int d = -kBlurReach; d <= kBlurReach; ++d) {
        const int X = x + d;
        if (X < kFliBugColumns || X >= kPictureWidth) continue;
        sum = Plus(sum, Times(field[static_cast<std::size_t>(y) * kPictureWidth + X],
                              blur.g[d + kBlurReach]));
      }
      across[static_cast<std::size_t>(y) * kPictureWidth + x] = sum;
    }
  for (int y = 0; y < kLines; ++y)
    for (int x = kFliBugColumns; x < kPictureWidth; ++x) {
      Linear sum{};
      for (int d = -kBlurReach; d <= kBlurReach; ++d) {
        const int Y = y + d;
        if (Y < 0 || Y >= kLines) continue;
        sum = Plus(sum, Times(across[static_cast<std::size_t>(Y) * kPictureWidth + x],
                              blur.g[d + kBlurReach]));
      }
      out[static_cast<std::size_t>(y) * kPictureWidth + x] = sum;
    }
  return out;
}

void StartRefinement(const Tables& t, const Work& w, Refinement& r) {
  const std::size_t n = static_cast<std::size_t>(kPictureWidth) * kLines;
  std::vector<Linear> display(n, Linear{});
  for (int y = 0; y < kLines; ++y)
    for (int x = kFliBugColumns; x < kPictureWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kPictureWidth + x;
      if (w.interlace) {
        const int left = x == kFliBugColumns ? w.background[y] : w.colour[i - 1];
        display[i] = t.blend[left][w.colour[i]];
      } else {
        display[i] = t.linear[w.colour[static_cast<std::size_t>(y) * kFrameWidth + x / 2]];
      }
    }
  {
    std::array<float, 2 * kRowReach + 1> g;
    float sum = 0;
    for (int i = -kRowReach; i <= kRowReach; ++i)
      sum += g[i + kRowReach] = std::exp(-0.125f * static_cast<float>(i * i));
    for (float& v : g) v /= sum;
    for (int i = 0; i < 2 * kRowReach + 2; ++i)
      r.along[i] = (i < 2 * kRowReach + 1 ? g[i] : 0.f) + (i > 0 ? g[i - 1] : 0.f);
    r.rowLight.assign(n, 0.f);
    r.rowL.assign(n, 0.f);
    r.slope.assign(n, 0.f);
    r.sourceL.assign(n, 0.f);
    auto light = [](const Linear& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; };
    for (int y = 0; y < kLines; ++y)
      for (int x = kFliBugColumns; x < kPictureWidth; ++x) {
        float d = 0, p = 0;
        for (int i = -kRowReach; i <= kRowReach; ++i) {
          const int X = std::clamp(x + i, kFliBugColumns, kPictureWidth - 1);
          const std::size_t j = static_cast<std::size_t>(y) * kPictureWidth + X;
          d += g[i + kRowReach] * light(display[j]);
          p += g[i + kRowReach] * light(w.screen[j]);
        }
        const std::size_t i = static_cast<std::size_t>(y) * kPictureWidth + x;
        r.rowLight[i] = d;
        r.rowL[i] = Lightness(d);
        r.slope[i] = LightnessSlope(d);
        r.sourceL[i] = Lightness(p);
      }
  }
  if (w.interlace) {
    // D: the even slot's light less the odd one's, at each screen pixel (its two slots).
    std::vector<float> step(n, 0.f), across(n, 0.f);
    for (int y = 0; y < kLines; ++y)
      for (int x = kFliBugColumns; x < kPictureWidth; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kPictureWidth + x;
        const int left = x == kFliBugColumns ? w.background[y] : w.colour[i - 1];
        const float d = t.luminance[w.colour[i]] - t.luminance[left];
        step[i] = x % 2 == 0 ? d : -d;
      }
    auto tap = [](int d) {
      return d < -kFlickerReach || d > kFlickerReach ? 0.f : kFlickerTaps[std::abs(d)];
    };
    for (int i = 0; i < 2 * kFlickerReach + 2; ++i)
      r.flickerAcross[i] = tap(i - kFlickerReach) + tap(i - kFlickerReach - 1);
    for (int y = 0; y < kLines; ++y)
      for (int x = kFliBugColumns; x < kPictureWidth; ++x) {
        float sum = 0;
        for (int d = -kFlickerReach; d <= kFlickerReach; ++d) {
          const int X = x + d;
          if (X < kFliBugColumns || X >= kPictureWidth) continue;
          sum += tap(d) * step[static_cast<std::size_t>(y) * kPictureWidth + X];
        }
        across[static_cast<std::size_t>(y) * kPictureWidth + x] = sum;
      }
    r.flicker.assign(n, 0.f);
    for (int y = 0; y < kLines; ++y)
      for (int x = kFliBugColumns; x < kPictureWidth; ++x) {
        float sum = 0;
        for (int d = -kFlickerReach; d <= kFlickerReach; ++d) {
          const int Y = y + d;
          if (Y < 0 || Y >= kLines) continue;
          sum += tap(d) * across[static_cast<std::size_t>(Y) * kPictureWidth + x];
        }
        r.flicker[static_cast<std::size_t>(y) * kPictureWidth + x] = sum;
      }
  }
  const std::vector<Linear> shown = Blurred(r.blur, display);
  const std::vector<Linear> picture = Blurred(r.blur, w.screen);
  r.seen.assign(n, Seen{});
  for (std::size_t i = 0; i < n; ++i) {
    r.seen[i].shown = shown[i];
    r.seen[i].target = ToLab(picture[i]);
    Linearise(r.seen[i], r.floor, r.chroma);
  }
}

// Looks again at the frame pixel whose first screen column is x0 on line y, showing code `code`
// of its run's `colours`: returns the code that lowers the cost most (the present one if none
// does), and on a change brings the blurred display up to date.
int RefinePixel(const Tables& t, Refinement& r, int x0, int y, int code,
                const std::array<std::uint8_t, 4>& colours, int sign = 0) {
  const int left = std::max(kFliBugColumns, x0 - kBlurReach);
  const int right = std::min(kPictureWidth - 1, x0 + 1 + kBlurReach);
  const int top = std::max(0, y - kBlurReach), bottom = std::min(kLines - 1, y + kBlurReach);
  Linear s{};
  for (int Y = top; Y <= bottom; ++Y) {
    const float gy = r.blur.g[Y - y + kBlurReach];
    const std::size_t row = static_cast<std::size_t>(Y) * kPictureWidth;
    for (int X = left; X <= right; ++X)
      s = Plus(s, Times(r.seen[row + X].v, gy * r.blur.across[X - x0 + kBlurReach]));
  }
  // M changes slowly across the footprint: its value at the pixel stands for it there.
  std::array<float, 6> h2 = r.seen[static_cast<std::size_t>(y) * kPictureWidth + x0].m;
  for (float& m : h2) m *= r.blur.squares;
  const Linear& from = t.linear[colours[code]];
  const int rowLeft = std::max(kFliBugColumns, x0 - kRowReach);
  const int rowRight = std::min(kPictureWidth - 1, x0 + 1 + kRowReach);
  const std::size_t row = static_cast<std::size_t>(y) * kPictureWidth;
  // The streak's change when the pixel's light changes by `step`.
  auto streakGain = [&](float step) {
    float gain = 0;
    for (int X = rowLeft; X <= rowRight; ++X) {
      const std::size_t i = row + X;
      const float dl = r.slope[i] * step * r.along[X - x0 + kRowReach];
      if (y > 0) {
        const float q =
            r.rowL[i] - r.rowL[i - kPictureWidth] - (r.sourceL[i] - r.sourceL[i - kPictureWidth]);
        gain += std::abs(q + dl) - std::abs(q);
      }
      if (y + 1 < kLines) {
        const float q =
            r.rowL[i + kPictureWidth] - r.rowL[i] - (r.sourceL[i + kPictureWidth] - r.sourceL[i]);
        gain += std::abs(q - dl) - std::abs(q);
      }
    }
    return r.streak * gain;
  };
  // The seen flicker's change when the pixel's frame light changes by `step`.
  const int flickerLeft = std::max(kFliBugColumns, x0 - kFlickerReach);
  const int flickerRight = std::min(kPictureWidth - 1, x0 + 1 + kFlickerReach);
  const int flickerTop = std::max(0, y - kFlickerReach);
  const int flickerBottom = std::min(kLines - 1, y + kFlickerReach);
  auto flickerGain = [&](float step) {
    float gain = 0;
    for (int Y = flickerTop; Y <= flickerBottom; ++Y) {
      const float gy = step * kFlickerTaps[std::abs(Y - y)];
      const float* f = &r.flicker[static_cast<std::size_t>(Y) * kPictureWidth];
      for (int X = flickerLeft; X <= flickerRight; ++X) {
        const float now = f[X];
        gain += std::abs(now + gy * r.flickerAcross[X - x0 + kFlickerReach]) - std::abs(now);
      }
    }
    return r.flickerPrice * gain;
  };
  // The streak and flicker terms each lower the cost by at most their price times the sum of
  // |change| they spread (|a + d| - |a| >= -|d|): a colour whose colour term alone, less that
  // bound, cannot beat the best so far is passed over without them.
  float streakReach = 0, flickerReach = 0;
  if (r.streak > 0) {
    for (int X = rowLeft; X <= rowRight; ++X)
      streakReach += r.slope[row + X] * r.along[X - x0 + kRowReach];
    streakReach *= r.streak * r.share * static_cast<float>((y > 0) + (y + 1 < kLines));
  }
  if (sign != 0) {
    float across = 0, down = 0;
    for (int X = flickerLeft; X <= flickerRight; ++X)
      across += r.flickerAcross[X - x0 + kFlickerReach];
    for (int Y = flickerTop; Y <= flickerBottom; ++Y) down += kFlickerTaps[std::abs(Y - y)];
    flickerReach = r.flickerPrice * across * down;
  }
  int best = code;
  float bestGain = 0;
  for (int j = 0; j < 4; ++j) {
    if (colours[j] == colours[code]) continue;
    const Linear d = Times(Minus(t.linear[colours[j]], from), r.share);
    const float quad = h2[0] * d.r * d.r + h2[3] * d.g * d.g + h2[5] * d.b * d.b +
                       2 * (h2[1] * d.r * d.g + h2[2] * d.r * d.b + h2[4] * d.g * d.b);
    float gain = 2 * (d.r * s.r + d.g * s.g + d.b * s.b) + quad;
    const float step = t.luminance[colours[j]] - t.luminance[colours[code]];
    // With a little room for rounding, so that passing over never changes a choice.
    const float most = (streakReach + flickerReach) * std::abs(step) * 1.001f + 1e-9f;
    if (gain - most >= bestGain) continue;
    if (r.streak > 0) gain += streakGain(r.share * step);
    if (sign != 0) gain += flickerGain(sign * step);
    if (gain < bestGain) bestGain = gain, best = j;
  }
  if (best == code) return code;
  if (sign != 0) {
    const float step = sign * (t.luminance[colours[best]] - t.luminance[colours[code]]);
    for (int Y = flickerTop; Y <= flickerBottom; ++Y) {
      const float gy = step * kFlickerTaps[std::abs(Y - y)];
      float* f = &r.flicker[static_cast<std::size_t>(Y) * kPictureWidth];
      for (int X = flickerLeft; X <= flickerRight; ++X)
        f[X] += gy * r.flickerAcross[X - x0 + kFlickerReach];
    }
  }
  {
    const float step = r.share * (t.luminance[colours[best]] - t.luminance[colours[code]]);
    for (int X = rowLeft; X <= rowRight; ++X) {
      const std::size_t i = row + X;
      r.rowLight[i] += step * r.along[X - x0 + kRowReach];
      r.rowL[i] = Lightness(r.rowLight[i]);
      r.slope[i] = LightnessSlope(r.rowLight[i]);
    }
  }
  const Linear d = Times(Minus(t.linear[colours[best]], from), r.share);
  for (int Y = top; Y <= bottom; ++Y) {
    const float gy = r.blur.g[Y - y + kBlurReach];
    const std::size_t row = static_cast<std::size_t>(Y) * kPictureWidth;
    for (int X = left; X <= right; ++X) {
      // Within a pass J stays where it was: r moves by J dd, so v by M dd.
      Seen& p = r.seen[row + X];
      const Linear dd = Times(d, gy * r.blur.across[X - x0 + kBlurReach]);
      p.shown = Plus(p.shown, dd);
      const auto& m = p.m;
      p.v.r += m[0] * dd.r + m[1] * dd.g + m[2] * dd.b;
      p.v.g += m[1] * dd.r + m[3] * dd.g + m[4] * dd.b;
      p.v.b += m[2] * dd.r + m[4] * dd.g + m[5] * dd.b;
    }
  }
  return best;
}

// The colours of frame `frame`'s run holding pixel k of line y, by code.
std::array<std::uint8_t, 4> RunColours(const ColourPicture& out, const ColourFrame& frame, int k,
                                       int y) {
  const std::size_t cell = static_cast<std::size_t>(y / 8) * kCellColumns + k / 4;
  const std::uint8_t screen = frame.screens[y % 8][cell];
  return {static_cast<std::uint8_t>(out.lineBackground[y] & 15),
          static_cast<std::uint8_t>(screen >> 4), static_cast<std::uint8_t>(screen & 15),
          static_cast<std::uint8_t>(out.colourRam[cell] & 15)};
}

// Every seen frame pixel of lines first..last looked at again, `passes` times.
void RefineLines(const Tables& t, Work& w, Refinement& r, int first, int last, int passes,
                 bool fresh, ColourPicture& out) {
  for (int pass = 0; pass < passes; ++pass) {
    // J anew where D has moved since: the lines this pass's changes reached.
    if (pass > 0 || !fresh)
      for (int y = std::max(0, first - kBlurReach); y <= std::min(kLines - 1, last + kBlurReach);
           ++y)
        for (int x = kFliBugColumns; x < kPictureWidth; ++x)
          Linearise(r.seen[static_cast<std::size_t>(y) * kPictureWidth + x], r.floor, r.chroma);
    for (int y = first; y <= last; ++y) {
      if (!w.interlace) {
        for (int k = kFliBugColumns / 2; k < kFrameWidth; ++k) {
          const std::size_t i = static_cast<std::size_t>(y) * kFrameWidth + k;
          const auto colours = RunColours(out, out.a, k, y);
          const int code = RefinePixel(t, r, 2 * k, y, out.a.codes[i], colours);
          out.a.codes[i] = static_cast<std::uint8_t>(code);
          w.colour[i] = colours[code];
        }
        continue;
      }
      // Two frames: every slot of the chain but frame B's last pixel of the leftmost cells,
      // which shows the background.
      for (int X = kFliBugColumns; X < kPictureWidth; ++X) {
        const bool a = X % 2 == 0;
        ColourFrame& frame = a ? out.a : out.b;
        const int k = a ? X / 2 : (X - 1) / 2;
        const std::size_t i = static_cast<std::size_t>(y) * kFrameWidth + k;
        const auto colours = RunColours(out, frame, k, y);
        const int code = RefinePixel(t, r, X, y, frame.codes[i], colours, a ? 1 : -1);
        frame.codes[i] = static_cast<std::uint8_t>(code);
        w.colour[static_cast<std::size_t>(y) * kPictureWidth + X] = colours[code];
      }
    }
  }
}

// `passes` over every seen pixel on two threads: the lines far enough apart that neither's
// changes reach the other's (D and what a pixel reads of it reach kBlurReach lines each way,
// the row light none, the seen flicker fewer) at once, then the lines between them. `fresh`:
// J is where D is.
void RefinePasses(const Tables& t, Work& w, Refinement& r, [[maybe_unused]] int threads, int passes,
                  bool fresh, ColourPicture& out) {
  constexpr int kSplit = kLines / 2 - 4, kRejoin = kLines / 2 + 3;  // lines 96..103 last
  static_assert(kRejoin - kSplit + 1 > 2 * kBlurReach && kBlurReach >= kFlickerReach);
#ifndef __EMSCRIPTEN__
  if (threads >= 2) {
    std::optional<std::thread> helper;
    try {
      helper.emplace([&] { RefineLines(t, w, r, kRejoin + 1, kLines - 1, passes, fresh, out); });
    } catch (const std::system_error&) {
      helper.reset();
    }
    if (helper) {
      RefineLines(t, w, r, 0, kSplit - 1, passes, fresh, out);
      helper->join();
      RefineLines(t, w, r, kSplit, kRejoin, passes, fresh, out);
      return;
    }
  }
#endif
  RefineLines(t, w, r, 0, kSplit - 1, passes, fresh, out);
  RefineLines(t, w, r, kRejoin + 1, kLines - 1, passes, fresh, out);
  RefineLines(t, w, r, kSplit, kRejoin, passes, fresh, out);
}

// The mean seen flicker over the seen part.
float MeanSeenFlicker(const Refinement& r) {
  double sum = 0;
  for (int y = 0; y < kLines; ++y)
    for (int x = kFliBugColumns; x < kPictureWidth; ++x)
      sum += std::abs(r.flicker[static_cast<std::size_t>(y) * kPictureWidth + x]);
  return static_cast<float>(sum / ((kPictureWidth - kFliBugColumns) * kLines));
}

// The refinement; with two frames a picture that flickers, as seen, more than `budget` is looked
// at again at twice the price of flicker, and again.
void Refine(const Tables& t, Work& w, int threads, float budget, Refinement& r,
            ColourPicture& out) {
  r.share = w.interlace ? 0.5f : 1.f;
  r.floor = t.tuning.darkLight;
  r.chroma = w.interlace ? t.tuning.chromaTwoFrames : t.tuning.chroma;
  r.streak = w.interlace ? t.tuning.streakTwoFrames : t.tuning.streak;
  r.flickerPrice = t.tuning.flickerSeen * t.tuning.flicker;
  r.blur = MakeBlur(t.tuning.refineSigma);
  StartRefinement(t, w, r);
  RefinePasses(t, w, r, threads,
               w.interlace ? t.tuning.refinePassesTwoFrames : t.tuning.refinePasses, true, out);
  if (!w.interlace) return;
  for (int again = 0; again < 2 && MeanSeenFlicker(r) > budget; ++again) {
    r.flickerPrice *= 2;
    RefinePasses(t, w, r, threads, 1, false, out);
  }
}

// Each line's background and each cell's colour RAM, from a free dither of the seen picture
// at each multicolor pixel (any colour): a line's most used colour (IFLI's lines from
// kIfliSharedBackgroundLine on, the one they use most together), and a cell's most used beside
// its lines' backgrounds.
void ChooseShared(const Tables& t, const std::vector<Linear>& pixels, Work& w) {
  constexpr int kSeen = kFrameWidth - kFirstRun * 4;
  std::vector<std::uint8_t>& chosen = w.free;
  chosen.assign(static_cast<std::size_t>(kSeen) * kLines, 0);
  std::vector<Linear> error(2 * (kSeen + 2));
  std::array<int, 16> shared{};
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
    if (y >= kIfliSharedBackgroundLine)
      for (int c = 0; c < 16; ++c) shared[c] += count[c];
  }
  // IFLI's last lines have one background: the colour they use most together.
  if (w.interlace)
    std::fill(
        w.background.begin() + kIfliSharedBackgroundLine, w.background.end(),
        static_cast<std::uint8_t>(std::max_element(shared.begin(), shared.end()) - shared.begin()));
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

// The most seen flicker (mean |G' * (Y_A - Y_B)|, see Refinement) a picture may show at each
// level: low about the calmest of the scene's interlace pictures, medium their mean, high about
// their most.
float SeenBudget(ColourFlicker level) {
  switch (level) {
    case ColourFlicker::kLow:
      return 0.012f;
    case ColourFlicker::kHigh:
      return 0.05f;
    default:
      return 0.032f;
  }
}

void Fill(const Tables& t, Work& w, int threads, ColourLayout layout, float budget, Refinement& r,
          ColourPicture& out) {
  out = ColourPicture{};
  out.layout = layout;
  out.lineBackground = w.background;
  for (std::size_t cell = 0; cell < kCellCount; ++cell)
    out.colourRam[cell] = cell % kCellColumns < kFirstRun ? 0 : w.colourRam[cell];
  std::fill(w.error.begin(), w.error.end(), Linear{});
  ConvertRuns(t, w, threads, out);
  Refine(t, w, threads, budget, r, out);
  if (layout == ColourLayout::kFli) out.b = out.a;
}

}  // namespace

void ConvertFli(const bitmap::Bitmap& framed, const ColourSettings& settings, int threads,
                ColourPicture& out) {
  const bool interlace = settings.layout == ColourLayout::kIfli;
  const colour::FlickerLevel level = LevelOf(settings.flicker);
  const C64Palette& palette = PaletteColours(settings.palette);
  const Tables t = MakeTables(palette, interlace, level.price);
  Work w;
  w.interlace = interlace;
  w.width = interlace ? kPictureWidth : kFrameWidth;
  w.runWidth = interlace ? 8 : 4;
  w.kernel = KernelOf(settings.dither);
  const std::size_t positions = static_cast<std::size_t>(w.width) * kLines;
  w.screen.resize(static_cast<std::size_t>(kPictureWidth) * kLines);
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
    for (int x = 0; x < kPictureWidth; ++x)
      w.screen[static_cast<std::size_t>(y) * kPictureWidth + x] = at(x);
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
  Refinement r;
  Fill(t, w, threads, settings.layout, SeenBudget(settings.flicker), r, out);
  if (interlace) return;
  // One frame: no worse than our Koala, as the eye's measures see both. A picture that streaks
  // more is looked at again at twice the price of streaks, and again; one still worse on any
  // measure is the Koala.
  auto koala = std::make_unique<ColourPicture>();
  ColourSettings single = settings;
  single.layout = ColourLayout::kSingleFrame;
  ConvertColourOnThreads(framed, single, threads, *koala);
  KoalaAsFli(*koala, *koala);
  const KoalaJudge judge(framed, palette, *koala);
  FliRows rows = judge.Judge(out);
  for (int again = 0; again < t.tuning.streakAgain && judge.StreaksMore(rows); ++again) {
    r.streak *= 2;
    RefinePasses(t, w, r, threads, 1, false, out);
    rows = judge.Judge(out);
  }
  judge.Keep(rows, out);
  out.b = out.a;
}

}  // namespace quellmoor::imaging::detail
