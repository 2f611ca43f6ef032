/*
 * Turns a picture's bit pairs and cell colours into palette pixels. PixelColour resolves one
 * multicolor pixel to a colour index, and both renderers build on it: RenderScreenFrames writes
 * the two frames apart, RenderColourPicture looks up their blend. Each renderer works out frame
 * B's shift, the background at its left edge and the FLI band for itself, so a change to one of
 * these rules must be made in both.
 */
#include "imaging/ColourPicture.h"

#include "imaging/ColourPreview.h"

#include <cassert>

namespace quellmoor::imaging {

namespace {

bitmap::Pixel PixelOf(Rgb c) { return bitmap::Rgb(c.r, c.g, c.b); }

}  // namespace

// Nothing checks the range: k must be 0-159 and y 0-199. Each branch yields 0-15, so callers index
// the palette without a mask.
std::uint8_t PixelColour(const ColourPicture& picture, const ColourFrame& frame, int k, int y) {
  // Pixel (9, 17) is in cell 2 * 40 + 2 = 82; in FLI its screen is number 17 % 8 = 1.
  const std::size_t cell = static_cast<std::size_t>(y / 8) * kCellColumns + k / 4;
  const bool fli = IsFli(picture.layout);
  const std::uint8_t screen = fli ? frame.screens[y % 8][cell] : frame.screen[cell];
  switch (frame.codes[static_cast<std::size_t>(y) * kFrameWidth + k] & 3) {
    case 1:
      return screen >> 4;
    case 2:
      return screen & 15;
    case 3:
      return picture.colourRam[cell] & 15;
    default:
      return (fli ? picture.lineBackground[y] : picture.background) & 15;
  }
}

void RenderScreenFrames(const ColourPicture& picture, const C64Palette& palette,
                        bitmap::Bitmap& frameA, bitmap::Bitmap& frameB) {
  assert(frameA.Width() == kPictureWidth && frameA.Height() == kPictureHeight);
  assert(frameB.Width() == kPictureWidth && frameB.Height() == kPictureHeight);
  const bool fli = IsFli(picture.layout);
  // FLI: one frame (kFli) shows frame A in both.
  const ColourFrame& second = picture.layout == ColourLayout::kFli ? picture.a : picture.b;
  const int shift = picture.layout == ColourLayout::kFli || !picture.shiftB ? 0 : 1;
  for (int y = 0; y < kFrameHeight; ++y) {
    bitmap::Pixel* a = frameA.ScanLine(y);
    bitmap::Pixel* b = frameB.ScanLine(y);
    // With a shift the loop below starts at column 1, so column 0 is filled here; without one,
    // pixel 0 overwrites it.
    b[0] = PixelOf(palette[(fli ? picture.lineBackground[y] : picture.background) & 15]);
    for (int k = 0; k < kFrameWidth; ++k) {
      const bitmap::Pixel ca = PixelOf(palette[PixelColour(picture, picture.a, k, y)]);
      const bitmap::Pixel cb = PixelOf(palette[PixelColour(picture, second, k, y)]);
      a[2 * k] = a[2 * k + 1] = ca;
      b[2 * k + shift] = cb;
      // Shifted pixel 159 covers columns 319 and 320; the test keeps the second write inside the
      // row.
      if (2 * k + 1 + shift < kPictureWidth) b[2 * k + 1 + shift] = cb;
    }
    // Comes after the pixel loop because it overwrites what that drew. Column 24 came from pixel
    // 11, still in cell column 2.
    if (fli) {
      const bitmap::Pixel band = PixelOf(palette[kFliBandColour]);
      for (int x = 0; x < kFliBugColumns; ++x) a[x] = b[x] = band;
      // Shifted frame B's first column past the band is the last of the bug's cells, which
      // shows the line's background.
      if (shift) b[kFliBugColumns] = PixelOf(palette[picture.lineBackground[y] & 15]);
    }
  }
}

void RenderColourPicture(const ColourPicture& picture, const C64Palette& palette,
                         bitmap::Bitmap& out) {
  assert(out.Width() == kPictureWidth && out.Height() == kPictureHeight);
  const bool single =
      picture.layout == ColourLayout::kSingleFrame || picture.layout == ColourLayout::kFli;
  const bool fli = IsFli(picture.layout);
  // Every pair's blend once, rather than the light arithmetic at each of 64,000 pixels.
  std::array<std::array<bitmap::Pixel, 16>, 16> blend;
  // For one frame the entry ignores b, so nothing frame B holds, nor its column 0, can show.
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b)
      blend[a][b] = single ? PixelOf(palette[a]) : BlendLight(palette[a], palette[b]);
  for (int y = 0; y < kFrameHeight; ++y) {
    const int background = (fli ? picture.lineBackground[y] : picture.background) & 15;
    bitmap::Pixel* row = out.ScanLine(y);
    for (int x = 0; x < kPictureWidth; ++x) {
      // Shifted columns 1 and 2 both give frame B's pixel 0, column 3 its pixel 1. Column 0 needs
      // its own case, as (0 - 1) / 2 truncates to 0.
      const int a = PixelColour(picture, picture.a, x / 2, y);
      // Frame B's column 0 shows the background; in IFLI so does its column kFliBugColumns,
      // the last of the bug's cells shifted (see RenderScreenFrames).
      const int b = !picture.shiftB ? PixelColour(picture, picture.b, x / 2, y)
                    : x == 0 || (fli && x == kFliBugColumns)
                        ? background
                        : PixelColour(picture, picture.b, (x - 1) / 2, y);
      row[x] = blend[a][b];
    }
    if (fli)
      for (int x = 0; x < kFliBugColumns; ++x) row[x] = blend[kFliBandColour][kFliBandColour];
  }
}

}  // namespace quellmoor::imaging
