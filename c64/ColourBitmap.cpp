/*
 * Packs a frame's codes, one byte per pixel, four to a bitmap byte and unpacks them again. Both
 * directions compute the same offsets, so decoding an encoded frame gives back its codes.
 */
#include "c64/ColourBitmap.h"

namespace quellmoor::c64 {

void EncodeColourFrame(const imaging::ColourFrame& frame,
                       std::span<std::uint8_t, kFrameBytes> bitmap) {
  for (std::size_t y = 0; y < imaging::kFrameHeight; ++y) {
    const std::uint8_t* const codes = frame.codes.data() + y * imaging::kFrameWidth;
    // For y = 13 this is 320 + 5 = 325; cell column 2 then uses byte 341.
    const std::size_t first = (y / 8) * 320 + y % 8;
    for (std::size_t c = 0; c < imaging::kCellColumns; ++c) {
      const std::uint8_t* const p = codes + c * 4;
      // Codes 1, 2, 3, 0 give $6C. Without the masks a larger code would spill into its
      // neighbour's bits.
      bitmap[first + c * 8] = static_cast<std::uint8_t>((p[0] & 3) << 6 | (p[1] & 3) << 4 |
                                                        (p[2] & 3) << 2 | (p[3] & 3));
    }
  }
}

void DecodeColourFrame(std::span<const std::uint8_t, kFrameBytes> bitmap,
                       imaging::ColourFrame& frame) {
  for (std::size_t y = 0; y < imaging::kFrameHeight; ++y) {
    std::uint8_t* const codes = frame.codes.data() + y * imaging::kFrameWidth;
    const std::size_t first = (y / 8) * 320 + y % 8;
    for (std::size_t c = 0; c < imaging::kCellColumns; ++c) {
      const std::uint8_t byte = bitmap[first + c * 8];
      std::uint8_t* const p = codes + c * 4;
      p[0] = byte >> 6;
      p[1] = (byte >> 4) & 3;
      p[2] = (byte >> 2) & 3;
      p[3] = byte & 3;
    }
  }
}

}  // namespace quellmoor::c64
