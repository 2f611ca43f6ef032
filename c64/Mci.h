#pragma once
// The MCI image: two C64 multicolor bitmaps, frame A from the even columns of the grey plane,
// frame B from the odd columns. The raw MCI file is this array written whole.
//
//   offset   length  content
//   0        8000    frame A   (plane columns 0, 2, .., 318)
//   8000      192    gap, always zero
//   8192     8000    frame B   (plane columns 1, 3, .., 319)
//   16192     192    tail, always zero
//
// A frame is in VIC-II cell order: character row r (0-24), character column c (0-39) and pixel
// line l (0-7) give byte r*320 + c*8 + l. Plane pixel (x, y) lands in byte
// (y/8)*320 + (x/8)*8 + y%8 of its frame, in the bit pair picked by (x%8)/2:
//
//   bit   7 6 | 5 4 | 3 2 | 1 0
//   x%8   0,1 | 2,3 | 4,5 | 6,7        frame A takes the even x, frame B the odd x
//
// Level codes, by exact equality: 64 -> 01, 128 -> 10, 192 -> 11, anything else -> 00.

#include "imaging/GreyPlane.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quellmoor::c64 {

inline constexpr std::size_t kFrameBytes = 8000;
inline constexpr std::size_t kFrameAOffset = 0;
inline constexpr std::size_t kFrameBOffset = 8192;
inline constexpr std::size_t kMciBytes = 16384;

// Zero when made (`MciImage mci{};`).
using MciImage = std::array<std::uint8_t, kMciBytes>;

// Writes every byte of both frames from the plane's picture rows; never touches the gap or the
// tail. Uses SSE2 where the machine has it.
void EncodeMci(const imaging::GreyPlane& plane, MciImage& mci);

// The same without SIMD instructions, as it runs on a machine without SSE2; built everywhere so
// that the tests hold both to the same results.
namespace portable {
void EncodeMci(const imaging::GreyPlane& plane, MciImage& mci);
}  // namespace portable

}  // namespace quellmoor::c64
