#include "imaging/colour/CellChoice.h"

#include "imaging/colour/FrameDither.h"

#include <algorithm>
#include <array>
#include <limits>

namespace quellmoor::imaging::colour {

namespace {

// The colours a free dither of the cell (any colour, or for interlace any quiet pair, at each
// pixel) uses, most used first: the candidates for the cell's own colours.
// The pair (of Tables::pairA, pairB) whose blend is nearest `target` in linear light; the first
// of equals.
int NearestPair(const Tables& t, const Linear& target) {
  return NearestLane(target, t.pairR.data(), t.pairG.data(), t.pairB4.data(), t.pairVectors);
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

}  // namespace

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
  // The sets are gathered before they are dithered, so that four are dithered at once
  // (DitherCells): the best two-frame sets and, for interlace, the best one-frame sets; each
  // frame's screen colours apart start from the best two-frame set and join the last batch.
  std::array<CellSet, 24> list;
  std::array<int, 24> batchOf, laneOf;
  std::array<CellDithers, 7> batches;
  int listed = 0, dithered = 0, batchCount = 0;
  const auto ditherListed = [&] {
    for (; dithered < listed; ++batchCount) {
      const int sets = std::min(CellDithers::kLanes, listed - dithered);
      DitherCells(t, w, job, &list[dithered], sets, batches[batchCount]);
      for (int i = 0; i < sets; ++i) batchOf[dithered + i] = batchCount, laneOf[dithered + i] = i;
      dithered += sets;
    }
  };
  const auto costOf = [&](int i) { return batches[batchOf[i]].cost[laneOf[i]]; };
  considerEveryThree(false);
  const int twoFrames = count;
  for (int i = 0; i < count; ++i) list[listed++] = scored[i].set;
  const int firstOneFrame = listed;
  if (w.interlace) {
    // The cell as one frame would show it: frame B's pixel of each multicolor column the same
    // as frame A's, so that only a change of colour along the row flickers. Two frames keep
    // the cell only where they are clearly better: elsewhere their mixes of colours far apart
    // in light, priced along the row, are made in alternate rows (streaks), and their quiet
    // pairs may lack the picture's hue (a blue sky as blue and grey).
    count = 0;
    kDithered = kDitheredOneFrameSets;
    considerEveryThree(true);
    for (int i = 0; i < count; ++i) list[listed++] = scored[i].set;
  }
  const int oneFrames = listed - firstOneFrame;
  const bool frameSets = layout == ColourLayout::kScreenPerFrame;
  {
    // All but a last part batch, which waits for the frame sets (but the two-frame sets are
    // needed first).
    const int now = frameSets ? listed / CellDithers::kLanes * CellDithers::kLanes : listed;
    const int keep = listed;
    listed = std::max(now, twoFrames);
    ditherListed();
    listed = keep;
  }
  // The cheapest of the sets dithered, the first of equals.
  CellSet best = list[0];
  float bestCost = std::numeric_limits<float>::max();
  int bestAt = -1;
  for (int i = 0; i < twoFrames; ++i)
    if (costOf(i) < bestCost) bestCost = costOf(i), best = list[i], bestAt = i;
  int firstFrameSet = listed;
  if (frameSets) {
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
    for (int i = 0; i < count; ++i) list[listed++] = scored[i].set;
  }
  ditherListed();
  for (int i = firstFrameSet; i < listed; ++i)
    if (costOf(i) < bestCost) bestCost = costOf(i), best = list[i], bestAt = i;
  if (oneFrames > 0) {
    CellSet oneFrame = list[firstOneFrame];
    float oneFrameCost = std::numeric_limits<float>::max();
    int oneFrameAt = -1;
    for (int i = firstOneFrame; i < firstOneFrame + oneFrames; ++i)
      if (costOf(i) < oneFrameCost) oneFrameCost = costOf(i), oneFrame = list[i], oneFrameAt = i;
    if (t.tuning.oneFrameEdge * oneFrameCost + t.tuning.oneFrameMargin < bestCost)
      best = oneFrame, bestAt = oneFrameAt;
  }
  if (bestAt < 0) {  // no set's judgement was a number
    list[listed++] = best;
    ditherListed();
    bestAt = listed - 1;
  }
  CellDither chosen;
  batches[batchOf[bestAt]].Take(laneOf[bestAt], chosen);
  CommitCell(w, job, chosen, out);
  const std::size_t cell = static_cast<std::size_t>(cy) * kCellColumns + cx;
  out.colourRam[cell] = best.a[3];
  out.a.screen[cell] = static_cast<std::uint8_t>(best.a[1] << 4 | best.a[2]);
  out.b.screen[cell] = static_cast<std::uint8_t>(best.b[1] << 4 | best.b[2]);
}

}  // namespace quellmoor::imaging::colour
