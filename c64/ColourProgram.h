#pragma once
// The colour program file: a self-running C64 program that shows both frames of a colour picture
// with every cell's own colours, frame A and frame B by turns on every video frame, frame B one
// screen pixel to the right. It shows exactly what the True Paint file of the same picture holds
// (two screen RAMs, one colour RAM, one background). It starts as the grey viewer does (see
// Viewer.h): LOAD"NAME",8,1 or LOAD"NAME",8, then RUN; the BASIC line is "1680 SYS2049".
//
// The file is laid out so that LOAD puts every block but the colour RAM where the VIC-II shows it;
// the routine copies only the colour RAM to $D800 and then never writes memory again.
//
//   file offset  length  C64 address    content
//   0                 2  (not loaded)   01 08: load address $0801
//   2               132  $0801-$0884    BASIC line and routine (kColourViewerCode, listed in
//                                       ColourProgram.cpp)
//                                         22 ($0815) background colour, the LDA operand
//   134             891  $0885-$0BFF    zero
//   1025           1000  $0C00-$0FE7    screen RAM A: frame A's cells, 01 high nibble, 10 low
//   2025             24  $0FE8-$0FFF    zero
//   2049           1000  $1000-$13E7    colour RAM: the colour of bit pair 11 (low nibble), copied
//                                       to $D800-$DBE7
//   3049           3096  $13E8-$1FFF    zero
//   6145           8000  $2000-$3F3F    bitmap A: frame A (see ColourBitmap.h)
//   14145           192  $3F40-$3FFF    zero
//   14337          8000  $4000-$5F3F    bitmap B: frame B
//   22337           192  $5F40-$5FFF    zero
//   22529          1000  $6000-$63E7    screen RAM B: frame B's cells
//
// File offset k (k >= 2) loads to $07FF + k; 23,529 bytes in all (93 disk blocks).
//
// What the VIC-II is shown, switched at raster line 254 (in the lower border, PAL and NTSC alike):
//
//   frame  $DD00  VIC bank       $D018  screen RAM  bitmap  $D016
//   A      $03    0 $0000-$3FFF  $38    $0C00       $2000   $98  multicolor, 40 columns, scroll 0
//   B      $02    1 $4000-$7FFF  $80    $6000       $4000   $99  the same, scroll 1
//
// Nothing the VIC-II reads lies in bank 0's character ROM image at $1000-$1FFF (which is why the
// colour RAM's copy may). $D021 holds the background, the border is black, $D011 $3B.
//
// The routine: SEI, border black, screen blanked, background set; colour RAM copied; frame A's
// registers set, screen on; then forever: wait for line 252, then 254, show frame B; the same
// again, show frame A. The first wait for 252 makes sure that each switch falls on a frame of its
// own.

#include "imaging/ColourPicture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quellmoor::c64 {

inline constexpr std::uint16_t kColourProgramLoadAddress = 0x0801;
inline constexpr std::size_t kColourProgramBytes = 23529;
// The colour picture the program shows: a screen RAM for each frame, as True Paint.
inline constexpr imaging::ColourLayout kColourProgramLayout =
    imaging::ColourLayout::kScreenPerFrame;
inline constexpr std::size_t kColourViewerCodeBytes = 134;  // the load address and the routine
inline constexpr std::size_t kColourProgramBackgroundOffset = 22;
inline constexpr std::size_t kColourProgramScreenAOffset = 1025;
inline constexpr std::size_t kColourProgramColourRamOffset = 2049;
inline constexpr std::size_t kColourProgramBitmapAOffset = 6145;
inline constexpr std::size_t kColourProgramBitmapBOffset = 14337;
inline constexpr std::size_t kColourProgramScreenBOffset = 22529;

// File offsets 0-133: the load address, the BASIC line and the routine, background 0.
extern const std::array<std::uint8_t, kColourViewerCodeBytes> kColourViewerCode;

// The bytes of the program file for `picture`: frame A with its screen RAM, frame B with its
// own, the colour RAM and the background (both as their low nibble), zero in every gap. The
// picture's layout is not looked at: frame B is always shown shifted, as in True Paint.
std::vector<std::uint8_t> BuildColourProgram(const imaging::ColourPicture& picture);

// Whether `file` begins as a colour program file we write: each of its bytes, up to the 134 of
// kColourViewerCode, equals the code's but for the background operand (offset 22), whatever it
// holds. A file cut short within the code begins so too.
bool IsColourProgram(std::span<const std::uint8_t> file);

// Reads a colour program file into `picture`: layout kScreenPerFrame, each frame's bitmap and
// screen RAM, the colour RAM and the background as their low nibble; the gaps are not looked at.
// Throws ReadError ("colour picture program: ...") for a file that does not begin as
// IsColourProgram says or is not 23,529 bytes; `picture` is then untouched.
void ReadColourProgram(std::span<const std::uint8_t> file, imaging::ColourPicture& picture);

}  // namespace quellmoor::c64
