/*
 * Unpacks the bytes of a Koala file into a ColourPicture: one length check first, then the cell
 * colours and the background, then the bitmap pixel by pixel.
 */
#include "KoalaDecode.h"

#include "c64/Koala.h"

#include <stdexcept>
#include <string>

namespace quellmoor::bench {

imaging::ColourPicture DecodeKoala(std::span<const std::uint8_t> file) {
  // The exact length keeps the fixed offsets below inside the span, so it is checked before
  // anything is read.
  if (file.size() != c64::kKoalaBytes)
    throw std::runtime_error("a Koala file is 10003 bytes, not " + std::to_string(file.size()));
  imaging::ColourPicture picture;
  picture.layout = c64::kKoalaLayout;
  picture.background = file[c64::kKoalaBackgroundOffset] & 15;
  for (std::size_t cell = 0; cell < imaging::kCellCount; ++cell) {
    picture.a.screen[cell] = file[c64::kKoalaScreenOffset + cell];
    picture.colourRam[cell] = file[c64::kKoalaColourRamOffset + cell] & 15;
  }
  // Multicolor pixel (k, y) is bit pair 3 - k % 4 of byte (y / 8) * 320 + (k / 4) * 8 + y % 8.
  for (int y = 0; y < imaging::kFrameHeight; ++y)
    for (int k = 0; k < imaging::kFrameWidth; ++k) {
      // Pixel (5, 9) is in byte 320 + 8 + 1 = 329, and its shift of 4 picks bits 5 and 4.
      const std::uint8_t byte = file[c64::kKoalaBitmapOffset +
                                     static_cast<std::size_t>(y / 8) * 320 + (k / 4) * 8 + y % 8];
      picture.a.codes[static_cast<std::size_t>(y) * imaging::kFrameWidth + k] =
          static_cast<std::uint8_t>(byte >> (2 * (3 - k % 4)) & 3);
    }
  picture.b = picture.a;
  return picture;
}

}  // namespace quellmoor::bench
