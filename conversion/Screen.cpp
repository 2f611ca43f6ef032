/*
 * Shows C64 file bytes as a screen would, and sets a picture inside a border. ReadOnScreen reads
 * the bytes back through the C64 reader and lets a Conversion draw the frames and their blend, so
 * the result comes from the file itself. OnScreen works on bitmaps alone, with a geometry such as
 * ScreenOf gives.
 */
#include "conversion/Screen.h"

#include "c64/C64Picture.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "conversion/Conversion.h"

namespace quellmoor::conversion {

ScreenGeometry ScreenOf(imaging::PixelAspect aspect) {
  // Any other aspect takes the defaults of ScreenGeometry.
  if (aspect == imaging::PixelAspect::kNtsc) return {384, 247, 32, 23};
  return {};
}

FileOnScreen ReadOnScreen(std::span<const std::uint8_t> bytes, Format format,
                          imaging::PaletteId palette) {
  const FormatInfo& info = Info(format);
  if (info.screen)
    throw std::invalid_argument("the " + std::string(info.name) + " format is no C64 file");
  // The name only tells the raw MCI image (which has no load address) from the others.
  const std::string name = "picture" + std::string(info.extensions[0]);
  std::unique_ptr<c64::C64PictureFile> file = c64::ReadC64Picture(bytes, name);
  FileOnScreen shown;
  // Description and layout are taken before the file is moved into the conversion, which leaves
  // this pointer null.
  shown.description = file->description;
  shown.interlaced = file->picture.layout != imaging::ColourLayout::kSingleFrame &&
                     file->picture.layout != imaging::ColourLayout::kFli;
  Conversion read;
  read.SetC64Picture(std::move(file));
  RenderFrames(read, palette, shown.frames);
  shown.blend = read.ColourView(palette);
  return shown;
}

bitmap::Bitmap OnScreen(const bitmap::Bitmap& display, const ScreenGeometry& geometry,
                        bitmap::Pixel border) {
  bitmap::Bitmap screen(geometry.width, geometry.height);
  for (int y = 0; y < geometry.height; ++y) std::fill_n(screen.ScanLine(y), geometry.width, border);
  // Clipped to the room right of the left border: with a width of 384 and a left of 32, at most
  // 352 pixels a line are copied. A smaller display leaves border colour around it.
  const int width = std::min(display.Width(), geometry.width - geometry.left);
  const int height = std::min(display.Height(), geometry.height - geometry.top);
  for (int y = 0; y < height; ++y)
    std::copy_n(display.ScanLine(y), width, screen.ScanLine(geometry.top + y) + geometry.left);
  return screen;
}

}  // namespace quellmoor::conversion
