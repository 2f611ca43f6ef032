/*
 * Renders what a C64 screen shows of a conversion as two alternating frames, and paints measured
 * flicker as heat over a greyed picture. RenderFrames settles on one colour picture as its source,
 * then draws both frames and works out the shown columns from that picture alone. RenderFlickerMap
 * is independent of it: the caller brings a picture and one flicker value for each of its pixels.
 */
#include "conversion/ScreenView.h"

#include "c64/C64Picture.h"
#include "c64/Viewer.h"
#include "imaging/ColourPicture.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quellmoor::conversion {

void RenderFrames(Conversion& conversion, imaging::PaletteId palette, PreviewFrames& out) {
  const imaging::C64Palette& colours = imaging::PaletteColours(palette);
  // Points into the conversion or at the local picture below, which is declared outside the
  // branches so that it is still alive when the frames are rendered.
  const imaging::ColourPicture* picture = nullptr;
  imaging::ColourPicture grey;
  if (const c64::C64PictureFile* file = conversion.C64()) {
    picture = &file->picture;
  } else if (conversion.GetSettings().colour) {
    picture = &conversion.Colour();
  } else {
    // The grey conversion as the grey viewer shows it: its MCI image in the scheme's colours.
    const c64::ColourScheme& scheme = c64::kColourSchemes.at(conversion.GetSettings().scheme);
    c64::GreyPicture(conversion.Mci(), {scheme.screenByte, scheme.colourRamByte}, grey);
    picture = &grey;
  }
  imaging::RenderScreenFrames(*picture, colours, out.a, out.b);
  out.columns = {imaging::IsFli(picture->layout) ? imaging::kFliBugColumns : 0,
                 imaging::kPictureWidth};
  if (picture->layout == imaging::ColourLayout::kSingleFrame ||
      picture->layout == imaging::ColourLayout::kFli)
    out.b = out.a;
}

void RenderFlickerMap(const bitmap::Bitmap& picture, std::span<const float> flicker,
                      bitmap::Bitmap& out) {
  assert(picture.Width() == imaging::kPictureWidth && picture.Height() == imaging::kPictureHeight);
  assert(flicker.size() == picture.Pixels().size());
  // Replaced before the picture is read, so `out` must be a different bitmap from `picture`.
  out = bitmap::Bitmap(imaging::kPictureWidth, imaging::kPictureHeight);
  const std::span<const bitmap::Pixel> in = picture.Pixels();
  const std::span<bitmap::Pixel> pixels = out.Pixels();
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const float t = std::clamp(flicker[i] / kFlickerMapFull, 0.0f, 1.0f);
    const float weight = std::min(1.0f, 3 * t);
    const float heat[3] = {1.0f, std::min(1.0f, 2 * t), std::max(0.0f, 2 * t - 1)};
    // In grey, so that no colour of the picture passes for heat.
    const float grey =
        static_cast<float>((bitmap::Red(in[i]) + bitmap::Green(in[i]) + bitmap::Blue(in[i])) / 3);
    std::uint8_t mixed[3];
    // For a white pixel (grey 255) and flicker 0.05, t is 0.2, the weight 0.6 and the heat 1, 0.4,
    // 0: red is 0.4 * 85 + 153 = 187, green 95, blue 34.
    for (int c = 0; c < 3; ++c)
      mixed[c] =
          static_cast<std::uint8_t>(std::lround((1 - weight) * grey / 3 + weight * 255 * heat[c]));
    pixels[i] = bitmap::Rgb(mixed[0], mixed[1], mixed[2]);
  }
}

}  // namespace quellmoor::conversion
