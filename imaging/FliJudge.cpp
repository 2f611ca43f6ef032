#include "imaging/FliJudge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace quellmoor::imaging::detail {

namespace {

constexpr int kHeight = kPictureHeight;
constexpr int kBegin = kFliBugColumns, kEnd = kPictureWidth;
constexpr int kSeen = kEnd - kBegin;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSeen) * kHeight;

struct Rgb3 {
  float r = 0, g = 0, b = 0;
};
struct LabD {
  float l = 0, a = 0, b = 0;
};
// The colour measure of sigma 1 is taken at every second column and row: its blurred field
// changes slowly, and a quarter of its points give its sums to a few thousandths.
constexpr int kSampledColumns = kSeen / 2, kSampledRows = kHeight / 2;

// Linear sRGB to XYZ; the white (1, 1, 1) is the sum of each row, L* 100.
constexpr double kToXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                 {0.2126729, 0.7151522, 0.0721750},
                                 {0.0193339, 0.1191920, 0.9503041}};

int ReflectColumn(int x) { return x < 0 ? -x : x >= kSeen ? 2 * (kSeen - 1) - x : x; }
int ReflectRow(int y) { return y < 0 ? -y : y >= kHeight ? 2 * (kHeight - 1) - y : y; }

std::vector<float> Gaussian(float sigma, int radius) {
  std::vector<float> g(2 * radius + 1);
  float sum = 0;
  for (int i = -radius; i <= radius; ++i)
    sum += g[i + radius] = std::exp(-0.5f * static_cast<float>(i * i) / (sigma * sigma));
  for (float& v : g) v /= sum;
  return g;
}

// One channel of the seen part, kSeen x kHeight.
using Plane = std::vector<float>;

// `in` blurred along its rows by `g`, reflected about the first and last column.
Plane AcrossRows(const Plane& in, const std::vector<float>& g) {
  const int radius = static_cast<int>(g.size()) / 2;
  Plane out(kPixels);
  std::vector<float> padded(kSeen + 2 * radius);
  for (int y = 0; y < kHeight; ++y) {
    const float* row = &in[static_cast<std::size_t>(y) * kSeen];
    for (int x = -radius; x < kSeen + radius; ++x) padded[x + radius] = row[ReflectColumn(x)];
    float* to = &out[static_cast<std::size_t>(y) * kSeen];
    for (int x = 0; x < kSeen; ++x) to[x] = 0;
    for (int d = 0; d <= 2 * radius; ++d) {
      const float w = g[d];
      const float* from = &padded[d];
      for (int x = 0; x < kSeen; ++x) to[x] += w * from[x];
    }
  }
  return out;
}

// `in` blurred down its columns by `g`, at the rows `step` apart from 0 (kHeight / step rows),
// reflected about the first and last row.
Plane DownColumns(const Plane& in, const std::vector<float>& g, int step) {
  const int radius = static_cast<int>(g.size()) / 2;
  Plane out(static_cast<std::size_t>(kSeen) * (kHeight / step), 0.f);
  for (int sy = 0; sy < kHeight / step; ++sy) {
    float* to = &out[static_cast<std::size_t>(sy) * kSeen];
    for (int d = -radius; d <= radius; ++d) {
      const float w = g[d + radius];
      const float* from = &in[static_cast<std::size_t>(ReflectRow(step * sy + d)) * kSeen];
      for (int x = 0; x < kSeen; ++x) to[x] += w * from[x];
    }
  }
  return out;
}

// x^(1/3) for x > 0: a guess from the float's exponent, then two Halley steps (float's own
// precision).
float Cbrt(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = bits / 3 + 709921077u;
  float y;
  std::memcpy(&y, &bits, sizeof y);
  for (int i = 0; i < 2; ++i) {
    const float y3 = y * y * y;
    y *= (y3 + 2 * x) / (2 * y3 + x);
  }
  return y;
}

float LabF(float t) {
  constexpr float kDelta = 6.f / 29.f;
  return t > kDelta * kDelta * kDelta ? Cbrt(t) : t / (3 * kDelta * kDelta) + 4.f / 29.f;
}

float WhiteOf(int i) { return static_cast<float>(kToXyz[i][0] + kToXyz[i][1] + kToXyz[i][2]); }

LabD ToLab(const Rgb3& c) {
  float f[3];
  for (int i = 0; i < 3; ++i)
    f[i] = LabF(static_cast<float>(kToXyz[i][0] * c.r + kToXyz[i][1] * c.g + kToXyz[i][2] * c.b) /
                WhiteOf(i));
  return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

float Lightness(float y) { return 116 * LabF(y / WhiteOf(1)) - 16; }

float Seventh(float x) {
  const float x2 = x * x;
  return x2 * x2 * x2 * x;
}

// atan2(y, x) in degrees 0..360, 0 where both are 0: a polynomial for the arctangent on 0..1
// (within 1e-5 radians, a thousandth of a degree), the octant by symmetry.
float Hue(float x, float y) {
  if (x == 0 && y == 0) return 0;
  const float ax = std::abs(x), ay = std::abs(y);
  const float t = std::min(ax, ay) / std::max(ax, ay), t2 = t * t;
  float a =
      t * (0.99997726f +
           t2 * (-0.33262347f +
                 t2 * (0.19354346f + t2 * (-0.11643287f + t2 * (0.05265332f - t2 * 0.01172120f)))));
  constexpr float kHalfPi = std::numbers::pi_v<float> / 2, kPi = std::numbers::pi_v<float>;
  if (ay > ax) a = kHalfPi - a;
  if (x < 0) a = kPi - a;
  if (y < 0) a = -a;
  const float h = a * (180 / kPi);
  return h < 0 ? h + 360 : h;
}

// CIEDE2000 (kL = kC = kH = 1), Sharma, Wu and Dalal (2005), in float.
float Ciede2000(const LabD& x, const LabD& y) {
  constexpr float kTwentyFive7 = 6103515625.f;
  constexpr float kRad = std::numbers::pi_v<float> / 180;
  const float c1 = std::sqrt(x.a * x.a + x.b * x.b);
  const float c2 = std::sqrt(y.a * y.a + y.b * y.b);
  const float cMean7 = Seventh((c1 + c2) / 2);
  const float g = 0.5f * (1 - std::sqrt(cMean7 / (cMean7 + kTwentyFive7)));
  const float a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
  const float cp1 = std::sqrt(a1 * a1 + x.b * x.b);
  const float cp2 = std::sqrt(a2 * a2 + y.b * y.b);
  const float dL = y.l - x.l;
  const float dC = cp2 - cp1;
  const float lMean = (x.l + y.l) / 2;
  const float cpMean = (cp1 + cp2) / 2;
  // The hues as unit vectors: the hue difference's half-angle sine from their dot and cross
  // products, and the mean hue (the bisector on the shorter arc, or the one hue where a chroma
  // is 0) from their sum, so one arctangent and no other trigonometry.
  float dH = 0, c = 1, s = 0;
  if (cp1 * cp2 != 0) {
    const float u1a = a1 / cp1, u1b = x.b / cp1, u2a = a2 / cp2, u2b = y.b / cp2;
    const float cosine = u1a * u2a + u1b * u2b, sine = u1a * u2b - u1b * u2a;
    const float half = std::sqrt(std::max(0.f, (1 - cosine) / 2));
    dH = 2 * std::sqrt(cp1 * cp2) * (sine < 0 ? -half : half);
    c = u1a + u2a, s = u1b + u2b;
  } else if (cp1 != 0) {
    c = a1, s = x.b;
  } else if (cp2 != 0) {
    c = a2, s = y.b;
  }
  const float hMean = Hue(c, s);
  if (const float n = std::sqrt(c * c + s * s); n > 0) {
    c /= n, s /= n;
  } else {
    c = 1, s = 0;
  }
  // cos(h - 30), cos 2h, cos(3h + 6) and cos(4h - 63) from the cosine and sine by the angle sums.
  const float c2h = 2 * c * c - 1, s2h = 2 * s * c;
  const float c3h = c2h * c - s2h * s, s3h = s2h * c + c2h * s;
  const float c4h = 2 * c2h * c2h - 1, s4h = 2 * s2h * c2h;
  static const float kCos30 = std::cos(kRad * 30), kSin30 = std::sin(kRad * 30);
  static const float kCos6 = std::cos(kRad * 6), kSin6 = std::sin(kRad * 6);
  static const float kCos63 = std::cos(kRad * 63), kSin63 = std::sin(kRad * 63);
  const float t = 1 - 0.17f * (c * kCos30 + s * kSin30) + 0.24f * c2h +
                  0.32f * (c3h * kCos6 - s3h * kSin6) - 0.20f * (c4h * kCos63 + s4h * kSin63);
  // The blue turn: past 100 degrees from 275 its angle is below 30 e^-16, nothing in float.
  const float turn = (hMean - 275) / 25;
  const float dTheta = std::abs(turn) > 4 ? 0.f : 30 * std::exp(-turn * turn);
  const float cpMean7 = Seventh(cpMean);
  const float rc = 2 * std::sqrt(cpMean7 / (cpMean7 + kTwentyFive7));
  const float l50 = (lMean - 50) * (lMean - 50);
  const float sl = 1 + 0.015f * l50 / std::sqrt(20 + l50);
  const float sc = 1 + 0.045f * cpMean;
  const float sh = 1 + 0.015f * cpMean * t;
  const float rt = dTheta == 0 ? 0.f : -std::sin(kRad * 2 * dTheta) * rc;
  const float tl = dL / sl, tc = dC / sc, th = dH / sh;
  return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

constexpr int kMeasures = 3;  // de1, de_fine, streak
// A picture is kept when each of its sums is within this of the Koala's: room for the sampling
// of the colour measures (their sums come within a few thousandths of the full ones).
constexpr double kAccept = 0.997;
using Rows = decltype(FliRows::sums);

struct Views {
  std::vector<LabD> coarse;  // sigma 1, at every second column and row
  std::vector<LabD> fine;    // sigma 0.5, at every other point of a row, offset row to row
  std::vector<float> rowL;   // L* of the light blurred along the rows, everywhere
};

Views ViewsOf(const std::array<Plane, 3>& f, const std::vector<float>& g1,
              const std::vector<float>& gFine, const std::vector<float>& gRow) {
  Views v;
  std::array<Plane, 3> coarse, fine;
  for (int c = 0; c < 3; ++c) {
    coarse[c] = DownColumns(AcrossRows(f[c], g1), g1, 2);
    fine[c] = DownColumns(AcrossRows(f[c], gFine), gFine, 1);
  }
  v.coarse.resize(static_cast<std::size_t>(kSampledColumns) * kSampledRows);
  for (int sy = 0; sy < kSampledRows; ++sy)
    for (int sx = 0; sx < kSampledColumns; ++sx) {
      const std::size_t i = static_cast<std::size_t>(sy) * kSeen + 2 * sx;
      v.coarse[static_cast<std::size_t>(sy) * kSampledColumns + sx] =
          ToLab({coarse[0][i], coarse[1][i], coarse[2][i]});
    }
  v.fine.resize(kPixels / 2);
  for (int y = 0; y < kHeight; ++y)
    for (int sx = 0; sx < kSeen / 2; ++sx) {
      const std::size_t i = static_cast<std::size_t>(y) * kSeen + 2 * sx + (y & 1);
      v.fine[static_cast<std::size_t>(y) * (kSeen / 2) + sx] =
          ToLab({fine[0][i], fine[1][i], fine[2][i]});
    }
  Plane light(kPixels);
  for (std::size_t i = 0; i < kPixels; ++i)
    light[i] = static_cast<float>(kToXyz[1][0]) * f[0][i] +
               static_cast<float>(kToXyz[1][1]) * f[1][i] +
               static_cast<float>(kToXyz[1][2]) * f[2][i];
  v.rowL = AcrossRows(light, gRow);
  for (float& l : v.rowL) l = Lightness(l);
  return v;
}

// Each measure's sum per row of cells (a streak's pair of rows counted with its upper row), the
// colour measures over the sampled points, scaled to every point.
Rows JudgeRows(const Views& picture, const Views& shown) {
  Rows rows{};
  for (int sy = 0; sy < kSampledRows; ++sy) {
    double coarse = 0;
    for (int sx = 0; sx < kSampledColumns; ++sx) {
      const std::size_t i = static_cast<std::size_t>(sy) * kSampledColumns + sx;
      coarse += Ciede2000(picture.coarse[i], shown.coarse[i]);
    }
    rows[0][2 * sy / 8] += 4 * coarse;
  }
  for (int y = 0; y < kHeight; ++y) {
    double fine = 0;
    for (int sx = 0; sx < kSeen / 2; ++sx) {
      const std::size_t i = static_cast<std::size_t>(y) * (kSeen / 2) + sx;
      fine += Ciede2000(picture.fine[i], shown.fine[i]);
    }
    rows[1][y / 8] += 2 * fine;
  }
  for (int y = 0; y + 1 < kHeight; ++y) {
    double streak = 0;
    for (int x = 0; x < kSeen; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kSeen + x;
      streak += std::abs((shown.rowL[i + kSeen] - shown.rowL[i]) -
                         (picture.rowL[i + kSeen] - picture.rowL[i]));
    }
    rows[2][y / 8] += streak;
  }
  return rows;
}

std::array<Plane, 3> Display(const ColourPicture& p, const std::array<Rgb3, 16>& linear) {
  std::array<Plane, 3> f;
  for (Plane& c : f) c.resize(kPixels);
  static_assert(kBegin % 2 == 0 && kSeen % 2 == 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kSeen; x += 2) {
      // One frame pixel, two screen pixels.
      const Rgb3& c = linear[PixelColour(p, p.a, (x + kBegin) / 2, y) & 15];
      const std::size_t i = static_cast<std::size_t>(y) * kSeen + x;
      f[0][i] = f[0][i + 1] = c.r, f[1][i] = f[1][i + 1] = c.g, f[2][i] = f[2][i + 1] = c.b;
    }
  return f;
}

double Sum(const std::array<double, kCellRows>& r) {
  double s = 0;
  for (const double v : r) s += v;
  return s;
}

}  // namespace

void KoalaAsFli(const ColourPicture& koala, ColourPicture& out) {
  constexpr int kFirstCell = kFliBugColumns / 8;
  const std::uint8_t background = koala.background & 15;
  out.layout = ColourLayout::kFli;
  out.background = 0;
  out.shiftB = true;
  out.lineBackground.fill(background);
  for (std::size_t cell = 0; cell < kCellCount; ++cell) {
    const bool seen = cell % kCellColumns >= kFirstCell;
    const std::uint8_t screen = seen ? koala.a.screen[cell] : 0;
    out.colourRam[cell] = seen ? koala.colourRam[cell] & 15 : 0;
    for (auto& s : out.a.screens) s[cell] = screen;
    out.a.screen[cell] = 0;
  }
  for (int y = 0; y < kFrameHeight; ++y)
    for (int k = 0; k < kFrameWidth; ++k) {
      const std::size_t i = static_cast<std::size_t>(y) * kFrameWidth + k;
      out.a.codes[i] = k < kFirstCell * 4 ? 0 : koala.a.codes[i];
    }
  out.b = out.a;
}

struct KoalaJudge::State {
  std::array<Rgb3, 16> linear;
  std::vector<float> g1 = Gaussian(1.f, 4), gFine = Gaussian(0.5f, 2), gRow = Gaussian(2.f, 8);
  Views picture;
  std::unique_ptr<ColourPicture> koala;
  Rows k;
  std::array<double, kMeasures> koalaSum;

  Rows Of(const ColourPicture& p) const {
    return JudgeRows(picture, ViewsOf(Display(p, linear), g1, gFine, gRow));
  }
};

KoalaJudge::KoalaJudge(const bitmap::Bitmap& framed, const C64Palette& palette,
                       const ColourPicture& koala)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  const auto& lin = SrgbToLinearTable();
  for (int c = 0; c < 16; ++c)
    s.linear[c] = {static_cast<float>(lin[palette[c].r]), static_cast<float>(lin[palette[c].g]),
                   static_cast<float>(lin[palette[c].b])};
  std::array<Plane, 3> source;
  for (Plane& c : source) c.resize(kPixels);
  for (int y = 0; y < kHeight; ++y) {
    const bitmap::Pixel* row = framed.ScanLine(y);
    for (int x = 0; x < kSeen; ++x) {
      const bitmap::Pixel p = row[x + kBegin];
      const std::size_t i = static_cast<std::size_t>(y) * kSeen + x;
      source[0][i] = static_cast<float>(lin[bitmap::Red(p)]);
      source[1][i] = static_cast<float>(lin[bitmap::Green(p)]);
      source[2][i] = static_cast<float>(lin[bitmap::Blue(p)]);
    }
  }
  s.picture = ViewsOf(source, s.g1, s.gFine, s.gRow);
  s.koala = std::make_unique<ColourPicture>(koala);
  s.k = s.Of(koala);
  for (int m = 0; m < kMeasures; ++m) s.koalaSum[m] = Sum(s.k[m]);
}

KoalaJudge::~KoalaJudge() = default;

FliRows KoalaJudge::Judge(const ColourPicture& fli) const { return {state_->Of(fli)}; }

bool KoalaJudge::StreaksMore(const FliRows& rows) const {
  return Sum(rows.sums[2]) > kAccept * state_->koalaSum[2];
}

void KoalaJudge::Keep(const FliRows& rows, ColourPicture& fli) const {
  for (int m = 0; m < kMeasures; ++m)
    if (Sum(rows.sums[m]) > kAccept * state_->koalaSum[m]) {
      fli = *state_->koala;
      return;
    }
}

}  // namespace quellmoor::imaging::detail
