#pragma once
// The Drazlace picture file: both frames of the MCI image (or of a colour picture) with one screen
// RAM and one colour RAM, in the layout the Drazlace editor loads, frame B marked as shifted one
// pixel to the right.
//
//   file offset  length  C64 address    content
//   0                 2  (not loaded)   00 58: load address $5800
//   2              1000  $5800-$5BE7    colour RAM: the colour of bit pair 11 (low nibble)
//   1002             24  $5BE8-$5BFF    zero
//   1026           1000  $5C00-$5FE7    screen RAM: bit pair 01 high nibble, 10 low nibble
//   2026             24  $5FE8-$5FFF    zero
//   2050           8000  $6000-$7F3F    bitmap 1: frame A, unshifted
//   10050             1  $7F40          background ($D021), the colour of bit pair 00
//   10051             1  $7F41          zero
//   10052             1  $7F42          shift flag: 1, bitmap 2 is shown one pixel to the right;
//                                       0, it is shown unshifted (read, and kept when written)
//   10053           189  $7F43-$7FFF    zero
//   10242          8000  $8000-$9F3F    bitmap 2: frame B
//
// File offset k (k >= 2) loads to $57FE + k; 18,242 bytes in all.
//
// The packed form, which the editor also loads:
//
//   00 58, the 13 letters "DRAZLACE! 1.0", one escape byte E, then the 18,240 bytes after the
//   load address as a stream in which E n v (n = 1..255) stands for n copies of v and any other
//   byte for itself; a literal E is written E 01 E.

#include "c64/Mci.h"
#include "imaging/ColourPicture.h"
#include "imaging/Palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quellmoor::c64 {

inline constexpr std::uint16_t kDrazlaceLoadAddress = 0x5800;
inline constexpr std::size_t kDrazlaceBytes = 18242;
// The colour picture a Drazlace file holds: one screen RAM for both frames.
inline constexpr imaging::ColourLayout kDrazlaceLayout = imaging::ColourLayout::kSharedScreen;
inline constexpr std::size_t kDrazlaceColourRamOffset = 2;
inline constexpr std::size_t kDrazlaceScreenOffset = 1026;
inline constexpr std::size_t kDrazlaceBitmapAOffset = 2050;
inline constexpr std::size_t kDrazlaceBackgroundOffset = 10050;
inline constexpr std::size_t kDrazlaceShiftOffset = 10052;
inline constexpr std::size_t kDrazlaceBitmapBOffset = 10242;
inline constexpr std::string_view kDrazlaceSignature = "DRAZLACE! 1.0";

using DrazlaceFile = std::array<std::uint8_t, kDrazlaceBytes>;

// Fills every byte of `file`: load address, frame A and B of `mci`, the screen and colour RAM and
// the background from `levels` (the C64 colour of plane levels 0-3, see imaging::LevelColours),
// the shift flag 1, and zero in every gap.
void BuildDrazlace(const MciImage& mci, const imaging::LevelColours& levels, DrazlaceFile& file);

// The same layout from a colour picture: the colour RAM and the background (as their low
// nibble), frame A's screen RAM as the one screen RAM, frame A and B as bitmaps 1 and 2 (see
// ColourBitmap.h), the shift flag 1 (0 for a picture whose frame B is unshifted), zero in every
// gap. Frame B's screen RAM is not looked at: a
// Drazlace picture has one screen RAM for both frames (imaging::ColourLayout::kSharedScreen).
void BuildDrazlace(const imaging::ColourPicture& picture, DrazlaceFile& file);

// The packed form of `file`. The escape byte is the byte value least used in the picture, so
// that literal escapes (three bytes each) are as rare as can be.
std::vector<std::uint8_t> PackDrazlace(const DrazlaceFile& file);

// Whether `file` begins as a packed Drazlace file does: the load address and the signature.
bool IsPackedDrazlace(std::span<const std::uint8_t> file);

// The plain file (18,242 bytes) that the packed `file` holds. Throws ReadError ("packed Drazlace
// picture: ...") when it does not begin as IsPackedDrazlace says, when a run has a count of zero,
// runs past the picture's 18,240 bytes or is cut short, when the stream ends before the picture
// does, or when bytes follow its end.
std::vector<std::uint8_t> UnpackDrazlace(std::span<const std::uint8_t> file);

// Reads a plain Drazlace file into `picture`: layout kSharedScreen, bitmap 1 as frame A, bitmap 2
// as frame B, the one screen RAM as both frames' screens, the colour RAM and the background as
// their low nibble, shiftB as the shift flag says (1: shifted, 0: not); the gaps are not looked
// at. Throws ReadError ("Drazlace picture: ...") for a file that does not load at $5800, is not
// 18,242 bytes or has a shift flag other than 0 or 1; `picture` is then untouched.
void ReadDrazlace(std::span<const std::uint8_t> file, imaging::ColourPicture& picture);

}  // namespace quellmoor::c64
