#include "imaging/colour/FrameDither.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quellmoor::imaging::colour {

namespace {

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

}  // namespace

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

float DitherCell(const Tables& t, const Work& w, const CellJob& job, const CellSet& set,
                 CellDither& kept) {
  const Tuning& u = t.tuning;
  const int cw = w.cellWidth;
  const int x0 = job.cx * cw, y0 = job.cy * 8;
  LocalError& local = kept.local;
  local.Load(w, x0, y0, cw);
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
    // One screen pixel shown: its judgement, its quarter, its colour and code.
    auto show = [&](int x, int p, int c, int code) {
      const int X = x0 + x;
      cost +=
          u.pixelWeight * LabDistance(w.sourceLab[row + X], t.blendLab[p][c]) + t.flickerCell[p][c];
      Linear& q = quarter[(r / 4) * 2 + (2 * x) / cw];
      q = Plus(q, t.blend[p][c]);
      kept.colour[r * 8 + x] = static_cast<std::uint8_t>(c);
      kept.code[r * 8 + x] = static_cast<std::uint8_t>(code);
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
      constexpr float kNever = std::numeric_limits<float>::max();
      const float share = set.oneFrame ? u.oneFrameCross : u.crossShare;
      std::array<Float4, 4> d;
      for (int ja = 0; ja < 4; ++ja) {
        if (!uniqueA[ja]) {
          d[ja] = Float4{} + kNever;
          continue;
        }
        const float cross = share * t.flickerPick[previous][set.a[ja]];
        const Float4 dr = mean.r - pairR[ja], dg = mean.g - pairG[ja], db = mean.b - pairB[ja];
        d[ja] = cross + pairPrice[ja] + 2 * (dr * dr + dg * dg + db * db);
      }
      // The cheapest pair, the first of equals (frame A's code first): found without a branch
      // on each of the sixteen, as the cheapest is rarely where the last one was.
      int bestA = 0, bestB = 0;
      if (set.oneFrame) {
        float bestCost = kNever;
        for (int ja = 0; ja < 4; ++ja)
          if (d[ja][ja] < bestCost) bestCost = d[ja][ja], bestA = ja, bestB = ja;
      } else {
        const auto least = [](Float4 x, Float4 y) { return x < y ? x : y; };
        const Float4 m4 = least(least(d[0], d[1]), least(d[2], d[3]));
        const float m = std::min(std::min(m4[0], m4[1]), std::min(m4[2], m4[3]));
        if (m < kNever) {
          const Float4 at = Float4{} + m;
          const Int4 lane = {1, 2, 4, 8};
          unsigned mask = 0;
          for (int ja = 0; ja < 4; ++ja) {
            const Int4 bits = (d[ja] == at) & lane;
            mask |= static_cast<unsigned>(bits[0] | bits[1] | bits[2] | bits[3]) << (4 * ja);
          }
          const int first = __builtin_ctz(mask);
          bestA = first / 4, bestB = first % 4;
        }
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
  return cost;
}

void CommitCell(Work& w, const CellJob& job, const CellDither& kept, ColourPicture& out) {
  const int cw = w.cellWidth;
  const int x0 = job.cx * cw, y0 = job.cy * 8;
  for (int r = 0; r < 8; ++r) {
    const int y = y0 + r;
    const std::size_t row = static_cast<std::size_t>(y) * w.width;
    for (int x = 0; x < cw; ++x) {
      const int X = x0 + x;
      w.colour[row + X] = kept.colour[r * 8 + x];
      const std::uint8_t code = kept.code[r * 8 + x];
      if (w.interlace)
        ((X & 1) ? out.b : out.a).codes[static_cast<std::size_t>(y) * kFrameWidth + X / 2] = code;
      else
        out.a.codes[static_cast<std::size_t>(y) * kFrameWidth + X] = code;
    }
  }
  // What the cell passes on: to the cells on its right in this cell row, and to the row below.
  LocalError local = kept.local;
  for (int r = 0; r < 8 + kMargin; ++r)
    for (int x = -kMargin; x < cw + kMargin; ++x) {
      if (r < 8 && x < cw) continue;
      const int X = x0 + x, Y = y0 + r;
      if (X < -kMargin || X >= w.width + kMargin || Y >= kHeight + kMargin) continue;
      Linear& to = w.Error(X, Y);
      to = Plus(to, local.At(x, r));
    }
}
}  // namespace quellmoor::imaging::colour
