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

namespace {

inline Float4 Clamp(Float4 v, float lo, float hi) {
  // std::clamp's order: below lo, then above hi.
  const Float4 low = Float4{} + lo, high = Float4{} + hi;
  return v < low ? low : (high < v ? high : v);
}

}  // namespace

void CellDithers::Take(int lane, CellDither& out) const {
  out.colour = colour[lane];
  out.code = code[lane];
  for (std::size_t i = 0; i < r.size(); ++i) out.local.e[i] = {r[i][lane], g[i][lane], b[i][lane]};
}

void DitherCells(const Tables& t, const Work& w, const CellJob& job, const CellSet* sets, int count,
                 CellDithers& out) {
  constexpr int L = CellDithers::kLanes;
  constexpr float kNever = std::numeric_limits<float>::max();
  const Tuning& u = t.tuning;
  const int cw = w.cellWidth;
  const int x0 = job.cx * cw, y0 = job.cy * 8;
  // The lanes past `count` dither the first set again, unseen.
  std::array<const CellSet*, L> set;
  for (int l = 0; l < L; ++l) set[l] = &sets[l < count ? l : 0];
  {
    const LocalError in = LocalError::OfCell(w, x0, y0, cw);
    for (std::size_t i = 0; i < in.e.size(); ++i)
      out.r[i] = Float4{} + in.e[i].r, out.g[i] = Float4{} + in.e[i].g,
      out.b[i] = Float4{} + in.e[i].b;
  }
  const auto at = [](int x, int r) {
    return static_cast<std::size_t>(r * LocalError::kColumns + x + kMargin);
  };
  std::array<Float4, 4> qr{}, qg{}, qb{};
  Float4 cost{};
  // Each set's pairs (frame A's code ja, frame B's code jb at ja * 4 + jb), a set a lane; a
  // pair a set never takes (frame A's code repeats a colour, or the set shows one frame and
  // the codes differ) at kNever.
  std::array<Float4, 16> pairR, pairG, pairB, pairPrice;
  std::array<Int4, 16> never;
  Float4 share;
  for (int l = 0; l < L; ++l) {
    const CellSet& s = *set[l];
    share[l] = s.oneFrame ? u.oneFrameCross : u.crossShare;
    for (int ja = 0; ja < 4; ++ja) {
      const bool unique = std::find(s.a.begin(), s.a.begin() + ja, s.a[ja]) == s.a.begin() + ja;
      for (int jb = 0; jb < 4; ++jb) {
        const Linear& shown = w.interlace ? t.blend[s.a[ja]][s.b[jb]] : t.linear[s.a[jb]];
        pairR[ja * 4 + jb][l] = shown.r, pairG[ja * 4 + jb][l] = shown.g,
                       pairB[ja * 4 + jb][l] = shown.b;
        pairPrice[ja * 4 + jb][l] = t.pairPick[s.a[ja]][s.b[jb]];
        never[ja * 4 + jb][l] = !unique || (s.oneFrame && jb != ja) ? -1 : 0;
      }
    }
  }
  for (int r = 0; r < 8; ++r) {
    const int y = y0 + r;
    const std::size_t row = static_cast<std::size_t>(y) * w.width;
    std::array<int, L> previous;
    previous.fill(w.interlace && x0 > 0 ? w.colour[row + x0 - 1] : w.background);
    const auto spread = [&](int x, Float4 er, Float4 eg, Float4 eb) {
      for (const Tap& tap : w.kernel) {
        int tx = x + tap.dx;
        const int tr = r + tap.dy;
        // A cell to the left in this cell row is done: its share stays in this column.
        if (tx < 0 && tr < 8) tx = 0;
        const std::size_t i = at(tx, tr);
        out.r[i] += tap.weight * er, out.g[i] += tap.weight * eg, out.b[i] += tap.weight * eb;
      }
    };
    // The error passed on: none below the dead zone, at most the bound.
    const auto channel = [&](Float4 e) {
      const Float4 size = e < Float4{} ? -e : e;
      return size < Float4{} + u.deadZone ? Float4{} : Clamp(e, -u.errorBound, u.errorBound);
    };
    // Screen pixel x shows p beside c (p = c for one frame): its judgement and quarter.
    const auto show = [&](int x, const std::array<int, L>& p, const std::array<int, L>& c,
                          const std::array<int, L>& code, Float4& sr, Float4& sg, Float4& sb) {
      const Lab& source = w.sourceLab[row + x0 + x];
      Float4 bl, ba, bb, flicker;
      for (int l = 0; l < L; ++l) {
        const Lab& shown = t.blendLab[p[l]][c[l]];
        bl[l] = shown.l, ba[l] = shown.a, bb[l] = shown.b;
        flicker[l] = t.flickerCell[p[l]][c[l]];
        const Linear& light = t.blend[p[l]][c[l]];
        sr[l] = light.r, sg[l] = light.g, sb[l] = light.b;
        out.colour[l][r * 8 + x] = static_cast<std::uint8_t>(c[l]);
        out.code[l][r * 8 + x] = static_cast<std::uint8_t>(code[l]);
      }
      const Float4 dl = source.l - bl, da = source.a - ba, db = source.b - bb;
      cost += u.pixelWeight * (dl * dl + da * da + db * db) + flicker;
      const int q = (r / 4) * 2 + (2 * x) / cw;
      qr[q] += sr, qg[q] += sg, qb[q] += sb;
    };
    const auto targetOf = [&](const Linear& source, std::size_t i, Float4& tr, Float4& tg,
                              Float4& tb) {
      tr = Clamp(source.r + out.r[i], -u.reach, 1 + u.reach);
      tg = Clamp(source.g + out.g[i], -u.reach, 1 + u.reach);
      tb = Clamp(source.b + out.b[i], -u.reach, 1 + u.reach);
    };
    if (!w.interlace) {
      for (int x = 0; x < cw; ++x) {
        Float4 tr, tg, tb;
        targetOf(w.source[row + x0 + x], at(x, r), tr, tg, tb);
        // The set's own pairs (a, a) are its four colours: the first row holds them.
        Float4 best = Float4{} + kNever;
        Int4 index{};
        for (int j = 0; j < 4; ++j) {
          const Float4 dr = tr - pairR[j], dg = tg - pairG[j], db = tb - pairB[j];
          const Float4 d = dr * dr + dg * dg + db * db;
          const Int4 lower = j == 0 ? Int4{} - 1 : d < best;
          best = lower ? d : best;
          index = lower ? Int4{} + j : index;
        }
        std::array<int, L> c, code;
        for (int l = 0; l < L; ++l) code[l] = index[l], c[l] = set[l]->a[index[l]];
        Float4 sr, sg, sb;
        show(x, c, c, code, sr, sg, sb);
        spread(x, channel(tr - sr), channel(tg - sg), channel(tb - sb));
      }
      continue;
    }
    // Interlace: frame A's and frame B's pixel of one multicolor column are chosen together,
    // as the pair nearest the mean of its two screen pixels. The first screen pixel shows frame
    // A's new colour beside frame B's previous one: its light step is priced too, so that a
    // change of colour along the row is made where it flickers least.
    for (int x = 0; x < cw; x += 2) {
      const int X = x0 + x;
      Float4 t0r, t0g, t0b, t1r, t1g, t1b;
      targetOf(w.source[row + X], at(x, r), t0r, t0g, t0b);
      const Linear& s1 = w.source[row + X + 1];
      targetOf(s1, at(x + 1, r), t1r, t1g, t1b);
      const Float4 mr = 0.5f * (t0r + t1r), mg = 0.5f * (t0g + t1g), mb = 0.5f * (t0b + t1b);
      // The cheapest pair, the first of equals (frame A's code first), without a branch: the
      // cheapest is rarely where the last one was.
      Float4 best{};
      Int4 index{};
      for (int ja = 0; ja < 4; ++ja) {
        Float4 cross;
        for (int l = 0; l < L; ++l) cross[l] = share[l] * t.flickerPick[previous[l]][set[l]->a[ja]];
        for (int jb = 0; jb < 4; ++jb) {
          const int n = ja * 4 + jb;
          const Float4 dr = mr - pairR[n], dg = mg - pairG[n], db = mb - pairB[n];
          Float4 d = cross + pairPrice[n] + 2 * (dr * dr + dg * dg + db * db);
          d = never[n] ? Float4{} + kNever : d;
          const Int4 lower = n == 0 ? Int4{} - 1 : d < best;
          best = lower ? d : best;
          index = lower ? Int4{} + n : index;
        }
      }
      std::array<int, L> a, b, codeA, codeB;
      for (int l = 0; l < L; ++l) {
        codeA[l] = index[l] / 4, codeB[l] = index[l] % 4;
        a[l] = set[l]->a[codeA[l]], b[l] = set[l]->b[codeB[l]];
      }
      Float4 sr, sg, sb;
      show(x, previous, a, codeA, sr, sg, sb);
      spread(x, channel(t0r - sr), channel(t0g - sg), channel(t0b - sb));
      // The second pixel's target again: the first one's error has reached it.
      targetOf(s1, at(x + 1, r), t1r, t1g, t1b);
      show(x + 1, a, b, codeB, sr, sg, sb);
      spread(x + 1, channel(t1r - sr), channel(t1g - sg), channel(t1b - sb));
      previous = b;
    }
  }
  const float quarterPixels = 4.f * cw / 2;
  for (int l = 0; l < L; ++l) {
    float c = cost[l];
    for (int q = 0; q < 4; ++q)
      c += u.areaWeight * quarterPixels *
           LabDistance(job.quarterLab[q],
                       ToLab(Times(Linear{qr[q][l], qg[q][l], qb[q][l]}, 1 / quarterPixels)));
    out.cost[l] = c;
  }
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
