// What the screen shows of a file: read back from the bytes written, one frame or two, in the
// border at the display window's place, and the flicker map's heat.

#include "conversion/Screen.h"

#include "bitmap/tests/PhotoLike.h"
#include "c64/ReadError.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "conversion/Conversion.h"
#include "conversion/PngFile.h"

namespace quellmoor::conversion {
namespace {

using bitmap::Bitmap;
using quellmoor::testing::PhotoLike;

TEST(ScreenTest, GeometryIsTheCapturedScreensOfPalAndNtsc) {
  struct Case {
    imaging::PixelAspect aspect;
    int height, top;
  };
  for (const Case& c :
       {Case{imaging::PixelAspect::kPal, 272, 35}, Case{imaging::PixelAspect::kNtsc, 247, 23},
        Case{imaging::PixelAspect::kSquare, 272, 35}}) {
    const ScreenGeometry screen = ScreenOf(c.aspect);
    EXPECT_EQ(screen.width, 384);
    EXPECT_EQ(screen.height, c.height);
    EXPECT_EQ(screen.left, 32);
    EXPECT_EQ(screen.top, c.top);
  }
}

TEST(ScreenTest, OnScreenPutsTheDisplayInItsBorder) {
  Bitmap display(320, 200);
  display.Set(0, 0, bitmap::Rgb(1, 2, 3));
  display.Set(319, 199, bitmap::Rgb(4, 5, 6));
  const Bitmap screen = OnScreen(display, ScreenOf(imaging::PixelAspect::kPal), bitmap::kBlack);
  ASSERT_EQ(screen.Width(), 384);
  ASSERT_EQ(screen.Height(), 272);
  EXPECT_EQ(screen.At(32, 35), bitmap::Rgb(1, 2, 3));
  EXPECT_EQ(screen.At(351, 234), bitmap::Rgb(4, 5, 6));
  EXPECT_EQ(screen.At(33, 36), bitmap::kWhite);
  for (const auto& [x, y] :
       {std::pair{31, 35}, {32, 34}, {352, 234}, {351, 235}, {0, 0}, {383, 271}})
    EXPECT_EQ(screen.At(x, y), bitmap::kBlack) << x << ", " << y;
}

// Each format's file, read back: one frame or two, as the file holds them; what the eye sees of
// the program is the window's colour view of the same conversion.
TEST(ScreenTest, FramesOfEveryFileAreWhatItHolds) {
  Conversion conversion;
  const Bitmap photo = PhotoLike(320, 200, 7);
  conversion.SetPicture(photo, photo);
  struct Case {
    Format format;
    bool colour;
    bool interlaced;
  };
  const Case cases[] = {
      {Format::kKoala, true, false},    {Format::kDrazlace, true, true},
      {Format::kTruePaint, true, true}, {Format::kPrg, true, true},
      {Format::kD64, true, true},       {Format::kPrg, false, true},
      {Format::kDrazlace, false, true}, {Format::kMci, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FormatName(c.format)) + (c.colour ? " colour" : " grey"));
    Settings settings;
    settings.colour = c.colour;
    conversion.SetSettings(settings);
    const std::vector<std::uint8_t> bytes = FileBytes(conversion, c.format, {});
    const ScreenFrames frames = FramesOfFile(bytes, c.format, imaging::PaletteId::kColodore);
    EXPECT_EQ(frames.interlaced, c.interlaced);
    EXPECT_EQ(frames.firstColumn, 0);
    EXPECT_FALSE(frames.description.empty());
    ASSERT_EQ(frames.a.Width(), 320);
    ASSERT_EQ(frames.b.Height(), 200);
    EXPECT_EQ(frames.a == frames.b, !c.interlaced);
    if (!c.interlaced) {
      EXPECT_EQ(frames.blend, frames.a);
    }
    if (c.format == Format::kPrg) {
      EXPECT_EQ(frames.blend, conversion.ColourView(imaging::PaletteId::kColodore));
    }
  }
}

TEST(ScreenTest, FramesOfFileRefusesWhatIsNoSuchFile) {
  const std::vector<std::uint8_t> text(100, 'x');
  EXPECT_THROW(FramesOfFile(text, Format::kKoala, imaging::PaletteId::kColodore), c64::ReadError);
  EXPECT_THROW(FramesOfFile(text, Format::kPng, imaging::PaletteId::kColodore),
               std::invalid_argument);
}

TEST(ScreenTest, FlickerHeatDimsThePictureAndHeatsWhatFlickers) {
  Bitmap picture(3, 1);
  for (int x = 0; x < 3; ++x) picture.Set(x, 0, bitmap::Rgb(90, 180, 0));
  const std::vector<float> flicker = {0.0f, kFullHeat / 2, kFullHeat * 4};
  const Bitmap heat = FlickerHeat(picture, flicker);
  EXPECT_EQ(heat.At(0, 0), bitmap::Grey(30));  // a third of its light, in grey
  EXPECT_EQ(heat.At(1, 0), bitmap::Rgb(255, 32, 0));
  EXPECT_EQ(heat.At(2, 0), bitmap::kWhite);
  EXPECT_THROW(FlickerHeat(picture, std::vector<float>(2)), std::invalid_argument);
}

}  // namespace
}  // namespace quellmoor::conversion
