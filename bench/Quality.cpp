/*
 * Scores a four-level grey picture against the captured one by the light each gives, and supplies
 * the Gaussian blurs and the SSIM. Measure turns both into linear light, compares blurred sRGB
 * versions for SSIM and RMSE, and takes streaks from the unblurred light and flicker from the
 * levels. A Field holds the whole screen row by row; a blur over a column range leaves the pixels
 * outside it at 0.
 */
#include "Quality.h"

#include "imaging/Palette.h"

#include <cassert>
#include <cmath>
#include <cstdlib>

namespace quellmoor::bench {

namespace {

constexpr int kWidth = imaging::kPictureWidth;
constexpr int kHeight = imaging::kPictureHeight;
constexpr std::size_t kPixels = imaging::kPictureBytes;

// A normalised Gaussian of 2 * radius + 1 taps.
std::vector<double> Gaussian(double sigma, int radius) {
  std::vector<double> taps(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i)
    sum += taps[i + radius] = std::exp(-i * i / (2 * sigma * sigma));
  // Makes the taps add up to 1, so a flat area keeps its value through the blur.
  for (double& t : taps) t /= sum;
  return taps;
}

// The mirrored index: -1 -> 0, -2 -> 1, n -> n - 1 (the radius is far below n).
int Mirror(int i, int n) { return i < 0 ? -i - 1 : (i >= n ? 2 * n - i - 1 : i); }
// The reflected index, the edge pixel once: -1 -> 1, -2 -> 2, n -> n - 2 (n > the radius).
int Reflect(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - i - 2 : i); }

using EdgeRule = int (*)(int, int);

// Each pixel's sum is taken in the same order as the plain loop over the taps, so the figures do
// not depend on how the loops are arranged: the rows go through a copy padded with the reflected
// pixels, and the columns are summed a tap at a time across the whole row.
Field AlongRows(const Field& field, double sigma, int radius, imaging::ScreenColumns columns,
                EdgeRule edge) {
  assert(field.size() == kPixels);
  // One reflection must land inside the range: Reflect sends -radius to radius, which has to be a
  // valid column.
  assert(radius < columns.Count());
  const std::vector<double> taps = Gaussian(sigma, radius);
  const int count = columns.Count();
  Field out(kPixels, 0.0);
  std::vector<double> padded(static_cast<std::size_t>(count + 2 * radius));
  for (int y = 0; y < kHeight; ++y) {
    const double* in = field.data() + y * kWidth + columns.begin;
    // With Reflect, 5 columns and radius 2, the padded row holds columns 2 1 0 1 2 3 4 3 2.
    for (int x = -radius; x < count + radius; ++x) padded[x + radius] = in[edge(x, count)];
    double* line = out.data() + y * kWidth + columns.begin;
    for (int x = 0; x < count; ++x) {
      // Pixel x sits at padded[x + radius], so p starts at the leftmost pixel under the taps and
      // the middle tap falls on x itself.
      const double* p = padded.data() + x;
      double sum = 0;
      for (int k = 0; k <= 2 * radius; ++k) sum += taps[k] * p[k];
      line[x] = sum;
    }
  }
  return out;
}

Field Both(const Field& field, double sigma, int radius, imaging::ScreenColumns columns,
           EdgeRule edge) {
  const Field across = AlongRows(field, sigma, radius, columns, edge);
  const std::vector<double> taps = Gaussian(sigma, radius);
  Field out(kPixels, 0.0);
  for (int y = 0; y < kHeight; ++y) {
    double* line = out.data() + y * kWidth;
    for (int k = -radius; k <= radius; ++k) {
      // The edge rule works on the full picture height here, since a range limits columns only.
      const double* source = across.data() + edge(y + k, kHeight) * kWidth;
      const double t = taps[k + radius];
      for (int x = columns.begin; x < columns.end; ++x) line[x] += t * source[x];
    }
  }
  return out;
}

int Level(std::uint8_t byte) {
  // Only 0, 64, 128 and 192 are valid, giving levels 0 to 3. The assertion catches a picture that
  // was not quantised.
  assert(byte % 64 == 0);
  return byte >> 6;
}

}  // namespace

Field TargetLight(const imaging::GreyPlane& captured, const LevelLight& light) {
  const auto& lin = imaging::SrgbToLinearTable();
  Field target(kPixels);
  // Scaling by level 3's light puts captured white at the brightest light the levels can show, so
  // overall brightness is not counted as an error.
  for (std::size_t i = 0; i < kPixels; ++i) target[i] = light[3] * lin[captured[i]];
  return target;
}

Field SeenLight(const imaging::GreyPlane& quantised, const LevelLight& light) {
  Field seen(kPixels);
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = quantised.data() + y * kWidth;
    double left = 0;  // frame B's black left of column 0
    for (int x = 0; x < kWidth; ++x) {
      const double here = light[Level(row[x])];
      // Each screen pixel is the mean of a picture pixel and its left neighbour, because the two
      // frames show one each; SeenFlicker works out which frame shows which.
      seen[y * kWidth + x] = (left + here) / 2;
      left = here;
    }
  }
  return seen;
}

// Mirror repeats the edge pixel where Reflect does not, so this differs near the borders from the
// overload below given the same sigma and radius.
Field Blurred(const Field& field) { return Both(field, 1.0, 4, {}, Mirror); }

Field Blurred(const Field& field, double sigma, int radius, imaging::ScreenColumns columns) {
  return Both(field, sigma, radius, columns, Reflect);
}

Field BlurredAlongRows(const Field& field, double sigma, int radius,
                       imaging::ScreenColumns columns) {
  return AlongRows(field, sigma, radius, columns, Reflect);
}

Field BlurredSrgb(const Field& light) {
  Field out = Blurred(light);
  // The factor 255 brings the values to the range that Ssim's constants expect.
  for (double& v : out) v = 255 * imaging::LinearToSrgb(v);
  return out;
}

double Ssim(const Field& a, const Field& b, imaging::ScreenColumns columns) {
  assert(a.size() == kPixels && b.size() == kPixels);
  constexpr int kRadius = 5;
  constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
  constexpr double kC2 = (0.03 * 255) * (0.03 * 255);
  const std::vector<double> taps = Gaussian(1.5, kRadius);
  // The five local moments, filtered across then down, at window centres inside the picture.
  const int outWidth = columns.Count() - 2 * kRadius;
  assert(outWidth > 0);
  constexpr int kOutHeight = kHeight - 2 * kRadius;
  std::array<std::vector<double>, 5> across;
  // All rows are kept in this pass, because the pass down the columns reads 11 of them for each
  // output row.
  for (auto& m : across) m.assign(static_cast<std::size_t>(outWidth) * kHeight, 0.0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < outWidth; ++x) {
      std::array<double, 5> sum{};
      for (int k = 0; k <= 2 * kRadius; ++k) {
        const double p = a[y * kWidth + columns.begin + x + k];
        const double q = b[y * kWidth + columns.begin + x + k];
        const double w = taps[k];
        sum[0] += w * p;
        sum[1] += w * q;
        sum[2] += w * p * p;
        sum[3] += w * q * q;
        sum[4] += w * p * q;
      }
      for (int m = 0; m < 5; ++m) across[m][y * outWidth + x] = sum[m];
    }
  double total = 0;
  for (int y = 0; y < kOutHeight; ++y)
    for (int x = 0; x < outWidth; ++x) {
      std::array<double, 5> s{};
      for (int k = 0; k <= 2 * kRadius; ++k)
        for (int m = 0; m < 5; ++m) s[m] += taps[k] * across[m][(y + k) * outWidth + x];
      const double muA = s[0], muB = s[1];
      // Variance and covariance are the mean of the products less the product of the means, all
      // under the same weights.
      const double varA = s[2] - muA * muA, varB = s[3] - muB * muB, cov = s[4] - muA * muB;
      // Equal windows give 1. The constants keep the divisor above 0 where both are flat black.
      total += ((2 * muA * muB + kC1) * (2 * cov + kC2)) /
               ((muA * muA + muB * muB + kC1) * (varA + varB + kC2));
    }
  return total / (static_cast<double>(outWidth) * kOutHeight);
}

double Rmse(const Field& a, const Field& b) {
  // An empty field would divide by zero below.
  assert(a.size() == b.size() && !a.empty());
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / static_cast<double>(a.size()));
}

Quality Flicker(const imaging::GreyPlane& quantised, const LevelLight& light) {
  double flicker = 0;
  std::size_t wide = 0;
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = quantised.data() + y * kWidth;
    int left = 0;  // black left of column 0
    for (int x = 0; x < kWidth; ++x) {
      const int here = Level(row[x]);
      // The left neighbour and the pixel itself are what the two frames show here. Which frame has
      // which does not matter under the absolute value.
      flicker += std::abs(light[left] - light[here]);
      // Counts steps in level numbers, whatever their light: 0 to 2 counts, 1 to 2 does not.
      if (std::abs(left - here) >= 2) ++wide;
      left = here;
    }
  }
  Quality q;
  q.flicker = flicker / kPixels;
  q.twoLevelShare = static_cast<double>(wide) / kPixels;
  return q;
}

double SeenFlicker(const imaging::GreyPlane& quantised, const LevelLight& light) {
  std::vector<float> step(kPixels);
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = quantised.data() + y * kWidth;
    for (int x = 0; x < kWidth; ++x) {
      // Frame A shows the even pixels two wide, frame B the odd ones two wide and one pixel
      // further right: at x = 4 they show pixels 4 and 3, at x = 5 pixels 4 and 5.
      const double a = light[Level(row[x & ~1])];
      // At x = 0 the index would be -1, before the row; frame B is black there.
      const double b = x == 0 ? 0.0 : light[Level(row[(x - 1) | 1])];
      step[y * kWidth + x] = static_cast<float>(a - b);
    }
  }
  // The steps keep their sign until after the blur, so that opposite neighbours cancel; taking
  // absolute values first would undo that.
  imaging::BlurSeenFlicker(step, kWidth);
  double sum = 0;
  for (float v : step) sum += std::abs(v);
  return sum / kPixels;
}

double Streak(const Field& target, const Field& seen) {
  auto lightness = [](const Field& light) {
    Field l = BlurredAlongRows(light, 2.0, 8);
    for (double& v : l) {
      constexpr double kDelta = 6.0 / 29.0;
      // The CIELAB lightness curve, with a light of 1 as white.
      const double f =
          v > kDelta * kDelta * kDelta ? std::cbrt(v) : v / (3 * kDelta * kDelta) + 4.0 / 29.0;
      v = 116 * f - 16;
    }
    return l;
  };
  const Field t = lightness(target), s = lightness(seen);
  double sum = 0;
  // The last row has no row below it, leaving 64000 - 320 = 63680 pairs, the divisor used below.
  for (std::size_t i = 0; i + kWidth < kPixels; ++i)
    sum += std::abs((s[i + kWidth] - s[i]) - (t[i + kWidth] - t[i]));
  return sum / static_cast<double>(kPixels - kWidth);
}

Quality Measure(const imaging::GreyPlane& captured, const imaging::GreyPlane& quantised,
                const LevelLight& light) {
  const Field targetLight = TargetLight(captured, light);
  const Field seenLight = SeenLight(quantised, light);
  const Field target = BlurredSrgb(targetLight);
  const Field seen = BlurredSrgb(seenLight);
  // Flicker returns a fresh Quality, so it must come before the other members are filled in.
  Quality q = Flicker(quantised, light);
  q.ssim = Ssim(target, seen);
  q.rmse = Rmse(target, seen);
  q.flickerSeen = SeenFlicker(quantised, light);
  // Takes the unblurred light, as Streak blurs along the rows itself; the blurred fields would
  // have the row steps already smoothed away.
  q.streak = Streak(targetLight, seenLight);
  return q;
}

}  // namespace quellmoor::bench
