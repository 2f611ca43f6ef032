#pragma once
// The Koala picture file: one multicolor frame with its screen RAM, colour RAM and background,
// the single-frame picture most C64 picture tools exchange. It holds frame A of a ColourPicture.
//
//   file offset  length  C64 address    content
//   0                 2  (not loaded)   00 60: load address $6000
//   2              8000  $6000-$7F3F    bitmap: frame A (see ColourBitmap.h)
//   8002           1000  $7F40-$8327    screen RAM: bit pair 01 high nibble, 10 low nibble
//   9002           1000  $8328-$870F    colour RAM: the colour of bit pair 11 (low nibble)
//   10002             1  $8710          background ($D021), the colour of bit pair 00
//
// File offset k (k >= 2) loads to $5FFE + k; 10,003 bytes in all, no gaps.

#include "imaging/ColourPicture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quellmoor::c64 {

inline constexpr std::uint16_t kKoalaLoadAddress = 0x6000;
inline constexpr std::size_t kKoalaBytes = 10003;
// The colour picture a Koala file holds: one frame.
inline constexpr imaging::ColourLayout kKoalaLayout = imaging::ColourLayout::kSingleFrame;
inline constexpr std::size_t kKoalaBitmapOffset = 2;
inline constexpr std::size_t kKoalaScreenOffset = 8002;
inline constexpr std::size_t kKoalaColourRamOffset = 9002;
inline constexpr std::size_t kKoalaBackgroundOffset = 10002;

using KoalaFile = std::array<std::uint8_t, kKoalaBytes>;

// Fills every byte of `file` from frame A of `picture`: its bitmap and screen RAM, the colour RAM
// and the background (both as their low nibble). Frame B is not looked at.
void BuildKoala(const imaging::ColourPicture& picture, KoalaFile& file);

// Reads a Koala file into `picture`: layout kSingleFrame, frame A from the bitmap and the screen
// RAM, frame B a copy of frame A, the colour RAM and the background as their low nibble. Throws
// ReadError ("Koala picture: ...") for a file that does not load at $6000 or is not 10,003 bytes;
// `picture` is then untouched.
void ReadKoala(std::span<const std::uint8_t> file, imaging::ColourPicture& picture);

}  // namespace quellmoor::c64
