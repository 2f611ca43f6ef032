#include "ColourQuality.h"

#include "imaging/ColourPreview.h"
#include "imaging/GreyPlane.h"
#include "imaging/Palette.h"

#include <gtest/gtest.h>
#include <random>

namespace quellmoor::bench {
namespace {

using bitmap::Bitmap;
using imaging::kPictureHeight;
using imaging::kPictureWidth;

struct Pair {
  Lab x, y;
  double deltaE;
};

// Sharma, Wu and Dalal, "The CIEDE2000 color-difference formula: implementation notes,
// supplementary test data, and mathematical observations" (2005), table 1: every pair, with the
// difference to four decimals. Pairs 7-16 test the hue at chroma 0 and on either side of the
// mean hue's 180 degree turn; 17-24 the weighting functions; 25-34 are the CIE's own.
constexpr Pair kSharma[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

TEST(ColourQuality, Ciede2000MatchesSharmaWuDalalBothWays) {
  for (std::size_t n = 0; n < std::size(kSharma); ++n) {
    SCOPED_TRACE(n + 1);
    const Pair& p = kSharma[n];
    EXPECT_NEAR(Ciede2000(p.x, p.y), p.deltaE, 0.5e-4);
    EXPECT_NEAR(Ciede2000(p.y, p.x), p.deltaE, 0.5e-4);
  }
}

TEST(ColourQuality, LabOfWhiteBlackAndAPrimary) {
  const Lab white = SrgbToLab({255, 255, 255});
  EXPECT_NEAR(white.l, 100, 1e-9);
  EXPECT_NEAR(white.a, 0, 1e-9);
  EXPECT_NEAR(white.b, 0, 1e-9);
  const Lab black = SrgbToLab({0, 0, 0});
  EXPECT_NEAR(black.l, 0, 1e-9);
  // sRGB red, D65: L* 53.24, a* 80.09, b* 67.20 (the figures every colour library gives).
  const Lab red = SrgbToLab({255, 0, 0});
  EXPECT_NEAR(red.l, 53.24, 0.01);
  EXPECT_NEAR(red.a, 80.09, 0.01);
  EXPECT_NEAR(red.b, 67.20, 0.01);
}

Bitmap Flat(bitmap::Pixel colour) {
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (auto& p : picture.Pixels()) p = colour;
  return picture;
}

TEST(ColourQuality, APictureAgainstItselfIsPerfect) {
  std::mt19937 random(17);
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (auto& p : picture.Pixels()) p = random() & 0xFFFFFF;
  const ColourQuality q = MeasureColour(picture, picture, picture);
  EXPECT_DOUBLE_EQ(q.deltaE, 0);
  EXPECT_DOUBLE_EQ(q.deltaEFine, 0);
  EXPECT_NEAR(q.ssimL, 1, 1e-12);
  EXPECT_DOUBLE_EQ(q.flickerPx, 0);
  EXPECT_DOUBLE_EQ(q.flickerSeen, 0);
  EXPECT_DOUBLE_EQ(q.streak, 0);
  EXPECT_DOUBLE_EQ(q.cellMean, 0);
  EXPECT_DOUBLE_EQ(q.cellP99, 0);
  EXPECT_DOUBLE_EQ(q.cellMax, 0);
}

// The cells of 8 x 8 screen pixels, 40 a row: `count` of them, from cell `first` on, recoloured.
Bitmap WithCellsRecoloured(Bitmap picture, int first, int count, bitmap::Pixel colour) {
  for (int cell = first; cell < first + count; ++cell)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) picture.Set(cell % 40 * 8 + x, cell / 40 * 8 + y, colour);
  return picture;
}

TEST(ColourQuality, ARecolouredCellIsTheWorstAndTheWorstOnePercentShowsInP99) {
  // On a flat picture every other cell is exact; the recoloured ones differ by the two colours'
  // CIEDE2000. p99 is the edge of the worst 10 cells: 0 while at most 10 differ (the 990th of
  // the sorted 1,000 is still exact; the 991st counts a hundredth), the difference from 11 on.
  const Bitmap source = Flat(bitmap::Rgb(90, 140, 60));
  const double d = Ciede2000(SrgbToLab({90, 140, 60}), SrgbToLab({200, 60, 160}));
  struct Case {
    int first, count;
    double p99;
  };
  for (const Case& c : {Case{517, 1, 0}, Case{40, 10, 0.01 * d}, Case{960, 11, d}}) {
    SCOPED_TRACE(c.count);
    const Bitmap shown = WithCellsRecoloured(source, c.first, c.count, bitmap::Rgb(200, 60, 160));
    const ColourQuality q = MeasureColour(source, shown, shown);
    EXPECT_EQ(q.worstCell, c.first);
    EXPECT_NEAR(q.cellMax, d, 1e-9);
    EXPECT_NEAR(q.cellMean, d * c.count / 1000, 1e-9);
    EXPECT_NEAR(q.cellP99, c.p99, 1e-9);
  }
}

TEST(ColourQuality, CellColourComparesCellMeansNotPixels) {
  // Black and white columns mean linear 0.5 over the cell, as a flat sRGB 188 does (within the
  // rounding of 187.5): the cell colour barely differs although every pixel does.
  Bitmap stripes(kPictureWidth, kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      stripes.Set(x, y, x % 2 ? bitmap::kWhite : bitmap::kBlack);
  const ColourQuality q = MeasureColour(Flat(bitmap::Grey(188)), stripes, stripes);
  EXPECT_LT(q.cellMax, 0.3);
}

TEST(ColourQuality, BlackAndWhiteFramesShowTheirLinearMeanAndFlickerFully) {
  // Linear 0.5 is sRGB 187.5: the display must match it, not the sRGB mean 127.5 (L* 53).
  const ColourQuality q =
      MeasureColour(Flat(bitmap::Grey(188)), Flat(bitmap::kBlack), Flat(bitmap::kWhite));
  EXPECT_LT(q.deltaE, 0.3);
  EXPECT_GT(q.ssimL, 0.999);
  EXPECT_DOUBLE_EQ(q.flickerPx, 1);
}

TEST(ColourQuality, FlickerIsTheLuminanceStepBetweenFramesPerScreenPixel) {
  // Frame B differs from frame A in one column of every row: pure green against black there.
  const Bitmap a = Flat(bitmap::kBlack);
  Bitmap b = a;
  for (int y = 0; y < kPictureHeight; ++y) b.Set(7, y, bitmap::Rgb(0, 255, 0));
  const ColourQuality q = MeasureColour(a, a, b);
  EXPECT_NEAR(q.flickerPx, 0.7152 / kPictureWidth, 1e-12);
  // The display is no longer black in that column: a colour difference, a structure change.
  EXPECT_GT(q.deltaE, 0);
  EXPECT_LT(q.ssimL, 1);
}

TEST(ColourQuality, DeltaEOfFlatFieldsIsTheirColoursDifference) {
  // The blur leaves a flat field as it is, so the mean is the one pair's CIEDE2000.
  const Bitmap source = Flat(bitmap::Rgb(200, 60, 60));
  const Bitmap shown = Flat(bitmap::Rgb(60, 120, 200));
  const ColourQuality q = MeasureColour(source, shown, shown);
  const double expected = Ciede2000(SrgbToLab({200, 60, 60}), SrgbToLab({60, 120, 200}));
  EXPECT_NEAR(q.deltaE, expected, 1e-6);
  EXPECT_GT(q.deltaE, 30);
  EXPECT_DOUBLE_EQ(q.flickerPx, 0);
}

// A picture of two colours in a pattern: `first` where the pattern holds, `second` elsewhere.
Bitmap Pattern(bool (*inFirst)(int x, int y), bitmap::Pixel first, bitmap::Pixel second) {
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) picture.Set(x, y, inFirst(x, y) ? first : second);
  return picture;
}

// Lines along the rows and flicker as the eye sees it, against a flat source of the two colours'
// blend: what each way of mixing them scores. Streak is the share of the two colours' L* step
// that shows as a row-to-row step; flicker the share of their light step seen.
TEST(ColourQuality, StreakAndSeenFlickerOfEachWayOfMixingTwoColours) {
  constexpr bitmap::Pixel kLight = bitmap::Rgb(200, 190, 150), kDark = bitmap::Rgb(70, 60, 90);
  constexpr auto evenRows = [](int, int y) { return y % 2 == 0; };
  constexpr auto evenColumns = [](int x, int) { return x % 2 == 0; };
  constexpr auto checkerboard = [](int x, int y) { return (x + y) % 2 == 0; };
  struct Case {
    const char* name;
    Bitmap a, b;
    double streakMin, streakMax;  // shares of the L* step
    double seen;                  // share of the light step
    double pixel;
  };
  const Case cases[] = {
      {"flat, one frame", Flat(kLight), Flat(kLight), 0, 0, 0, 0},
      {"alternate rows, one frame", Pattern(evenRows, kLight, kDark),
       Pattern(evenRows, kLight, kDark), 0.99, 1.01, 0, 0},
      {"checkerboard, one frame", Pattern(checkerboard, kLight, kDark),
       Pattern(checkerboard, kLight, kDark), 0, 0.01, 0, 0},
      {"frames in opposite phase along the row", Pattern(evenColumns, kLight, kDark),
       Pattern(evenColumns, kDark, kLight), 0, 0.01, 0.338, 1},
      {"frames in opposite phase, checkerboard", Pattern(checkerboard, kLight, kDark),
       Pattern(checkerboard, kDark, kLight), 0, 0.01, 0.114, 1},
      {"a frame step over the area", Flat(kLight), Flat(kDark), 0, 0, 1, 1},
  };
  const Bitmap source = Flat(imaging::BlendLight({200, 190, 150}, {70, 60, 90}));
  const double lightnessStep = SrgbToLab({200, 190, 150}).l - SrgbToLab({70, 60, 90}).l;
  const double lightStep = imaging::Luminance({200, 190, 150}) - imaging::Luminance({70, 60, 90});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ColourQuality q = MeasureColour(source, c.a, c.b);
    EXPECT_GE(q.streak / lightnessStep, c.streakMin);
    EXPECT_LE(q.streak / lightnessStep, c.streakMax);
    EXPECT_NEAR(q.flickerSeen / lightStep, c.seen, 0.005);
    EXPECT_NEAR(q.flickerPx / lightStep, c.pixel, 1e-6);
  }
}

// Judged on columns 24..319, a picture that is exact there is perfect, whatever columns 0..23
// show: no blur reaches across the range's edge, and only the cells inside it count.
TEST(ColourQuality, AColumnRangeJudgesOnlyItsColumns) {
  std::mt19937 random(5);
  Bitmap source(kPictureWidth, kPictureHeight);
  for (auto& p : source.Pixels()) p = random() & 0xFFFFFF;
  Bitmap shown = source, other = source;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < 24; ++x) {
      shown.Set(x, y, bitmap::kBlack);
      other.Set(x, y, bitmap::kWhite);
    }
  const imaging::ScreenColumns columns{24, kPictureWidth};
  const ColourQuality q = MeasureColour(source, shown, other, columns);
  EXPECT_DOUBLE_EQ(q.deltaE, 0);
  EXPECT_DOUBLE_EQ(q.deltaEFine, 0);
  EXPECT_NEAR(q.ssimL, 1, 1e-12);
  EXPECT_DOUBLE_EQ(q.flickerPx, 0);
  EXPECT_DOUBLE_EQ(q.flickerSeen, 0);
  EXPECT_DOUBLE_EQ(q.streak, 0);
  EXPECT_DOUBLE_EQ(q.cellMax, 0);
  const ColourQuality whole = MeasureColour(source, shown, other);
  EXPECT_GT(whole.deltaE, 1);
  EXPECT_NEAR(whole.flickerPx, 24.0 / kPictureWidth, 1e-12);
  EXPECT_GT(whole.cellMax, 10);
}

}  // namespace
}  // namespace quellmoor::bench
