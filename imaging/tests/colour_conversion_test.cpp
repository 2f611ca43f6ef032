#include "imaging/ColourConversion.h"
#include "imaging/ColourPreview.h"
#include "imaging/Framing.h"
#include "imaging/Tone.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>

namespace quellmoor::imaging {
namespace {

using bitmap::Bitmap;

// A picture that runs from `top` on its first row to `bottom` on its last, each row flat.
Bitmap VerticalRamp(bitmap::Pixel top, bitmap::Pixel bottom) {
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y) {
    const double f = y / (kPictureHeight - 1.0);
    auto mix = [&](int a, int b) {
      return static_cast<std::uint8_t>(std::lround(a + f * (b - a)));
    };
    const bitmap::Pixel p = bitmap::Rgb(mix(bitmap::Red(top), bitmap::Red(bottom)),
                                        mix(bitmap::Green(top), bitmap::Green(bottom)),
                                        mix(bitmap::Blue(top), bitmap::Blue(bottom)));
    for (int x = 0; x < kPictureWidth; ++x) picture.Set(x, y, p);
  }
  return picture;
}

// The mean relative luminance (linear light) of row `y`: grain averages out along a row, a
// streak does not.
double RowLight(const Bitmap& b, int y) {
  const auto& lin = SrgbToLinearTable();
  double row = 0;
  for (int x = 0; x < kPictureWidth; ++x) {
    const bitmap::Pixel p = b.At(x, y);
    row += 0.2126 * lin[bitmap::Red(p)] + 0.7152 * lin[bitmap::Green(p)] +
           0.0722 * lin[bitmap::Blue(p)];
  }
  return row / kPictureWidth;
}

constexpr ColourLayout kLayouts[] = {ColourLayout::kSingleFrame, ColourLayout::kSharedScreen,
                                     ColourLayout::kScreenPerFrame};
// Each kernel once: kInterlace is Floyd-Steinberg's (TheDitherChangesTheResult).
constexpr DitherMethod kDithers[] = {DitherMethod::kNone, DitherMethod::kFloydSteinberg,
                                     DitherMethod::kJarvis, DitherMethod::kStucki};

std::string Name(ColourLayout layout) {
  switch (layout) {
    case ColourLayout::kSingleFrame:
      return "single frame";
    case ColourLayout::kSharedScreen:
      return "shared screen";
    default:
      return "screen per frame";
  }
}

// Colourful shading, hard edges and grain: every cell sees several colours.
Bitmap PhotoLike(unsigned seed) {
  Bitmap picture(kPictureWidth, kPictureHeight);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> grain(-12, 12);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      const bool disc = (x - 200) * (x - 200) + (y - 90) * (y - 90) < 50 * 50;
      auto channel = [&](double v) {
        return static_cast<std::uint8_t>(std::clamp(v + grain(random), 0.0, 255.0));
      };
      picture.Set(x, y,
                  disc ? bitmap::Rgb(channel(230), channel(120), channel(40))
                       : bitmap::Rgb(channel(x * 0.8), channel(40 + y), channel(255 - x * 0.6)));
    }
  return picture;
}

Bitmap Flat(bitmap::Pixel p) {
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (bitmap::Pixel& q : picture.Pixels()) q = p;
  return picture;
}

bitmap::Pixel AsPixel(Rgb c) { return bitmap::Rgb(c.r, c.g, c.b); }
Rgb Unpack(bitmap::Pixel p) { return {bitmap::Red(p), bitmap::Green(p), bitmap::Blue(p)}; }

std::unique_ptr<ColourPicture> Convert(const Bitmap& picture, ColourLayout layout,
                                       DitherMethod dither,
                                       ColourFlicker flicker = ColourFlicker::kMedium) {
  auto out = std::make_unique<ColourPicture>();
  ColourSettings settings;
  settings.layout = layout;
  settings.dither = dither;
  settings.flicker = flicker;
  ConvertColour(picture, settings, *out);
  return out;
}

TEST(ConvertColour, SameResultEveryTimeAndTheLayoutsFrameRules) {
  const Bitmap picture = PhotoLike(7);
  for (const ColourLayout layout : kLayouts)
    for (const DitherMethod dither : kDithers) {
      SCOPED_TRACE(Name(layout) + ", dither " + std::string(Describe(dither).name));
      const auto first = Convert(picture, layout, dither);
      const auto again = Convert(picture, layout, dither);
      EXPECT_TRUE(*first == *again);
      EXPECT_EQ(first->layout, layout);
      EXPECT_LT(first->background, 16);
      for (std::size_t cell = 0; cell < kCellCount; ++cell) EXPECT_LT(first->colourRam[cell], 16);
      switch (layout) {
        case ColourLayout::kSingleFrame:
          EXPECT_TRUE(first->b == first->a);  // one frame: nothing alternates
          break;
        case ColourLayout::kSharedScreen:
          EXPECT_EQ(first->a.screen, first->b.screen);
          break;
        case ColourLayout::kScreenPerFrame:
        case ColourLayout::kFli:
        case ColourLayout::kIfli:
          break;
      }
      for (const std::uint8_t code : first->a.codes) ASSERT_LT(code, 4);
      for (const std::uint8_t code : first->b.codes) ASSERT_LT(code, 4);
    }
}

// The cells are shared between two threads where the machine has two cores; the page's module
// has none. Both must give the very same picture, with every kernel (Jarvis and Stucki reach
// two pixels into the next cell row and column).
TEST(ConvertColour, OneThreadAndTwoGiveTheSamePicture) {
  const Bitmap picture = PhotoLike(5);
  for (const ColourLayout layout : kLayouts)
    for (const DitherMethod dither : kDithers) {
      SCOPED_TRACE(Name(layout) + ", dither " + std::string(Describe(dither).name));
      ColourSettings settings;
      settings.layout = layout;
      settings.dither = dither;
      auto one = std::make_unique<ColourPicture>(), two = std::make_unique<ColourPicture>();
      detail::ConvertColourOnThreads(picture, settings, 1, *one);
      detail::ConvertColourOnThreads(picture, settings, 2, *two);
      EXPECT_TRUE(*one == *two);
    }
}

TEST(ConvertColour, TheDitherChangesTheResult) {
  const Bitmap picture = PhotoLike(3);
  for (const ColourLayout layout : kLayouts) {
    SCOPED_TRACE(Name(layout));
    const auto none = Convert(picture, layout, DitherMethod::kNone);
    const auto floyd = Convert(picture, layout, DitherMethod::kFloydSteinberg);
    const auto interlace = Convert(picture, layout, DitherMethod::kInterlace);
    EXPECT_FALSE(*none == *floyd);
    EXPECT_TRUE(*interlace == *floyd);  // the interlace dither's kernel in colour
  }
}

TEST(ConvertColour, FlatPictureOfEachC64ColourIsExactlyThatColour) {
  for (const PaletteInfo& palette : kPalettes)
    for (const ColourLayout layout : kLayouts)
      for (int colour = 0; colour < 16; ++colour) {
        // Every colour in colodore, the default; a few in pepto, for two frames.
        if (palette.id == PaletteId::kPepto &&
            (colour % 5 != 0 || layout != ColourLayout::kScreenPerFrame))
          continue;
        SCOPED_TRACE(std::string(palette.name) + ", " + Name(layout) + ", colour " +
                     std::to_string(colour));
        ColourSettings settings;
        settings.layout = layout;
        settings.palette = palette.id;
        ColourPicture out;
        ConvertColour(Flat(AsPixel(palette.colours[colour])), settings, out);
        Bitmap shown(kPictureWidth, kPictureHeight);
        RenderColourPicture(out, palette.colours, shown);
        // Also column 0, where frame B shows the background.
        for (const bitmap::Pixel p : shown.Pixels()) ASSERT_EQ(p, AsPixel(palette.colours[colour]));
      }
}

// Two colours of nearly the same light: shown alternately, the eye sees their mean without a
// flicker, so a picture of that mean must come out as exactly that pair, one in each frame.
TEST(ConvertColour, FlatPictureBetweenTwoColoursOfNearLightIsTheirInterlaceBlend) {
  struct Pair {
    int first, second;
  };
  // Blue and brown, purple and orange, grey and light blue, yellow and light green.
  constexpr Pair kPairs[] = {{6, 9}, {4, 8}, {12, 14}, {7, 13}};
  const C64Palette& palette = PaletteColours(PaletteId::kColodore);
  for (const ColourLayout layout : {ColourLayout::kSharedScreen, ColourLayout::kScreenPerFrame})
    for (const DitherMethod dither : {DitherMethod::kNone, DitherMethod::kFloydSteinberg})
      for (const Pair& pair : kPairs) {
        SCOPED_TRACE(Name(layout) + ", dither " + std::string(Describe(dither).name) +
                     ", colours " + std::to_string(pair.first) + " and " +
                     std::to_string(pair.second));
        const Rgb p = palette[pair.first], q = palette[pair.second];
        const auto out = Convert(Flat(BlendLight(p, q)), layout, dither);
        Bitmap a(kPictureWidth, kPictureHeight), b(kPictureWidth, kPictureHeight);
        RenderScreenFrames(*out, palette, a, b);
        // Column 0 shows the background in frame B; every other screen pixel shows the pair,
        // but for the odd pixel where the dither spends the blend's rounding to whole bytes.
        int others = 0;
        double flicker = 0;
        for (int y = 0; y < kPictureHeight; ++y)
          for (int x = 1; x < kPictureWidth; ++x) {
            const bool pq = a.At(x, y) == AsPixel(p) && b.At(x, y) == AsPixel(q);
            const bool qp = a.At(x, y) == AsPixel(q) && b.At(x, y) == AsPixel(p);
            others += !(pq || qp);
            flicker += std::abs(Luminance(Unpack(a.At(x, y))) - Luminance(Unpack(b.At(x, y))));
          }
        EXPECT_LE(others, kPictureWidth * kPictureHeight / 200);
        EXPECT_LE(flicker / (kPictureHeight * (kPictureWidth - 1)),
                  std::abs(Luminance(p) - Luminance(q)) + 0.002);
      }
}

// The mean colour of the display over the picture's inner cells, in linear light: what the eye
// sees of a flat area from a step back.
struct MeanColour {
  double r = 0, g = 0, b = 0;
};

MeanColour DisplayMean(const ColourPicture& picture, const C64Palette& palette) {
  Bitmap shown(kPictureWidth, kPictureHeight);
  RenderColourPicture(picture, palette, shown);
  const auto& lin = SrgbToLinearTable();
  MeanColour mean;
  int n = 0;
  for (int y = 8; y < kPictureHeight - 8; ++y)
    for (int x = 8; x < kPictureWidth - 8; ++x, ++n) {
      const bitmap::Pixel p = shown.At(x, y);
      mean.r += lin[bitmap::Red(p)], mean.g += lin[bitmap::Green(p)],
          mean.b += lin[bitmap::Blue(p)];
    }
  mean.r /= n, mean.g /= n, mean.b /= n;
  return mean;
}

// Oklab of a linear colour, for the distances below (Björn Ottosson's matrices).
std::array<double, 3> Oklab(const MeanColour& c) {
  const double l = std::cbrt(0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b);
  const double m = std::cbrt(0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b);
  const double s = std::cbrt(0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// A pale colour that no C64 colour nor quiet pair of them shows must still keep its hue, mixed
// from the colours around it, not turn into the nearest light grey.
TEST(ConvertColour, FlatPaleColourKeepsItsHue) {
  const C64Palette& palette = PaletteColours(PaletteId::kColodore);
  const bitmap::Pixel beige = bitmap::Rgb(226, 212, 178);
  const auto& lin = SrgbToLinearTable();
  const MeanColour source = {lin[226], lin[212], lin[178]};
  const auto want = Oklab(source);
  for (const ColourLayout layout : kLayouts)
    for (const ColourFlickerInfo& level : kColourFlickers) {
      SCOPED_TRACE(Name(layout) + ", flicker " + std::string(level.name));
      const auto out = Convert(Flat(beige), layout, DitherMethod::kFloydSteinberg, level.level);
      const auto got = Oklab(DisplayMean(*out, palette));
      // Oklab units: the nearest grey is 0.045 away in hue alone; more than half the hue is kept.
      EXPECT_LT(std::hypot(got[0] - want[0], got[1] - want[1], got[2] - want[2]), 0.03);
      EXPECT_LT(std::hypot(got[1] - want[1], got[2] - want[2]), 0.025);
    }
}

// A smooth vertical gradient must not turn into horizontal streaks: the light of neighbouring
// display rows may step little more than the picture's own rows do.
TEST(ConvertColour, SmoothGradientHasNoRowStreaks) {
  const C64Palette& palette = PaletteColours(PaletteId::kColodore);
  struct Ramp {
    const char* name;
    bitmap::Pixel top, bottom;
  };
  const Ramp kRamps[] = {{"grey", bitmap::Rgb(40, 40, 40), bitmap::Rgb(230, 230, 230)},
                         {"sky", bitmap::Rgb(40, 70, 160), bitmap::Rgb(200, 220, 240)},
                         {"sand", bitmap::Rgb(120, 90, 50), bitmap::Rgb(240, 225, 190)}};
  for (const Ramp& ramp : kRamps) {
    const Bitmap picture = VerticalRamp(ramp.top, ramp.bottom);
    // The mean light of each display row, and the mean step between neighbouring rows: grain
    // averages out along a row, a streak does not.
    auto meanStep = [&](const Bitmap& b) {
      double sum = 0;
      for (int y = 1; y < kPictureHeight; ++y) sum += std::abs(RowLight(b, y) - RowLight(b, y - 1));
      return sum / (kPictureHeight - 1);
    };
    const double sourceStep = meanStep(picture);
    // One frame only: the interlace layouts still mix such ramps in rows (their steps are
    // 0.04-0.09 here).
    for (const ColourLayout layout : {ColourLayout::kSingleFrame}) {
      SCOPED_TRACE(std::string(ramp.name) + ", " + Name(layout));
      const auto out = Convert(picture, layout, DitherMethod::kFloydSteinberg);
      Bitmap shown(kPictureWidth, kPictureHeight);
      RenderColourPicture(*out, palette, shown);
      EXPECT_LT(meanStep(shown), sourceStep + 0.02);
    }
  }
}

// A smooth vertical ramp in pale colours: the interlaced layouts at the medium and high flicker
// levels lay no more lines along the rows over it than the one frame does. (Low still does, up
// to ten times the one frame's here: its calm frames are mixed in rows.) The streak: the
// display's light and the picture's, each averaged along the row, their steps from row to row
// compared.
TEST(ConvertColour, PaleRampAtMediumAndHighFlickerHasNoMoreRowStreaksThanOneFrame) {
  const C64Palette& palette = PaletteColours(PaletteId::kColodore);
  struct Ramp {
    const char* name;
    bitmap::Pixel top, bottom;
  };
  const Ramp kRamps[] = {{"pale sky", bitmap::Rgb(150, 180, 220), bitmap::Rgb(235, 240, 250)},
                         {"beige", bitmap::Rgb(200, 180, 140), bitmap::Rgb(245, 235, 215)},
                         {"pink", bitmap::Rgb(220, 160, 170), bitmap::Rgb(250, 225, 230)}};
  for (const Ramp& ramp : kRamps) {
    const Bitmap picture = VerticalRamp(ramp.top, ramp.bottom);
    auto streak = [&](const ColourPicture& out) {
      Bitmap shown(kPictureWidth, kPictureHeight);
      RenderColourPicture(out, palette, shown);
      double sum = 0;
      for (int y = 0; y + 1 < kPictureHeight; ++y)
        sum += std::abs((RowLight(shown, y + 1) - RowLight(shown, y)) -
                        (RowLight(picture, y + 1) - RowLight(picture, y)));
      return sum / (kPictureHeight - 1);
    };
    const double koala =
        streak(*Convert(picture, ColourLayout::kSingleFrame, DitherMethod::kFloydSteinberg));
    for (const ColourLayout layout : {ColourLayout::kSharedScreen, ColourLayout::kScreenPerFrame})
      for (const ColourFlicker level : {ColourFlicker::kMedium, ColourFlicker::kHigh}) {
        SCOPED_TRACE(std::string(ramp.name) + ", " + Name(layout) + ", flicker " +
                     std::string(kColourFlickers[static_cast<std::size_t>(level)].name));
        EXPECT_LE(streak(*Convert(picture, layout, DitherMethod::kFloydSteinberg, level)), koala);
      }
  }
}

// A picture the hardware can show as it is, one frame: black background, three colours of each
// cell's own, comes back exactly.
TEST(ConvertColour, SingleFramePictureWithinTheCellRuleComesBackExactly) {
  const C64Palette& palette = PaletteColours(PaletteId::kColodore);
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int k = 0; k < kFrameWidth; ++k) {
      const int cell = (y / 8) * kCellColumns + k / 4;
      const int colours[4] = {0, 1 + cell % 5, 6 + cell % 4, 10 + cell % 6};
      // Background on most of the picture's pixels, so that it is plainly the background.
      const int pick = (k + 3 * y) % 7 < 4 ? 0 : colours[1 + (k * 5 + y) % 3];
      const bitmap::Pixel p = AsPixel(palette[pick]);
      picture.Set(2 * k, y, p);
      picture.Set(2 * k + 1, y, p);
    }
  for (const DitherMethod dither : kDithers) {
    SCOPED_TRACE(std::string(Describe(dither).name));
    const auto out = Convert(picture, ColourLayout::kSingleFrame, dither);
    Bitmap shown(kPictureWidth, kPictureHeight);
    RenderColourPicture(*out, palette, shown);
    EXPECT_TRUE(shown == picture);
  }
}

TEST(PrepareColour, DefaultToneIsTheFramedPicture) {
  const Bitmap picture = PhotoLike(11);
  Adjustments fill;
  fill.framing = Framing::kFill;
  Adjustments fit;
  fit.framing = Framing::kFit;
  fit.pad = bitmap::Rgb(10, 200, 30);
  fit.grey = GreyRule::kLuma;  // the grey rule is for grey alone
  for (const Adjustments& adjustments : {Adjustments{}, fill, fit})
    EXPECT_TRUE(PrepareColour(picture, adjustments) == Frame(picture, adjustments));
}

// On a grey picture the colour tone must agree with the grey conversion's tone, automatic
// levels included, whatever the grey rule says.
TEST(PrepareColour, ToneOfAGreyPictureIsTheGreyConversionsTone) {
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      picture.Set(x, y, bitmap::Grey(static_cast<std::uint8_t>(40 + (x + y) % 150)));
  Adjustments bright, levels, mixed;
  bright.brightness = 30;
  levels.autoLevels = true;
  mixed.contrast = 40, mixed.gamma = 1.6, mixed.autoLevels = true, mixed.grey = GreyRule::kLuma;
  for (const Adjustments& adjustments : {bright, levels, mixed}) {
    auto plane = std::make_unique<GreyPlane>();
    CaptureGrey(picture, GreyRule::kAverage, *plane);
    ApplyTone(MakeToneTable(adjustments, adjustments.autoLevels ? AutoLevels(*plane) : Levels{}),
              *plane);
    const Bitmap prepared = PrepareColour(picture, adjustments);
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x)
        ASSERT_EQ(prepared.At(x, y), bitmap::Grey((*plane)[y * kPictureWidth + x]))
            << x << ", " << y;
  }
}

// Automatic levels are measured on the luminance (Rec. 601 weights), not the grey rule's
// average: on dark blue, whose luminance is low, they stretch far further.
TEST(PrepareColour, AutomaticLevelsMeasureTheLuminance) {
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      picture.Set(x, y, x < 160 ? bitmap::kBlack : bitmap::Rgb(0, 0, 200));
  // A few grey pixels, too few to move the levels: luminance levels 0..23 make them white; the
  // average's 0..66 would make them 155.
  for (int x = 0; x < 100; ++x) picture.Set(x, 100, bitmap::Grey(40));
  Adjustments levels;
  levels.autoLevels = true;
  const Bitmap prepared = PrepareColour(picture, levels);
  EXPECT_EQ(prepared.At(0, 0), bitmap::kBlack);
  EXPECT_EQ(prepared.At(319, 199), bitmap::Rgb(0, 0, 255));
  EXPECT_EQ(prepared.At(50, 100), bitmap::Grey(255));
}

}  // namespace
}  // namespace quellmoor::imaging
