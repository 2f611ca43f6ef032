#pragma once
// The True Paint picture file: both frames of the MCI image (or of a colour picture) with their
// screen RAMs and one colour RAM, in the layout the True Paint editor loads. True Paint always
// shows bitmap 2 one pixel to the right, as our viewers show frame B.
//
//   file offset  length  C64 address    content
//   0                 2  (not loaded)   00 9C: load address $9C00
//   2              1000  $9C00-$9FE7    screen RAM 1: bit pair 01 high nibble, 10 low nibble
//   1002              1  $9FE8          background ($D021), the colour of bit pair 00
//   1003             23  $9FE9-$9FFF    zero
//   1026           8000  $A000-$BF3F    bitmap 1: frame A
//   9026            192  $BF40-$BFFF    zero
//   9218           8000  $C000-$DF3F    bitmap 2: frame B (shifted)
//   17218           192  $DF40-$DFFF    zero
//   17410          1000  $E000-$E3E7    screen RAM 2: frame B's (the grey files: the same bytes as
//                                       screen RAM 1)
//   18410            24  $E3E8-$E3FF    zero
//   18434          1000  $E400-$E7E7    colour RAM: the colour of bit pair 11 (low nibble)
//
// File offset k (k >= 2) loads to $9BFE + k; 19,434 bytes in all.

#include "c64/Mci.h"
#include "imaging/ColourPicture.h"
#include "imaging/Palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quellmoor::c64 {

inline constexpr std::uint16_t kTruePaintLoadAddress = 0x9C00;
inline constexpr std::size_t kTruePaintBytes = 19434;
// The colour picture a True Paint file holds: a screen RAM for each frame.
inline constexpr imaging::ColourLayout kTruePaintLayout = imaging::ColourLayout::kScreenPerFrame;
inline constexpr std::size_t kTruePaintScreen1Offset = 2;
inline constexpr std::size_t kTruePaintBackgroundOffset = 1002;
inline constexpr std::size_t kTruePaintBitmapAOffset = 1026;
inline constexpr std::size_t kTruePaintBitmapBOffset = 9218;
inline constexpr std::size_t kTruePaintScreen2Offset = 17410;
inline constexpr std::size_t kTruePaintColourRamOffset = 18434;

using TruePaintFile = std::array<std::uint8_t, kTruePaintBytes>;

// Fills every byte of `file`: load address, frame A and B of `mci`, both screen RAMs, the colour
// RAM and the background from `levels` (the C64 colour of plane levels 0-3, see
// imaging::LevelColours), and zero in every gap.
void BuildTruePaint(const MciImage& mci, const imaging::LevelColours& levels, TruePaintFile& file);

// The same layout from a colour picture: frame A's screen RAM as screen RAM 1, frame B's as
// screen RAM 2, frame A and B as bitmaps 1 and 2 (see ColourBitmap.h), the colour RAM and the
// background as their low nibble, zero in every gap.
void BuildTruePaint(const imaging::ColourPicture& picture, TruePaintFile& file);

// Reads a True Paint file into `picture`: layout kScreenPerFrame, bitmap 1 and screen RAM 1 as
// frame A, bitmap 2 and screen RAM 2 as frame B, the colour RAM and the background as their low
// nibble; the gaps are not looked at. Throws ReadError ("True Paint picture: ...") for a file that
// does not load at $9C00 or is not 19,434 bytes; `picture` is then untouched.
void ReadTruePaint(std::span<const std::uint8_t> file, imaging::ColourPicture& picture);

}  // namespace quellmoor::c64
