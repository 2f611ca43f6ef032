/*
 * Checks the reference pictures and the Koala decoder against results known in advance. The
 * reference tests build a source bitmap, let the reference functions fill bitmaps of picture size
 * made by the test, and compare pixels. The Koala test goes the other way round, from a picture to
 * file bytes and back. Random input comes from generators with fixed seeds, so each run sees the
 * same data.
 */
#include "References.h"

#include "ColourQuality.h"
#include "KoalaDecode.h"

#include "c64/Koala.h"
#include "imaging/GreyPlane.h"

#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <vector>

namespace quellmoor::bench {
namespace {

using bitmap::Bitmap;
using imaging::kPictureHeight;
using imaging::kPictureWidth;

// The top byte stays 0, so pixels made here can be compared as whole 32-bit words.
bitmap::Pixel ToPixel(imaging::Rgb colour) { return bitmap::Rgb(colour.r, colour.g, colour.b); }

Bitmap Flat(bitmap::Pixel colour) {
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (auto& p : picture.Pixels()) p = colour;
  return picture;
}

TEST(References, AFlatC64ColourComesOutAsThatColourEverywhere) {
  for (const imaging::PaletteInfo& info : imaging::kPalettes)
    for (int c = 0; c < 16; ++c) {
      SCOPED_TRACE(std::string(info.name) + " colour " + std::to_string(c));
      const bitmap::Pixel colour = ToPixel(info.colours[c]);
      const Bitmap source = Flat(colour);
      Bitmap one(kPictureWidth, kPictureHeight), a(kPictureWidth, kPictureHeight),
          b(kPictureWidth, kPictureHeight);
      OneFrameReference(source, info.colours, one);
      InterlaceReference(source, info.colours, a, b);
      // Counting exact matches over the whole frame makes a single stray pixel, such as one from
      // dithering, fail the test.
      for (const Bitmap* frame : {&one, &a, &b})
        EXPECT_EQ(std::count(frame->Pixels().begin(), frame->Pixels().end(), colour),
                  kPictureWidth * kPictureHeight);
    }
}

// A smooth picture of every hue and light: horizontal hue, vertical light, with some noise.
Bitmap Sweep() {
  std::mt19937 random(5);
  Bitmap picture(kPictureWidth, kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      // One draw from -4 to 4 shifts all three channels of a pixel together. The cast comes before
      // the subtraction because the remainder is unsigned and would wrap below zero.
      const int noise = static_cast<int>(random() % 9) - 4;
      auto channel = [&](int v) {
        return static_cast<std::uint8_t>(std::clamp(v + noise, 0, 255));
      };
      // The divisors are the largest x, y and x + y (319 + 199 = 518), so each ramp spans 0 to
      // 255. At x = 319, y = 0 the colour before noise is 255, 0, 98.
      picture.Set(x, y,
                  bitmap::Rgb(channel(x * 255 / 319), channel(y * 255 / 199),
                              channel(255 - (x + y) * 255 / 518)));
    }
  return picture;
}

TEST(References, InterlaceBlendsOnlyColoursOfNearLuminanceAndOneFrameHasWidePixels) {
  const imaging::C64Palette& palette = imaging::PaletteColours(imaging::PaletteId::kColodore);
  const Bitmap source = Sweep();
  Bitmap one(kPictureWidth, kPictureHeight), a(kPictureWidth, kPictureHeight),
      b(kPictureWidth, kPictureHeight);
  InterlaceReference(source, palette, a, b);
  int blended = 0;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      const bitmap::Pixel pa = a.At(x, y), pb = b.At(x, y);
      const imaging::Rgb ca{bitmap::Red(pa), bitmap::Green(pa), bitmap::Blue(pa)};
      const imaging::Rgb cb{bitmap::Red(pb), bitmap::Green(pb), bitmap::Blue(pb)};
      ASSERT_LE(std::abs(imaging::Luminance(ca) - imaging::Luminance(cb)), kReferenceLightStep);
      blended += pa != pb;
    }
  // Without this, two identical frames would pass the luminance check and prove nothing about
  // blending.
  EXPECT_GT(blended, 0);
  EXPECT_LE(MeasureColour(source, a, b).flickerPx, kReferenceLightStep);

  // Each multicolor pixel is two screen pixels wide.
  OneFrameReference(source, palette, one);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; x += 2) ASSERT_EQ(one.At(x, y), one.At(x + 1, y));
}

TEST(KoalaDecode, ReadsBackWhatBuildKoalaWrote) {
  std::mt19937 random(23);
  imaging::ColourPicture picture;
  picture.layout = imaging::ColourLayout::kSingleFrame;
  picture.background = 6;
  // Each value is cut to the bits the file keeps: two for a code, eight for a screen byte, four
  // for a colour. Wider values could not compare equal after the round trip.
  for (auto& code : picture.a.codes) code = random() & 3;
  for (auto& screen : picture.a.screen) screen = random() & 0xFF;
  for (auto& colour : picture.colourRam) colour = random() & 15;
  picture.b = picture.a;
  c64::KoalaFile file;
  c64::BuildKoala(picture, file);
  EXPECT_EQ(DecodeKoala(file), picture);

  // Another writer's high nibbles in the colour RAM and background mean nothing.
  file[c64::kKoalaColourRamOffset] |= 0xF0;
  // The low nibble is unchanged: background 6 becomes 0xF6 and must still read as 6.
  file[c64::kKoalaBackgroundOffset] |= 0xF0;
  EXPECT_EQ(DecodeKoala(file), picture);

  // A file one byte short must be refused, not decoded in part.
  const std::vector<std::uint8_t> shorter(file.begin(), file.end() - 1);
  EXPECT_THROW(DecodeKoala(shorter), std::runtime_error);
}

}  // namespace
}  // namespace quellmoor::bench
