// What the screen shows of a file: read back from the bytes written, one frame or two, in the
// border at the display window's place.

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

// Square pixels take the PAL screen. A 320 x 200 display at these offsets leaves 32 columns on
// either side, and below it 272 - 35 - 200 = 37 rows for PAL, 247 - 23 - 200 = 24 for NTSC.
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

// Two opposite corners are marked, so a shift or a scaling would move at least one of them: (319,
// 199) must land at (319 + 32, 199 + 35) = (351, 234).
TEST(ScreenTest, OnScreenPutsTheDisplayInItsBorder) {
  Bitmap display(320, 200);
  display.Set(0, 0, bitmap::Rgb(1, 2, 3));
  display.Set(319, 199, bitmap::Rgb(4, 5, 6));
  const Bitmap screen = OnScreen(display, ScreenOf(imaging::PixelAspect::kPal), bitmap::kBlack);
  ASSERT_EQ(screen.Width(), 384);
  ASSERT_EQ(screen.Height(), 272);
  EXPECT_EQ(screen.At(32, 35), bitmap::Rgb(1, 2, 3));
  EXPECT_EQ(screen.At(351, 234), bitmap::Rgb(4, 5, 6));
  // The display's own (1, 1), never set: a new bitmap is white, which tells it from the black
  // border.
  EXPECT_EQ(screen.At(33, 36), bitmap::kWhite);
  // One pixel outside the display beside each marked corner, across and down, then two extreme
  // corners of the screen.
  for (const auto& [x, y] :
       {std::pair{31, 35}, {32, 34}, {352, 234}, {351, 235}, {0, 0}, {383, 271}})
    EXPECT_EQ(screen.At(x, y), bitmap::kBlack) << x << ", " << y;
}

// Each format's file, read back: one frame or two, as the file holds them; what the eye sees of
// the program is the colour view of the same conversion.
TEST(ScreenTest, EveryFileReadBackIsWhatItHolds) {
  // One conversion serves all the cases: the picture is set once, and each case replaces only the
  // settings.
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
    const FileOnScreen shown = ReadOnScreen(bytes, c.format, imaging::PaletteId::kColodore);
    EXPECT_EQ(shown.interlaced, c.interlaced);
    EXPECT_EQ(shown.frames.columns, imaging::ScreenColumns{});
    EXPECT_FALSE(shown.description.empty());
    ASSERT_EQ(shown.blend.Width(), 320);
    // Holds both ways: a one-frame file gives two equal frames, and an interlaced one must differ
    // somewhere, which needs a picture with detail, not a flat one.
    EXPECT_EQ(shown.frames.a == shown.frames.b, !c.interlaced);
    // Blending a frame with itself must give back its exact colours, with no rounding.
    if (!c.interlaced) {
      EXPECT_EQ(shown.blend, shown.frames.a);
    }
    // Covers the colour and the grey program; the view must use the palette the file was read
    // with.
    if (c.format == Format::kPrg) {
      EXPECT_EQ(shown.blend, conversion.ColourView(imaging::PaletteId::kColodore));
    }
  }
}

TEST(ScreenTest, ReadOnScreenRefusesWhatIsNoSuchFile) {
  const std::vector<std::uint8_t> text(100, 'x');
  // A format that can be shown, but bytes that are not such a file: the reader's own error.
  EXPECT_THROW(ReadOnScreen(text, Format::kKoala, imaging::PaletteId::kColodore), c64::ReadError);
  // Here the format itself is refused, so the error is of another type.
  EXPECT_THROW(ReadOnScreen(text, Format::kPng, imaging::PaletteId::kColodore),
               std::invalid_argument);
}

}  // namespace
}  // namespace quellmoor::conversion
