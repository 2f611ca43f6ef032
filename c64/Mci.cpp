#include "c64/Mci.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void EncodeScalar(const imaging::GreyPlane& plane, MciImage& mci) {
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

#if defined(__SSE2__)
// Two cells side by side, all eight pixel lines of them, at a time: 8 loads of 16 pixels give
// the 16 bytes of frame A and the 16 of frame B that lie next to each other in cell order.
void EncodeSse2(const imaging::GreyPlane& plane, MciImage& mci) {
  std::uint8_t* const frameA = mci.data() + kFrameAOffset;
  std::uint8_t* const frameB = mci.data() + kFrameBOffset;
  const __m128i lowSix = _mm_set1_epi8(0x3F);
  const __m128i lowTwo = _mm_set1_epi8(0x03);
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  // Word k of a run of eight pixels is code(2k) + 256 * code(2k+1); its weight moves both codes
  // to their bit pair, 7-6 for k = 0 down to 1-0 for k = 3.
  const __m128i weights = _mm_set_epi16(1, 4, 16, 64, 1, 4, 16, 64);

  // One pixel line of the two cells: 32-bit lanes 0 and 1 hold frame A's byte (bits 7-0) and
  // frame B's (bits 15-8) for the first cell, pixels 0-3 in lane 0 and 4-7 in lane 1, to be
  // ORed; lanes 2 and 3 the same for the second cell. Nothing above bit 15 of a lane.
  const auto line = [&](const std::uint8_t* pixels) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i onLevel = _mm_cmpeq_epi8(_mm_and_si128(v, lowSix), _mm_setzero_si128());
    // v >> 6 in each byte (the 16-bit shift brings the next byte's low bits in; masked off).
    const __m128i codes = _mm_and_si128(_mm_and_si128(_mm_srli_epi16(v, 6), lowTwo), onLevel);
    return _mm_madd_epi16(codes, weights);
  };
  // Four pixel lines: the word of line l is in 16-bit lane l (first cell) and 4 + l (second).
  const auto four = [&](const std::uint8_t* pixels) {
    const __m128i lines01 = _mm_or_si128(line(pixels), _mm_slli_epi32(line(pixels + 320), 16));
    const __m128i lines23 =
        _mm_or_si128(line(pixels + 640), _mm_slli_epi32(line(pixels + 960), 16));
    const __m128i low = _mm_unpacklo_epi32(lines01, lines23);
    const __m128i high = _mm_unpackhi_epi32(lines01, lines23);
    return _mm_or_si128(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
  };
  for (std::size_t row = 0; row < 25; ++row) {
    for (std::size_t c = 0; c < 40; c += 2) {
      const std::uint8_t* const pixels = plane.data() + row * 8 * 320 + c * 8;
      const __m128i top = four(pixels);
      const __m128i bottom = four(pixels + 4 * 320);
      // Bytes: lines 0-3 of the first cell, of the second, lines 4-7 of the first, of the
      // second; the shuffle puts each cell's eight lines together.
      constexpr int kCellOrder = _MM_SHUFFLE(3, 1, 2, 0);
      const __m128i a = _mm_shuffle_epi32(
          _mm_packus_epi16(_mm_and_si128(top, lowByte), _mm_and_si128(bottom, lowByte)),
          kCellOrder);
      const __m128i b = _mm_shuffle_epi32(
          _mm_packus_epi16(_mm_srli_epi16(top, 8), _mm_srli_epi16(bottom, 8)), kCellOrder);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(frameA + row * 320 + c * 8), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(frameB + row * 320 + c * 8), b);
    }
  }
}
#endif

}  // namespace

void EncodeMci(const imaging::GreyPlane& plane, MciImage& mci) {
#if defined(__SSE2__)
  EncodeSse2(plane, mci);
#else
  EncodeScalar(plane, mci);
#endif
}

namespace portable {
void EncodeMci(const imaging::GreyPlane& plane, MciImage& mci) { EncodeScalar(plane, mci); }
}  // namespace portable

}  // namespace quellmoor::c64
