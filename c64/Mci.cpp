#include "c64/Mci.h"

#include <bit>
#include <cstring>

namespace quellmoor::c64 {

namespace {

// The encoder takes a run of eight plane pixels at a time (one cell's width of one pixel line),
// held in a 64-bit word with pixel k of the run in byte k. The run gives one byte of frame A
// (bytes 0, 2, 4, 6) and one of frame B (bytes 1, 3, 5, 7). Testing the eight pixels side by side
// in one word instead of one by one halves the encoder's time.

std::uint64_t LoadRun(const std::uint8_t* run) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, run, sizeof word);
  } else {
    for (int k = 7; k >= 0; --k) word = word << 8 | run[k];
  }
  return word;
}

// The level code of each byte in its low two bits: 64 -> 01, 128 -> 10, 192 -> 11, else 00.
// The levels are exactly the bytes whose low six bits are clear, and their code is then the top
// two bits (0 gives 00 either way). Adding $7F to a byte's low six bits sets its bit 7 exactly
// when they are not all clear, and never carries into the next byte.
constexpr std::uint64_t LevelCodes(std::uint64_t pixels) {
  constexpr std::uint64_t kEachByte = 0x0101010101010101;
  const std::uint64_t offLevel =
      (((pixels & (kEachByte * 0x3F)) + kEachByte * 0x7F) >> 7) & kEachByte;
  return (pixels >> 6) & (kEachByte * 3) & ~(offLevel * 3);
}

// The codes in bytes 0, 2, 4 and 6 as one multicolor byte, byte 0's in bits 7-6. The multiply
// moves the code at bit 16i to bit 62 - 2i; every cross product lands below bit 56 without
// overlapping another, so nothing carries into the top byte.
constexpr std::uint8_t PackEvenBytes(std::uint64_t codes) {
  constexpr std::uint64_t kGather = (1ull << 62) | (1ull << 44) | (1ull << 26) | (1ull << 8);
  return static_cast<std::uint8_t>(((codes & 0x0003000300030003) * kGather) >> 56);
}

static_assert(PackEvenBytes(LevelCodes(0x00C0'0000'0080'0040)) == 0b01'10'00'11);
static_assert(LevelCodes(0xFFC1'BF81'7F41'3F01) == 0);

}  // namespace

void EncodeMci(const imaging::GreyPlane& plane, MciImage& mci) {
  std::uint8_t* const frameA = mci.data() + kFrameAOffset;
  std::uint8_t* const frameB = mci.data() + kFrameBOffset;
  for (std::size_t y = 0; y < imaging::kPictureHeight; ++y) {
    const std::uint8_t* const line = plane.data() + y * imaging::kPictureWidth;
    // Byte of cell column c on this pixel line: (y / 8) * 320 + c * 8 + y % 8.
    const std::size_t first = (y / 8) * 320 + y % 8;
    for (std::size_t c = 0; c < 40; ++c) {
      const std::uint64_t codes = LevelCodes(LoadRun(line + c * 8));
      frameA[first + c * 8] = PackEvenBytes(codes);
      frameB[first + c * 8] = PackEvenBytes(codes >> 8);
    }
  }
}

}  // namespace quellmoor::c64
