#include "conversion/Screen.h"

#include "c64/C64Picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace quellmoor::conversion {

ScreenGeometry ScreenOf(imaging::PixelAspect aspect) {
  if (aspect == imaging::PixelAspect::kNtsc) return {384, 247, 32, 23};
  return {};
}

ScreenFrames FramesOf(const imaging::ColourPicture& picture, imaging::PaletteId palette) {
  const imaging::C64Palette& colours = imaging::PaletteColours(palette);
  ScreenFrames frames;
  frames.a = bitmap::Bitmap(imaging::kPictureWidth, imaging::kPictureHeight);
  frames.b = frames.a;
  frames.blend = frames.a;
  frames.interlaced = picture.layout != imaging::ColourLayout::kSingleFrame &&
                      picture.layout != imaging::ColourLayout::kFli;
  frames.firstColumn = imaging::IsFli(picture.layout) ? imaging::kFliBugColumns : 0;
  imaging::RenderScreenFrames(picture, colours, frames.a, frames.b);
  // A one-frame picture is never shown shifted: its frame B would be frame A one pixel right.
  if (!frames.interlaced) frames.b = frames.a;
  imaging::RenderColourPicture(picture, colours, frames.blend);
  return frames;
}

ScreenFrames StillFrames(const bitmap::Bitmap& picture) {
  ScreenFrames frames;
  frames.a = picture;
  frames.b = picture;
  frames.blend = picture;
  return frames;
}

ScreenFrames FramesOfFile(std::span<const std::uint8_t> bytes, Format format,
                          imaging::PaletteId palette) {
  const FormatInfo& info = Info(format);
  if (info.screen)
    throw std::invalid_argument("the " + std::string(info.name) + " format is no C64 file");
  // The name only tells the raw MCI image (which has no load address) from the others.
  const std::string name = "picture" + std::string(info.extensions[0]);
  const std::unique_ptr<c64::C64PictureFile> file = c64::ReadC64Picture(bytes, name);
  ScreenFrames frames = FramesOf(file->picture, palette);
  frames.description = file->description;
  return frames;
}

bitmap::Bitmap OnScreen(const bitmap::Bitmap& display, const ScreenGeometry& geometry,
                        bitmap::Pixel border) {
  bitmap::Bitmap screen(geometry.width, geometry.height);
  for (int y = 0; y < geometry.height; ++y) std::fill_n(screen.ScanLine(y), geometry.width, border);
  const int width = std::min(display.Width(), geometry.width - geometry.left);
  const int height = std::min(display.Height(), geometry.height - geometry.top);
  for (int y = 0; y < height; ++y)
    std::copy_n(display.ScanLine(y), width, screen.ScanLine(geometry.top + y) + geometry.left);
  return screen;
}

namespace {

struct HeatStop {
  float at;
  float r, g, b;
};

// Dark red, red, orange, yellow, white: a ramp that reads as hotter at every step, also in grey.
constexpr std::array<HeatStop, 6> kHeat = {{
    {0.0f, 96, 0, 0},
    {0.25f, 160, 0, 0},
    {0.5f, 255, 32, 0},
    {0.7f, 255, 150, 0},
    {0.85f, 255, 240, 0},
    {1.0f, 255, 255, 255},
}};

}  // namespace

bitmap::Bitmap FlickerHeat(const bitmap::Bitmap& picture, std::span<const float> flicker) {
  if (flicker.size() != static_cast<std::size_t>(picture.Width()) * picture.Height())
    throw std::invalid_argument("a flicker map of another size than its picture");
  bitmap::Bitmap out(picture.Width(), picture.Height());
  for (int y = 0; y < picture.Height(); ++y) {
    const bitmap::Pixel* in = picture.ScanLine(y);
    bitmap::Pixel* row = out.ScanLine(y);
    const float* seen = flicker.data() + static_cast<std::size_t>(y) * picture.Width();
    for (int x = 0; x < picture.Width(); ++x) {
      const float dim = (bitmap::Red(in[x]) + bitmap::Green(in[x]) + bitmap::Blue(in[x])) / 9.0f;
      const float t = std::clamp(seen[x] / kFullHeat, 0.0f, 1.0f);
      std::size_t stop = 1;
      while (stop + 1 < kHeat.size() && kHeat[stop].at < t) ++stop;
      const HeatStop& low = kHeat[stop - 1];
      const HeatStop& high = kHeat[stop];
      const float along = std::clamp((t - low.at) / (high.at - low.at), 0.0f, 1.0f);
      // The heat covers the picture fully from a third of the way up; a trace of flicker tints it.
      const float cover = std::min(1.0f, 3.0f * t);
      const auto channel = [&](float lowValue, float highValue) {
        const float heat = lowValue + (highValue - lowValue) * along;
        return static_cast<std::uint8_t>(std::lround(dim + (heat - dim) * cover));
      };
      row[x] = bitmap::Rgb(channel(low.r, high.r), channel(low.g, high.g), channel(low.b, high.b));
    }
  }
  return out;
}

}  // namespace quellmoor::conversion
