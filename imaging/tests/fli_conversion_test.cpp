#include "bitmap/tests/PhotoLike.h"
#include "imaging/ColourConversion.h"
#include "imaging/ColourPicture.h"
#include "imaging/ColourPreview.h"
#include "imaging/FliJudge.h"
#include "imaging/SeenFlicker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace quellmoor::imaging {
namespace {

using bitmap::Bitmap;

constexpr ColourLayout kFliLayouts[] = {ColourLayout::kFli, ColourLayout::kIfli};
constexpr DitherMethod kDithers[] = {DitherMethod::kNone, DitherMethod::kFloydSteinberg,
                                     DitherMethod::kJarvis, DitherMethod::kStucki};
constexpr int kBandCells = kFliBugColumns / 8;  // cell columns the screen does not show

std::string Name(ColourLayout layout) { return layout == ColourLayout::kFli ? "FLI" : "IFLI"; }

bitmap::Pixel AsPixel(Rgb c) { return bitmap::Rgb(c.r, c.g, c.b); }

std::unique_ptr<ColourPicture> Convert(const Bitmap& picture, ColourLayout layout,
                                       DitherMethod dither = DitherMethod::kFloydSteinberg,
                                       int threads = 2) {
  auto out = std::make_unique<ColourPicture>();
  ColourSettings settings;
  settings.layout = layout;
  settings.dither = dither;
  detail::ConvertColourOnThreads(picture, settings, threads, *out);
  return out;
}

Bitmap Shown(const ColourPicture& picture) {
  Bitmap shown(kPictureWidth, kPictureHeight);
  RenderColourPicture(picture, PaletteColours(PaletteId::kColodore), shown);
  return shown;
}

// The same picture every time and on one thread or two (a second thread does the odd lines;
// Jarvis and Stucki reach two pixels into the next run and line), in the layout's rules: FLI
// is one frame, every value in range, and the three cell columns the screen does not show hold
// nothing but bit pair 00, with no colours (for IFLI frame B's last pixel there, seen at screen
// column 24 as frame B is one pixel right, so shows the line's background); IFLI's last four
// lines have one background, as a Gunpaint file holds them.
TEST(ConvertFli, SameResultEveryTimeOnAnyThreadsAndTheLayoutsRules) {
  const Bitmap picture = testing::PhotoLike(kPictureWidth, kPictureHeight, 5);
  for (const ColourLayout layout : kFliLayouts)
    for (const DitherMethod dither : kDithers) {
      SCOPED_TRACE(Name(layout) + ", dither " + std::string(Describe(dither).name));
      const auto first = Convert(picture, layout, dither, 2);
      const auto again = Convert(picture, layout, dither, 2);
      const auto one = Convert(picture, layout, dither, 1);
      EXPECT_TRUE(*first == *again);
      EXPECT_TRUE(*first == *one);
      EXPECT_EQ(first->layout, layout);
      if (layout == ColourLayout::kFli) {
        EXPECT_TRUE(first->b == first->a);
      }
      for (const std::uint8_t c : first->lineBackground) EXPECT_LT(c, 16);
      for (const std::uint8_t c : first->colourRam) EXPECT_LT(c, 16);
      for (const ColourFrame* frame : {&first->a, &first->b}) {
        for (const std::uint8_t code : frame->codes) ASSERT_LT(code, 4);
        for (int y = 0; y < kFrameHeight; ++y)
          for (int k = 0; k < kBandCells * 4; ++k)
            ASSERT_EQ(frame->codes[static_cast<std::size_t>(y) * kFrameWidth + k], 0);
        for (const auto& screen : frame->screens)
          for (std::size_t cell = 0; cell < kCellCount; ++cell)
            if (cell % kCellColumns < kBandCells) {
              ASSERT_EQ(screen[cell], 0);
            }
      }
      for (std::size_t cell = 0; cell < kCellCount; ++cell)
        if (cell % kCellColumns < kBandCells) {
          EXPECT_EQ(first->colourRam[cell], 0);
        }
      if (layout == ColourLayout::kIfli) {
        for (int y = kIfliSharedBackgroundLine; y < kFrameHeight; ++y)
          EXPECT_EQ(first->lineBackground[y], first->lineBackground[kIfliSharedBackgroundLine]);
      }
    }
}

TEST(ConvertFli, FlatPictureOfEachC64ColourIsExactlyThatColour) {
  for (const PaletteInfo& palette : kPalettes)
    for (const ColourLayout layout : kFliLayouts)
      for (int colour = 0; colour < 16; ++colour) {
        if (palette.id == PaletteId::kPepto && colour % 5 != 0) continue;
        SCOPED_TRACE(std::string(palette.name) + ", " + Name(layout) + ", colour " +
                     std::to_string(colour));
        Bitmap picture(kPictureWidth, kPictureHeight);
        for (bitmap::Pixel& p : picture.Pixels()) p = AsPixel(palette.colours[colour]);
        ColourSettings settings;
        settings.layout = layout;
        settings.palette = palette.id;
        ColourPicture out;
        ConvertColour(picture, settings, out);
        Bitmap shown(kPictureWidth, kPictureHeight);
        RenderColourPicture(out, palette.colours, shown);
        for (int y = 0; y < kPictureHeight; ++y)
          for (int x = kFliBugColumns; x < kPictureWidth; ++x)
            ASSERT_EQ(shown.At(x, y), AsPixel(palette.colours[colour])) << x << ", " << y;
      }
}

// Every run its own colour, changing from line to line and run to run: FLI shows it exactly,
// which one pair of screen colours a cell could not.
TEST(ConvertFli, PictureWithinTheRunRuleComesBackExactly) {
  const C64Palette& palette = PaletteColours(PaletteId::kColodore);
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      const int run = x / 8;
      const int colour = (run * 7 + y * 3) % 16;
      // Two colours in some runs, in a different place on each line.
      const int second = (colour + 5) % 16;
      const bool other = run % 3 == 0 && (x / 2 + y) % 4 == 0;
      picture.Set(x, y, AsPixel(palette[other ? second : colour]));
    }
  for (const DitherMethod dither : kDithers) {
    SCOPED_TRACE(std::string(Describe(dither).name));
    const Bitmap shown = Shown(*Convert(picture, ColourLayout::kFli, dither));
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = kFliBugColumns; x < kPictureWidth; ++x)
        ASSERT_EQ(shown.At(x, y), picture.At(x, y)) << x << ", " << y;
  }
}

// A vertical ramp through the C64's colours, a new one every three lines, each line a mix of
// two in linear light: one pair of screen colours a cell cannot follow it, the runs' own
// colours can.
TEST(ConvertFli, VerticalRampOfManyColoursIsCloserThanKoala) {
  const C64Palette& palette = PaletteColours(PaletteId::kColodore);
  const auto& linear = SrgbToLinearTable();
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y) {
    const Rgb from = palette[(y / 3 * 7) % 16], to = palette[(y / 3 * 7 + 7) % 16];
    const double f = (y % 3) / 3.0;
    auto mix = [&](std::uint8_t a, std::uint8_t b) {
      return static_cast<std::uint8_t>(
          std::lround(255 * LinearToSrgb((1 - f) * linear[a] + f * linear[b])));
    };
    const bitmap::Pixel p = bitmap::Rgb(mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b));
    for (int x = 0; x < kPictureWidth; ++x) picture.Set(x, y, p);
  }
  const auto& lin = linear;
  // The mean distance, in linear light, between each display line's mean colour (over the
  // seen columns) and the picture's: what the eye sees of the ramp from a step back.
  auto lineError = [&](const Bitmap& shown) {
    double sum = 0;
    for (int y = 0; y < kPictureHeight; ++y) {
      std::array<double, 3> d{};
      for (int x = kFliBugColumns; x < kPictureWidth; ++x) {
        const bitmap::Pixel s = shown.At(x, y), p = picture.At(x, y);
        d[0] += lin[bitmap::Red(s)] - lin[bitmap::Red(p)];
        d[1] += lin[bitmap::Green(s)] - lin[bitmap::Green(p)];
        d[2] += lin[bitmap::Blue(s)] - lin[bitmap::Blue(p)];
      }
      sum += std::hypot(d[0], d[1], d[2]) / (kPictureWidth - kFliBugColumns);
    }
    return sum / kPictureHeight;
  };
  const double koala = lineError(Shown(*Convert(picture, ColourLayout::kSingleFrame)));
  const double fli = lineError(Shown(*Convert(picture, ColourLayout::kFli)));
  EXPECT_LT(fli, 0.7 * koala) << fli << " against " << koala;
}

// Our Koala as an FLI picture shows on the seen columns exactly what the Koala shows, and keeps
// the layout's rules (the leftmost cells empty, every background and screen alike).
TEST(ConvertFli, KoalaAsFliShowsTheKoala) {
  const Bitmap picture = testing::PhotoLike(kPictureWidth, kPictureHeight, 3);
  const auto koala = Convert(picture, ColourLayout::kSingleFrame);
  auto fli = std::make_unique<ColourPicture>();
  detail::KoalaAsFli(*koala, *fli);
  EXPECT_EQ(fli->layout, ColourLayout::kFli);
  EXPECT_TRUE(fli->a == fli->b);
  const Bitmap a = Shown(*koala), b = Shown(*fli);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = kFliBugColumns; x < kPictureWidth; ++x) ASSERT_EQ(b.At(x, y), a.At(x, y));
  for (int y = 0; y < kFrameHeight; ++y)
    for (int k = 0; k < kBandCells * 4; ++k)
      ASSERT_EQ(fli->a.codes[static_cast<std::size_t>(y) * kFrameWidth + k], 0);
  for (std::size_t cell = 0; cell < kCellCount; ++cell)
    if (cell % kCellColumns < kBandCells) {
      ASSERT_EQ(fli->colourRam[cell], 0);
      for (const auto& screen : fli->a.screens) ASSERT_EQ(screen[cell], 0);
    }
}

// The judge against our Koala, on a picture FLI shows exactly and the Koala cannot: the exact
// picture is kept as it is; one better than the Koala in most rows but worse in one, by more
// than the others gain, and one worse everywhere become the Koala (a whole picture: the
// Koala's rows among others would show as lines).
TEST(ConvertFli, JudgeKeepsWhatIsNoWorseThanKoalaAndElseTheKoala) {
  const C64Palette& palette = PaletteColours(PaletteId::kColodore);
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      picture.Set(x, y, AsPixel(palette[(x / 8 * 7 + y * 3) % 16]));
  const auto exact = Convert(picture, ColourLayout::kFli);
  auto koala = Convert(picture, ColourLayout::kSingleFrame);
  detail::KoalaAsFli(*koala, *koala);
  const detail::KoalaJudge judge(picture, palette, *koala);
  constexpr int kGood = 2, kSpoilt = 18;  // rows of cells 0..kGood-1 exact, kSpoilt white

  enum class Kind { kExact, kMostlyBetter, kBlack };
  for (const Kind kind : {Kind::kExact, Kind::kMostlyBetter, Kind::kBlack}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto fli = std::make_unique<ColourPicture>(kind == Kind::kExact ? *exact : *koala);
    if (kind == Kind::kMostlyBetter) {
      for (int y = 0; y < kGood * 8; ++y) fli->lineBackground[y] = exact->lineBackground[y];
      std::copy_n(exact->a.codes.begin(), kGood * 8 * kFrameWidth, fli->a.codes.begin());
      std::copy_n(exact->colourRam.begin(), kGood * kCellColumns, fli->colourRam.begin());
      for (int k = 0; k < 8; ++k)
        std::copy_n(exact->a.screens[k].begin(), kGood * kCellColumns, fli->a.screens[k].begin());
      for (int y = kSpoilt * 8; y < kSpoilt * 8 + 8; ++y) {
        fli->lineBackground[y] = 1;  // white
        for (int k = kBandCells * 4; k < kFrameWidth; ++k)
          fli->a.codes[static_cast<std::size_t>(y) * kFrameWidth + k] = 0;
      }
    }
    if (kind == Kind::kBlack) {
      fli->lineBackground.fill(0);
      fli->a.codes.fill(0);
    }
    fli->b = fli->a;
    const auto before = std::make_unique<ColourPicture>(*fli);
    judge.Keep(judge.Judge(*fli), *fli);
    EXPECT_TRUE(*fli == (kind == Kind::kExact ? *before : *koala));
  }
}

// IFLI's flicker level is a budget of seen flicker: each level calmer than the next.
TEST(ConvertFli, EachFlickerLevelOfIfliFlickersLessThanTheNext) {
  const Bitmap picture = testing::PhotoLike(kPictureWidth, kPictureHeight, 8);
  const C64Palette& palette = PaletteColours(PaletteId::kColodore);
  double previous = -1;
  for (const ColourFlicker level :
       {ColourFlicker::kLow, ColourFlicker::kMedium, ColourFlicker::kHigh}) {
    SCOPED_TRACE(static_cast<int>(level));
    ColourSettings settings;
    settings.layout = ColourLayout::kIfli;
    settings.flicker = level;
    ColourPicture out;
    ConvertColour(picture, settings, out);
    Bitmap a(kPictureWidth, kPictureHeight), b(kPictureWidth, kPictureHeight);
    RenderScreenFrames(out, palette, a, b);
    const double seen = SeenFlicker(a, b, {kFliBugColumns, kPictureWidth});
    EXPECT_GT(seen, previous);
    previous = seen;
  }
}

}  // namespace
}  // namespace quellmoor::imaging
