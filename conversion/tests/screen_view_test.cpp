#include "bitmap/tests/PhotoLike.h"
#include "c64/C64Picture.h"
#include "c64/Viewer.h"
#include "imaging/ColourPreview.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "conversion/ScreenView.h"

namespace quellmoor::conversion {
namespace {

using bitmap::Bitmap;
using quellmoor::testing::PhotoLike;

imaging::Rgb RgbOf(bitmap::Pixel p) { return {bitmap::Red(p), bitmap::Green(p), bitmap::Blue(p)}; }

// The screen's frames blend in light to what ColourView shows, for every kind of picture; a
// picture of one frame shows the same in both, so nothing of it alternates.
TEST(RenderFrames, BlendToTheColourViewAndAOneFramePictureShowsOneFrame) {
  struct Case {
    std::string what;
    bool colour;
    std::size_t scheme;
    imaging::ColourLayout layout;
    bool fromKoala;  // read back as a C64 picture from the Koala file of the conversion
    bool oneFrame;
  };
  const Case cases[] = {
      {"grey, Skin Tone", false, c64::kSkinTone, imaging::ColourLayout::kScreenPerFrame, false,
       false},
      {"colour, a screen per frame", true, 0, imaging::ColourLayout::kScreenPerFrame, false, false},
      {"colour, one frame", true, 0, imaging::ColourLayout::kSingleFrame, false, true},
      {"a Koala picture", true, 0, imaging::ColourLayout::kSingleFrame, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Conversion conversion;
    conversion.SetPicture(PhotoLike(320, 200, 3), {});
    Settings settings;
    settings.colour = c.colour;
    settings.scheme = c.scheme;
    settings.colourSettings.layout = c.layout;
    conversion.SetSettings(settings);
    if (c.fromKoala) {
      const auto bytes = conversion.Bytes(Format::kKoala);
      const std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
      conversion.SetC64Picture(c64::ReadC64Picture(file, "x.kla"));
    }
    for (const imaging::PaletteInfo& palette : imaging::kPalettes) {
      PreviewFrames frames;
      RenderFrames(conversion, palette.id, frames);
      const Bitmap& view = conversion.ColourView(palette.id);
      int alternating = 0;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
          const bitmap::Pixel a = frames.a.At(x, y);
          const bitmap::Pixel b = frames.b.At(x, y);
          alternating += a != b;
          ASSERT_EQ(view.At(x, y) & 0xFFFFFF,
                    (c.oneFrame ? a : imaging::BlendLight(RgbOf(a), RgbOf(b))) & 0xFFFFFF)
              << x << ", " << y;
        }
      if (c.oneFrame)
        EXPECT_EQ(alternating, 0);
      else
        EXPECT_GT(alternating, 1000);  // a photo's interlace alternates in many places
    }
  }
}

TEST(RenderFlickerMap, DimsWhereNothingFlickersAndHeatsWhereItDoes) {
  Bitmap picture(320, 200);
  for (bitmap::Pixel& p : picture.Pixels()) p = bitmap::Rgb(90, 150, 240);
  std::vector<float> flicker(64000, 0.0f);
  flicker[1] = kFlickerMapFull;       // white
  flicker[2] = kFlickerMapFull * 4;   // no whiter
  flicker[3] = kFlickerMapFull / 2;   // yellow
  flicker[4] = kFlickerMapFull / 12;  // a quarter red over the dimmed picture
  Bitmap out;
  RenderFlickerMap(picture, flicker, out);
  EXPECT_EQ(out.At(0, 0) & 0xFFFFFF, bitmap::Grey(53));  // (90 + 150 + 240) / 3 / 3
  EXPECT_EQ(out.At(1, 0) & 0xFFFFFF, bitmap::kWhite);
  EXPECT_EQ(out.At(2, 0) & 0xFFFFFF, bitmap::kWhite);
  EXPECT_EQ(out.At(3, 0) & 0xFFFFFF, bitmap::Rgb(255, 255, 0));
  // 3/4 of the dimmed picture and 1/4 of red, with a touch of green (2 t = 1/6).
  EXPECT_EQ(out.At(4, 0) & 0xFFFFFF, bitmap::Rgb(104, 51, 40));
}

}  // namespace
}  // namespace quellmoor::conversion
