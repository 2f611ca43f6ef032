#include "imaging/Framing.h"

#include "imaging/Conversion.h"
#include "imaging/GreyPlane.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace quellmoor::imaging {
namespace {

using bitmap::Bitmap;
using bitmap::Grey;
using bitmap::kBlack;
using bitmap::kWhite;

Adjustments Framed(Framing framing, PixelAspect aspect = PixelAspect::kSquare,
                   Gravity gravity = Gravity::kCentre) {
  Adjustments a;
  a.framing = framing;
  a.aspect = aspect;
  a.gravity = gravity;
  return a;
}

Bitmap Solid(int width, int height, bitmap::Pixel colour) {
  Bitmap picture(width, height);
  for (bitmap::Pixel& p : picture.Pixels()) p = colour;
  return picture;
}

TEST(PixelAspect, FiguresFromTheDotClocks) {
  EXPECT_NEAR(PixelWidthOverHeight(PixelAspect::kPal), 0.9357, 0.0001);
  EXPECT_NEAR(PixelWidthOverHeight(PixelAspect::kNtsc), 0.75, 1e-9);
  EXPECT_EQ(PixelWidthOverHeight(PixelAspect::kSquare), 1.0);
}

// A circle stays a circle: a square picture fitted on PAL pixels is 200 rows tall and
// 200 / 0.9357 columns wide; on NTSC 200 / 0.75.
TEST(Place, FitKeepsShapesOnTheScreensPixels) {
  struct Case {
    int width, height;
    PixelAspect aspect;
    int screenX, screenY, screenWidth, screenHeight;
  };
  const Case cases[] = {
      {100, 100, PixelAspect::kPal, 53, 0, 214, 200},
      {100, 100, PixelAspect::kNtsc, 26, 0, 267, 200},
      {100, 100, PixelAspect::kSquare, 60, 0, 200, 200},
      {640, 100, PixelAspect::kSquare, 0, 75, 320, 50},  // wide: padded above and below
      {3000, 2000, PixelAspect::kPal, 0, 0, 320, 200},   // 3:2 on PAL nearly fills it
      {16, 10, PixelAspect::kSquare, 0, 0, 320, 200},    // enlarged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Placement p = Place(c.width, c.height, Framed(Framing::kFit, c.aspect));
    EXPECT_EQ(p.screenX, c.screenX);
    EXPECT_EQ(p.screenY, c.screenY);
    EXPECT_EQ(p.screenWidth, c.screenWidth);
    EXPECT_EQ(p.screenHeight, c.screenHeight);
    EXPECT_EQ(p.sourceWidth, c.width);
    EXPECT_EQ(p.sourceHeight, c.height);
  }
}

TEST(Place, FillCropsTheOverhangAtTheGravity) {
  // 800 x 200 on square pixels: the screen shows 320 x 200 of it, 480 columns cut.
  struct Case {
    Gravity gravity;
    double sourceX, sourceY;
  };
  const Case wide[] = {{Gravity::kCentre, 240, 0},  {Gravity::kWest, 0, 0},
                       {Gravity::kEast, 480, 0},    {Gravity::kNorth, 240, 0},
                       {Gravity::kSouthWest, 0, 0}, {Gravity::kNorthEast, 480, 0}};
  for (const Case& c : wide) {
    const Placement p = Place(800, 200, Framed(Framing::kFill, PixelAspect::kSquare, c.gravity));
    EXPECT_DOUBLE_EQ(p.sourceX, c.sourceX);
    EXPECT_DOUBLE_EQ(p.sourceY, c.sourceY);
    EXPECT_DOUBLE_EQ(p.sourceWidth, 320);
    EXPECT_DOUBLE_EQ(p.sourceHeight, 200);
    EXPECT_EQ(p.screenWidth, 320);
    EXPECT_EQ(p.screenHeight, 200);
  }
  // 320 x 600: 400 rows cut.
  const Case tall[] = {{Gravity::kCentre, 0, 200},
                       {Gravity::kNorth, 0, 0},
                       {Gravity::kSouth, 0, 400},
                       {Gravity::kWest, 0, 200}};
  for (const Case& c : tall) {
    const Placement p = Place(320, 600, Framed(Framing::kFill, PixelAspect::kSquare, c.gravity));
    EXPECT_DOUBLE_EQ(p.sourceX, c.sourceX);
    EXPECT_DOUBLE_EQ(p.sourceY, c.sourceY);
    EXPECT_DOUBLE_EQ(p.sourceHeight, 200);
  }
  // On PAL pixels the screen is 299.4 square units wide: a 4:3 picture loses height, not width.
  const Placement pal = Place(1600, 1200, Framed(Framing::kFill, PixelAspect::kPal));
  EXPECT_DOUBLE_EQ(pal.sourceWidth, 1600);
  EXPECT_NEAR(pal.sourceHeight, 1600 * 200 / (320 * 0.93568), 0.1);
}

// A centred cross on a grey field: under fill its arms cross at the screen's centre.
TEST(Frame, FillPutsACentredCrossAtTheCentre) {
  for (auto [width, height] : {std::pair{1000, 400}, std::pair{400, 1000}, std::pair{160, 100}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    Bitmap picture = Solid(width, height, Grey(128));
    for (int x = 0; x < width; ++x)
      for (int y = height / 2 - 2; y < height / 2 + 2; ++y) picture.Set(x, y, kBlack);
    for (int y = 0; y < height; ++y)
      for (int x = width / 2 - 2; x < width / 2 + 2; ++x) picture.Set(x, y, kBlack);
    const Bitmap screen = Frame(picture, Framed(Framing::kFill, PixelAspect::kPal));
    ASSERT_EQ(screen.Width(), 320);
    ASSERT_EQ(screen.Height(), 200);
    EXPECT_LT(bitmap::Blue(screen.At(159, 100)), 64);
    EXPECT_LT(bitmap::Blue(screen.At(159, 10)), 64);       // the vertical arm
    EXPECT_LT(bitmap::Blue(screen.At(10, 99)), 64);        // the horizontal arm
    EXPECT_NEAR(bitmap::Blue(screen.At(80, 50)), 128, 1);  // the field
    EXPECT_EQ(screen.At(80, 50) >> 24, 0u);
  }
}

// Fit shows the whole picture: a red frame one pixel wide around it is on the screen on all
// four sides of the placement, and the pad colour is outside.
TEST(Frame, FitShowsTheWholeBorderInsideThePad) {
  Bitmap picture = Solid(400, 400, kWhite);
  for (int i = 0; i < 400; ++i) {
    for (int t = 0; t < 8; ++t) {
      picture.Set(i, t, bitmap::Rgb(255, 0, 0));
      picture.Set(i, 399 - t, bitmap::Rgb(255, 0, 0));
      picture.Set(t, i, bitmap::Rgb(255, 0, 0));
      picture.Set(399 - t, i, bitmap::Rgb(255, 0, 0));
    }
  }
  Adjustments a = Framed(Framing::kFit, PixelAspect::kSquare);
  a.pad = bitmap::Rgb(0, 0, 255);
  const Bitmap screen = Frame(picture, a);
  // 200 x 200 at x 60..259.
  EXPECT_EQ(screen.At(59, 100), bitmap::Rgb(0, 0, 255));
  EXPECT_EQ(screen.At(260, 100), bitmap::Rgb(0, 0, 255));
  for (auto [x, y] :
       {std::pair{60, 100}, std::pair{259, 100}, std::pair{160, 0}, std::pair{160, 199}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_GT(bitmap::Red(screen.At(x, y)), 200);
    EXPECT_LT(bitmap::Green(screen.At(x, y)), 60);
  }
  EXPECT_EQ(screen.At(160, 100), kWhite);
}

TEST(Frame, GravityMovesTheCrop) {
  // Left half black, right half white, twice as wide as the screen's shape.
  Bitmap picture = Solid(1280, 400, kWhite);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) picture.Set(x, y, kBlack);
  const Bitmap west = Frame(picture, Framed(Framing::kFill, PixelAspect::kSquare, Gravity::kWest));
  const Bitmap east = Frame(picture, Framed(Framing::kFill, PixelAspect::kSquare, Gravity::kEast));
  const Bitmap centre = Frame(picture, Framed(Framing::kFill, PixelAspect::kSquare));
  EXPECT_EQ(west.At(300, 100), kBlack);
  EXPECT_EQ(east.At(20, 100), kWhite);
  EXPECT_EQ(centre.At(100, 100), kBlack);
  EXPECT_EQ(centre.At(220, 100), kWhite);
}

// The window frames a fill once for every gravity and crops it (CropFill of FillResampled);
// the converter makes the one part it keeps (Frame). Both must give the same bytes: pictures
// reduced and enlarged, of even and odd overhangs, wide and tall, on every pixel aspect, at
// every gravity. Noise, so that any difference in a filter's weights shows.
TEST(Frame, FillCroppedFromTheWholeResampledPictureIsFramesFill) {
  const Gravity gravities[] = {Gravity::kCentre,    Gravity::kNorth,     Gravity::kSouth,
                               Gravity::kEast,      Gravity::kWest,      Gravity::kNorthEast,
                               Gravity::kNorthWest, Gravity::kSouthEast, Gravity::kSouthWest};
  const std::pair<int, int> sizes[] = {{700, 300}, {300, 700}, {641, 399}, {333, 207},
                                       {160, 100}, {90, 300},  {800, 600}};
  for (const auto& [width, height] : sizes) {
    Bitmap picture(width, height);
    std::uint32_t state = 12345;
    for (bitmap::Pixel& p : picture.Pixels()) {
      state = state * 1664525u + 1013904223u;
      p = (state >> 8) & 0x00FFFFFFu;
    }
    for (const PixelAspect aspect : {PixelAspect::kPal, PixelAspect::kNtsc, PixelAspect::kSquare}) {
      const Bitmap resampled = FillResampled(picture, aspect);
      const FillSize size = FillResampledSize(width, height, aspect);
      ASSERT_EQ(resampled.Width(), size.width);
      ASSERT_EQ(resampled.Height(), size.height);
      EXPECT_TRUE(size.width == kPictureWidth || size.height == kPictureHeight);
      for (const Gravity gravity : gravities) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " aspect " +
                     std::to_string(int(aspect)) + " gravity " + std::to_string(int(gravity)));
        const Bitmap cropped = CropFill(resampled, gravity);
        const Bitmap framed = Frame(picture, Framed(Framing::kFill, aspect, gravity));
        ASSERT_EQ(cropped.Width(), kPictureWidth);
        ASSERT_EQ(cropped.Height(), kPictureHeight);
        EXPECT_TRUE(
            std::equal(cropped.Pixels().begin(), cropped.Pixels().end(), framed.Pixels().begin()));
      }
    }
  }
}

TEST(Frame, StretchAndNone) {
  const Bitmap stretched =
      Frame(Solid(30, 900, bitmap::Rgb(10, 200, 30)), Framed(Framing::kStretch));
  EXPECT_EQ(stretched.At(0, 0), bitmap::Rgb(10, 200, 30));
  EXPECT_EQ(stretched.At(319, 199), bitmap::Rgb(10, 200, 30));
  // kNone: the top-left, white where smaller.
  Bitmap small = Solid(100, 50, kBlack);
  const Bitmap none = Frame(small, Adjustments{});
  bitmap::Fit(small, 320, 200);
  EXPECT_EQ(none, small);
}

// The FLI layouts show columns 24..319: FrameFrom frames onto those as Frame frames onto the
// whole screen. A picture of the seen part's shape, its left half black and its right half
// white, a red column at each edge: under every framing but none both red columns are seen,
// the halves meet at the middle of the seen part, and the columns before it are the pad.
TEST(Frame, FromAColumnFramesOntoTheColumnsAfterIt) {
  constexpr int kFirst = 24, kSeen = kPictureWidth - kFirst;
  Bitmap picture = Solid(2 * kSeen, 2 * kPictureHeight, kWhite);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < kSeen; ++x) picture.Set(x, y, kBlack);
    for (int x : {0, 1, 2, 3, picture.Width() - 4, picture.Width() - 3, picture.Width() - 2,
                  picture.Width() - 1})
      picture.Set(x, y, bitmap::Rgb(255, 0, 0));
  }
  for (const Framing framing : {Framing::kFit, Framing::kFill, Framing::kStretch}) {
    SCOPED_TRACE(static_cast<int>(framing));
    Adjustments a = Framed(framing, PixelAspect::kSquare);
    a.pad = bitmap::Rgb(0, 0, 255);
    const Bitmap screen = FrameFrom(picture, a, kFirst);
    ASSERT_EQ(screen.Width(), kPictureWidth);
    ASSERT_EQ(screen.Height(), kPictureHeight);
    for (int x = 0; x < kFirst; ++x) ASSERT_EQ(screen.At(x, 100), a.pad);
    EXPECT_GT(bitmap::Red(screen.At(kFirst, 100)), 200);
    EXPECT_GT(bitmap::Red(screen.At(kPictureWidth - 1, 100)), 200);
    EXPECT_EQ(screen.At(kFirst + kSeen / 2 - 3, 100), kBlack);
    EXPECT_EQ(screen.At(kFirst + kSeen / 2 + 2, 100), kWhite);
    // From column 0 it is Frame itself.
    EXPECT_EQ(FrameFrom(picture, a, 0), Frame(picture, a));
  }
  // None leaves the picture where it is.
  EXPECT_EQ(FrameFrom(picture, Adjustments{}, kFirst), Frame(picture, Adjustments{}));
  EXPECT_THROW(FrameFrom(picture, Adjustments{}, kPictureWidth), std::invalid_argument);
}

// Linear light: black and white columns reduced to half average to 50 % light, sRGB 188, not
// to the 128 that averaging the encoded values gives.
TEST(Frame, ResamplesInLinearLight) {
  Bitmap picture(640, 400);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) picture.Set(x, y, x % 2 ? kWhite : kBlack);
  const Bitmap screen = Frame(picture, Framed(Framing::kStretch));
  EXPECT_NEAR(bitmap::Green(screen.At(160, 100)), 188, 2);
}

// The default adjustments give the classic conversion's bytes for larger and smaller pictures.
TEST(Convert, DefaultAdjustmentsGiveTheClassicBytes) {
  for (auto [width, height] : {std::pair{320, 200}, std::pair{500, 300}, std::pair{100, 70}}) {
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        picture.Set(x, y, bitmap::Rgb(x * 7 % 256, y * 3 % 256, (x * y) % 256));
    auto classic = std::make_unique<GreyPlane>();
    auto adjusted = std::make_unique<GreyPlane>();
    PreviewFields classicFields, adjustedFields;
    Bitmap fitted = picture;
    bitmap::Fit(fitted, kPictureWidth, kPictureHeight);
    Convert(fitted, DitherMethod::kJarvis, *classic, classicFields);
    Convert(picture, DitherMethod::kJarvis, Adjustments{}, *adjusted, adjustedFields);
    EXPECT_EQ(*classic, *adjusted);
    EXPECT_EQ(classicFields.even, adjustedFields.even);
  }
}

}  // namespace
}  // namespace quellmoor::imaging
