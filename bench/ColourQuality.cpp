/*
 * Scores a two-frame colour picture against its source by taking both to CIELAB and averaging
 * colour differences, row steps, cell colours and flicker. The ColourMeasure constructor does the
 * source's half once; its call operator builds the same views of the two frames' mean and compares
 * them. Arrays cover the full screen, indexed y * kWidth + x, even with a column range. Entries of
 * the Lab and lightness arrays outside the range stay 0, so the means must run over the range
 * alone. Blurs and Ssim come from Quality.h.
 */
#include "ColourQuality.h"

#include "Quality.h"

#include "imaging/GreyPlane.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <numbers>

namespace quellmoor::bench {

namespace {

constexpr std::size_t kPixels = imaging::kPictureBytes;

// sRGB primaries to XYZ (IEC 61966-2-1). The white is the sum of each row, so that linear white
// lands on L* = 100, a* = b* = 0 without rounding residue.
constexpr double kToXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                 {0.2126729, 0.7151522, 0.0721750},
                                 {0.0193339, 0.1191920, 0.9503041}};

double LabF(double t) {
  constexpr double kDelta = 6.0 / 29.0;
  return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0;
}

// x^7 by multiplication: std::pow costs a third of the whole measure.
double Seventh(double x) {
  const double x2 = x * x;
  return x2 * x2 * x2 * x;
}
constexpr double kTwentyFive7 = 6103515625.0;  // 25^7

double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The hue angle in degrees 0..360; 0 where a and b are both 0.
double Hue(double a, double b) {
  if (a == 0 && b == 0) return 0;
  const double h = Degrees(std::atan2(b, a));
  // atan2 gives -180..180, so a = 0, b = -1 comes out as -90 and becomes 270.
  return h < 0 ? h + 360 : h;
}

using Planes = std::array<Field, 3>;  // linear red, green, blue

Planes LinearPlanes(const bitmap::Bitmap& picture) {
  // The loops below index kPixels entries without looking at the bitmap's size, so any other size
  // would misplace pixels or read past the end.
  assert(picture.Width() == imaging::kPictureWidth && picture.Height() == imaging::kPictureHeight);
  const auto& lin = imaging::SrgbToLinearTable();
  Planes planes;
  for (Field& f : planes) f.resize(kPixels);
  const auto pixels = picture.Pixels();
  for (std::size_t i = 0; i < kPixels; ++i) {
    planes[0][i] = lin[bitmap::Red(pixels[i])];
    planes[1][i] = lin[bitmap::Green(pixels[i])];
    planes[2][i] = lin[bitmap::Blue(pixels[i])];
  }
  return planes;
}

constexpr int kWidth = imaging::kPictureWidth;
constexpr int kHeight = imaging::kPictureHeight;

// The blurs of the measure: sigma and taps each way.
constexpr double kSigma = 1.0, kFineSigma = 0.5, kRowSigma = 2.0;
// Each radius is four sigma, where the Gaussian has fallen to exp(-8), about 0.0003 of its peak.
// Changing a sigma means changing its radius too.
constexpr int kRadius = 4, kFineRadius = 2, kRowRadius = 8;

std::vector<Lab> BlurredLab(const Planes& planes, double sigma, int radius,
                            imaging::ScreenColumns columns) {
  Planes blurred;
  // The blur must come before the conversion, since CIELAB is not linear: an even mix of black and
  // white pixels blurs to 0.5 and L* 76, where averaging their L* would give 50.
  for (int c = 0; c < 3; ++c) blurred[c] = Blurred(planes[c], sigma, radius, columns);
  std::vector<Lab> lab(kPixels);
  for (int y = 0; y < kHeight; ++y)
    for (int x = columns.begin; x < columns.end; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
      lab[i] = LinearToLab(blurred[0][i], blurred[1][i], blurred[2][i]);
    }
  return lab;
}

// L* alone, as LinearToLab gives it.
double Lightness(double r, double g, double b) {
  // The weights add up to 1.0000001, so without this division white would land slightly above 100.
  const double white = kToXyz[1][0] + kToXyz[1][1] + kToXyz[1][2];
  return 116 * LabF((kToXyz[1][0] * r + kToXyz[1][1] * g + kToXyz[1][2] * b) / white) - 16;
}

// L* of the planes blurred along the rows.
Field RowLightness(const Planes& planes, imaging::ScreenColumns columns) {
  Planes blurred;
  // Blurring along the rows only leaves the differences between one row and the next intact, which
  // is what the streak figure reads.
  for (int c = 0; c < 3; ++c)
    blurred[c] = BlurredAlongRows(planes[c], kRowSigma, kRowRadius, columns);
  Field lightness(kPixels, 0.0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = columns.begin; x < columns.end; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
      lightness[i] = Lightness(blurred[0][i], blurred[1][i], blurred[2][i]);
    }
  return lightness;
}

double Luminance(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

// The mean CIEDE2000 between two blurred views over the columns.
double MeanDifference(const std::vector<Lab>& x, const std::vector<Lab>& y,
                      imaging::ScreenColumns columns) {
  // The constructor's check that the range holds at least one column keeps the division at the end
  // from being by zero.
  double sum = 0;
  for (int row = 0; row < kHeight; ++row)
    for (int column = columns.begin; column < columns.end; ++column) {
      const std::size_t i = static_cast<std::size_t>(row) * kWidth + column;
      sum += Ciede2000(x[i], y[i]);
    }
  return sum / (static_cast<double>(columns.Count()) * kHeight);
}

// What the screen shows: the linear mean of the two frames.
Planes Display(const Planes& a, const Planes& b) {
  Planes display;
  for (int c = 0; c < 3; ++c) {
    display[c].resize(kPixels);
    for (std::size_t i = 0; i < kPixels; ++i) display[c][i] = (a[c][i] + b[c][i]) / 2;
  }
  return display;
}

constexpr int kCell = 8;
constexpr int kColumns = imaging::kPictureWidth / kCell;
constexpr int kRows = imaging::kPictureHeight / kCell;

// The cell columns wholly inside the screen columns.
int FirstCellColumn(imaging::ScreenColumns columns) { return (columns.begin + kCell - 1) / kCell; }
// The start is rounded up and the end down: columns 4 to 316 give cells 1 up to but not including
// 39. A range that holds no whole cell gives an end no greater than the start, and the cell loops
// do nothing.
int EndCellColumn(imaging::ScreenColumns columns) { return columns.end / kCell; }

// The mean of each 8 x 8 cell of every plane, in CIELAB (those wholly inside the columns; the
// others are left at 0).
std::vector<Lab> CellLab(const Planes& planes, imaging::ScreenColumns columns) {
  std::vector<Lab> cells(static_cast<std::size_t>(kColumns) * kRows);
  for (int row = 0; row < kRows; ++row)
    for (int column = FirstCellColumn(columns); column < EndCellColumn(columns); ++column) {
      double sum[3] = {0, 0, 0};
      for (int c = 0; c < 3; ++c)
        for (int dy = 0; dy < kCell; ++dy) {
          const double* line =
              &planes[c][static_cast<std::size_t>(row * kCell + dy) * imaging::kPictureWidth +
                         column * kCell];
          for (int dx = 0; dx < kCell; ++dx) sum[c] += line[dx];
        }
      constexpr double kArea = kCell * kCell;
      // The mean is taken in linear light and converted once, so a dithered cell is judged by the
      // colour it mixes to, not by its single pixels.
      cells[static_cast<std::size_t>(row) * kColumns + column] =
          LinearToLab(sum[0] / kArea, sum[1] / kArea, sum[2] / kArea);
    }
  return cells;
}

// The cell-colour members of `q`.
void MeasureCells(const Planes& source, const Planes& display, imaging::ScreenColumns columns,
                  ColourQuality& q) {
  const std::vector<Lab> target = CellLab(source, columns);
  const std::vector<Lab> seen = CellLab(display, columns);
  std::vector<double> differences;
  for (int row = 0; row < kRows; ++row)
    for (int column = FirstCellColumn(columns); column < EndCellColumn(columns); ++column) {
      const std::size_t i = static_cast<std::size_t>(row) * kColumns + column;
      differences.push_back(Ciede2000(target[i], seen[i]));
      // cellMean holds the running sum until the division below, so `q` must arrive with its cell
      // members at 0.
      q.cellMean += differences.back();
      // The strict comparison keeps the first of equally bad cells, and leaves worstCell at 0 when
      // no cell differs at all.
      if (differences.back() > q.cellMax) {
        q.cellMax = differences.back();
        q.worstCell = static_cast<int>(i);
      }
    }
  // The percentile reads two neighbouring ranks, so it needs two cells. For one cell the sum
  // already is the mean, and for none it is 0.
  if (differences.size() < 2) return;
  q.cellMean /= static_cast<double>(differences.size());
  std::sort(differences.begin(), differences.end());
  // With 39 cell columns there are 975 differences: the rank is 0.99 * 974 = 964.26, so the result
  // lies 0.26 of the way from sorted[964] to sorted[965]. As the rank stays below the last index,
  // below + 1 is always a valid one.
  const double rank = 0.99 * static_cast<double>(differences.size() - 1);
  const auto below = static_cast<std::size_t>(rank);
  q.cellP99 = differences[below] +
              (rank - static_cast<double>(below)) * (differences[below + 1] - differences[below]);
}

}  // namespace

Lab LinearToLab(double r, double g, double b) {
  double xyz[3];
  double white[3];
  for (int i = 0; i < 3; ++i) {
    xyz[i] = kToXyz[i][0] * r + kToXyz[i][1] * g + kToXyz[i][2] * b;
    // Adding the row in the same order as the line above makes both sums identical for r = g = b =
    // 1, so each quotient is 1 and a* and b* cancel.
    white[i] = kToXyz[i][0] + kToXyz[i][1] + kToXyz[i][2];
  }
  const double fx = LabF(xyz[0] / white[0]);
  const double fy = LabF(xyz[1] / white[1]);
  const double fz = LabF(xyz[2] / white[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

Lab SrgbToLab(imaging::Rgb colour) {
  const auto& lin = imaging::SrgbToLinearTable();
  return LinearToLab(lin[colour.r], lin[colour.g], lin[colour.b]);
}

double Ciede2000(const Lab& x, const Lab& y) {
  // sqrt rather than std::hypot: CIELAB values are far from overflow, and hypot's care costs a
  // tenth of the whole measure.
  const double c1 = std::sqrt(x.a * x.a + x.b * x.b);
  const double c2 = std::sqrt(y.a * y.a + y.b * y.b);
  const double cMean7 = Seventh((c1 + c2) / 2);
  // Stretches a* for dull colours: g is 0.5 at chroma 0, about 0.15 at a mean chroma of 25, and
  // nears 0 for vivid ones. Both colours share the one g, and b* is left as it is, so hue and
  // chroma below must use the stretched values.
  const double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + kTwentyFive7)));
  const double a1 = (1 + g) * x.a;
  const double a2 = (1 + g) * y.a;
  const double cp1 = std::sqrt(a1 * a1 + x.b * x.b);
  const double cp2 = std::sqrt(a2 * a2 + y.b * y.b);
  const double hp1 = Hue(a1, x.b);
  const double hp2 = Hue(a2, y.b);

  // All three differences run from x to y. Swapping the colours flips every sign together, so the
  // squares and the product of tc and th at the end stay the same.
  const double dL = y.l - x.l;
  const double dC = cp2 - cp1;
  // The hue difference; undefined (0) where either chroma is 0.
  double dh = 0;
  if (cp1 * cp2 != 0) {
    // Brings the difference onto the shorter arc: hues 350 and 10 give -340, which becomes 20.
    dh = hp2 - hp1;
    if (dh > 180)
      dh -= 360;
    else if (dh < -180)
      dh += 360;
  }
  // Turns the angle into a distance on the scale of chroma, so that a hue step between near-greys
  // counts for little.
  const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(Radians(dh / 2));

  const double lMean = (x.l + y.l) / 2;
  const double cpMean = (cp1 + cp2) / 2;
  // The mean hue: the sum where either chroma is 0, else the mean on the shorter arc.
  double hMean = hp1 + hp2;
  if (cp1 * cp2 != 0) {
    // Hues 340 and 10 are 330 apart: their sum 350 becomes (350 + 360) / 2 = 355, where halving
    // would give the opposite hue, 175. For 350 and 30 the sum 380 becomes 10.
    if (std::abs(hp1 - hp2) <= 180)
      hMean /= 2;
    else
      hMean = hMean < 360 ? (hMean + 360) / 2 : (hMean - 360) / 2;
  }
  // cos(h - 30), cos 2h, cos(3h + 6), cos(4h - 63) from one cosine and sine of h by the angle
  // sums: the trigonometry is most of the measure's time.
  const double c = std::cos(Radians(hMean)), s = std::sin(Radians(hMean));
  const double c2h = 2 * c * c - 1, s2h = 2 * s * c;
  // The angle 3h is taken as 2h + h, and 4h below as twice 2h, so each line depends on the one
  // before.
  const double c3h = c2h * c - s2h * s, s3h = s2h * c + c2h * s;
  const double c4h = 2 * c2h * c2h - 1, s4h = 2 * s2h * c2h;
  static const double kCos30 = std::cos(Radians(30)), kSin30 = std::sin(Radians(30));
  static const double kCos6 = std::cos(Radians(6)), kSin6 = std::sin(Radians(6));
  static const double kCos63 = std::cos(Radians(63)), kSin63 = std::sin(Radians(63));
  const double t = 1 - 0.17 * (c * kCos30 + s * kSin30) + 0.24 * c2h +
                   0.32 * (c3h * kCos6 - s3h * kSin6) - 0.20 * (c4h * kCos63 + s4h * kSin63);
  // A bump around hue 275, in the blues: 30 degrees at its centre, about 11 at hue 250 or 300, and
  // next to nothing elsewhere. It confines the rotation term rt to that region.
  const double dTheta = 30 * std::exp(-((hMean - 275) / 25) * ((hMean - 275) / 25));
  const double cpMean7 = Seventh(cpMean);
  const double rc = 2 * std::sqrt(cpMean7 / (cpMean7 + kTwentyFive7));
  const double l50 = (lMean - 50) * (lMean - 50);
  // The weight is 1 at mean lightness 50 and grows to about 1.75 at 0 or 100, so the same L* step
  // counts for less near black and white.
  const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
  const double sc = 1 + 0.045 * cpMean;
  const double sh = 1 + 0.015 * cpMean * t;
  const double rt = -std::sin(Radians(2 * dTheta)) * rc;
  const double tl = dL / sl, tc = dC / sc, th = dH / sh;
  // The cross term may be negative, but rt stays within 2 * sin 60, about 1.73, in size. Below 2
  // the squares of tc and th outweigh it, so the root never gets a negative sum.
  return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

ColourMeasure::ColourMeasure(const bitmap::Bitmap& source, imaging::ScreenColumns columns)
    : columns_(columns), planes_(LinearPlanes(source)) {
  // The range's end is exclusive. The row blur also needs more than 8 columns, and Ssim at least
  // 11 for one window.
  assert(0 <= columns.begin && columns.begin < columns.end && columns.end <= kWidth);
  // The blurs read planes_, which the initialiser list has filled by now.
  lab_ = BlurredLab(planes_, kSigma, kRadius, columns_);
  labFine_ = BlurredLab(planes_, kFineSigma, kFineRadius, columns_);
  rowLightness_ = RowLightness(planes_, columns_);
}

ColourQuality ColourMeasure::operator()(const bitmap::Bitmap& frameA,
                                        const bitmap::Bitmap& frameB) const {
  const Planes a = LinearPlanes(frameA), b = LinearPlanes(frameB);
  const Planes display = Display(a, b);
  ColourQuality q;
  // Takes the unblurred planes, so colour from neighbouring cells does not leak in.
  MeasureCells(planes_, display, columns_, q);
  for (int y = 0; y < kHeight; ++y)
    for (int x = columns_.begin; x < columns_.end; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
      // The absolute value is taken per pixel, so opposite steps in neighbouring pixels add up
      // here instead of cancelling.
      q.flickerPx +=
          std::abs(Luminance(a[0][i], a[1][i], a[2][i]) - Luminance(b[0][i], b[1][i], b[2][i]));
    }
  q.flickerPx /= static_cast<double>(columns_.Count()) * kHeight;
  q.flickerSeen = imaging::SeenFlicker(frameA, frameB, columns_);

  // Kept in a variable because both deltaE and the SSIM below read it.
  const std::vector<Lab> seen = BlurredLab(display, kSigma, kRadius, columns_);
  q.deltaE = MeanDifference(lab_, seen, columns_);
  q.deltaEFine =
      MeanDifference(labFine_, BlurredLab(display, kFineSigma, kFineRadius, columns_), columns_);
  // SSIM with the range 0..100 of L*: bench::Ssim's constants are for 0..255.
  Field targetL(kPixels), seenL(kPixels);
  // Runs over the whole screen for simplicity: outside the range both sides are 0, and Ssim gets
  // the range and does not look there.
  for (std::size_t i = 0; i < kPixels; ++i) {
    targetL[i] = 2.55 * lab_[i].l;
    seenL[i] = 2.55 * seen[i].l;
  }
  q.ssimL = Ssim(targetL, seenL, columns_);

  const Field shown = RowLightness(display, columns_);
  double streak = 0;
  // Stops one row early, as each step needs the row below. An equal lightness offset on both rows
  // cancels; a display step of 3 where the source has none adds 3.
  for (int y = 0; y + 1 < kHeight; ++y)
    for (int x = columns_.begin; x < columns_.end; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
      streak +=
          std::abs((shown[i + kWidth] - shown[i]) - (rowLightness_[i + kWidth] - rowLightness_[i]));
    }
  q.streak = streak / (static_cast<double>(columns_.Count()) * (kHeight - 1));
  return q;
}

ColourQuality MeasureColour(const bitmap::Bitmap& source, const bitmap::Bitmap& frameA,
                            const bitmap::Bitmap& frameB, imaging::ScreenColumns columns) {
  // Works out the source's side anew at every call; to compare several conversions of one picture,
  // keep a ColourMeasure instead.
  return ColourMeasure(source, columns)(frameA, frameB);
}

}  // namespace quellmoor::bench
