#pragma once
// One frame of an imaging::ColourPicture as a C64 multicolor bitmap, the 8,000 bytes every colour
// writer (Koala, Drazlace, True Paint, the colour program) carries for it.
//
// The bitmap is in VIC-II cell order, as each MCI frame is (see Mci.h): character row r (0-24),
// character column c (0-39) and pixel line l (0-7) give byte r*320 + c*8 + l. Multicolor pixel
// (k, y) of the frame, k = 0-159, lands in byte (y/8)*320 + (k/4)*8 + y%8, in the bit pair
// picked by k%4:
//
//   bit   7 6 | 5 4 | 3 2 | 1 0
//   k%4    0  |  1  |  2  |  3
//
// The pair holds the pixel's code as it stands in ColourFrame::codes (00 background, 01 and 10
// the cell's screen byte, 11 its colour RAM).

#include "c64/Mci.h"
#include "imaging/ColourPicture.h"

#include <cstdint>
#include <span>

namespace quellmoor::c64 {

// Writes all 8,000 bytes of `bitmap` from the low two bits of each of `frame`'s codes.
void EncodeColourFrame(const imaging::ColourFrame& frame,
                       std::span<std::uint8_t, kFrameBytes> bitmap);

// The reverse: every code of `frame` (0-3) from `bitmap`; the screen is not touched.
void DecodeColourFrame(std::span<const std::uint8_t, kFrameBytes> bitmap,
                       imaging::ColourFrame& frame);

}  // namespace quellmoor::c64
