#pragma once
// The FLI and IFLI program files: self-running C64 programs that show an FLI picture (one frame)
// or an IFLI picture (two FLI frames by turns, frame B one screen pixel to the right) with every
// raster line's own screen colours and background, exactly as the FLI Graph or Gunpaint file of
// the same picture holds them, on PAL and NTSC machines. They start as our other programs do
// (LOAD"NAME",8,1 or LOAD"NAME",8, then RUN; the BASIC line is "1680 SYS2049").
//
// file offset k (k >= 2) loads to $07FF + k:
//
//   file offset    length  C64 address      content
//   0                   2  (not loaded)     01 08: load address $0801
//   2                 563  $0801-$0A33      BASIC line and routine (kFliViewerCode, listed in
//                                           FliProgram.cpp); IFLI: three bytes apart (below)
//   1025             1000  $0C00-$0FE7      colour RAM (low nibble), copied to $D800
//   2049              200  $1000-$10C7      the background of each line y at 2049 + y
//   6145             8000  $2000-$3F3F      IFLI: frame B's bitmap, copied to $E000
//   14145              63  $3F40-$3F7E      IFLI: $FF, the band's sprite, copied to $FF40
//   14337 + 1024 k   1000  $4000 + $400 k   frame A's screen k (k = 0-7), for the lines y % 8 = k;
//                                           its bytes 1016-1023 $FD, the sprite pointers
//   22529            8000  $6000-$7F3F      frame A's bitmap (see ColourBitmap.h)
//   30529              63  $7F40-$7F7E      $FF: the band's sprite (block $FD)
//   30721 + 1024 k   1024  $8000 + $400 k   IFLI: frame B's screen k, copied to $C000 + $400 k
//
// Every other byte is zero. The FLI program ends at $7FFF (30,721 bytes, 121 blocks), the IFLI
// one at $9FFF (38,913 bytes, 153 blocks). In frame B the last pixel of the third cell column is
// written as bit pair 00: shifted one pixel right it lands on screen column 24, where the FLI bug
// shows the line's background (as the decoders draw it).
//
// How it shows the picture. Frame A lies in VIC bank 1 ($4000), frame B in bank 3 ($C000), each
// with its eight screens at bank + $400 k and its bitmap at bank + $2000, so $D018 is $08 + $10 k
// for both. Picture line y is raster line 48 + y: the top border is never closed (RSEL 0 over
// lines 248-250 keeps the lower border from closing it), so lines 48-50 show, and line 247 is
// the last on which a bad line can be forced. Line 48 is a plain bad line; for every later line
// a block of code written at $1100 stores $D018 (the line's screen), $D021 (its background) and
// $D011 (y-scroll y % 8, which makes the line bad at cycle 14, too late for the VIC-II to reset
// its row counter). The bad line halts the CPU from cycle 15 to 54; the block fills the cycles
// left, so every line's $D011 write lands on cycle 14 again. Five black sprites, expanded in Y,
// cover screen columns 0-23 (the FLI bug's: no colours are read there) over the 200 lines, one
// on each line, each taking its DMA cycles from the block alike; on NTSC (65 cycles a line) the
// block has a NOP more. Below the picture the VIC-II is shown bank 0, whose bytes it reads there
// are zero, and a black background. Each frame the routine finds the raster's exact cycle anew
// (line 30 onwards) and enters line 48 at a fixed cycle. IFLI switches bank and x-scroll each
// frame.

#include "imaging/ColourPicture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quellmoor::c64 {

inline constexpr std::uint16_t kFliProgramLoadAddress = 0x0801;
inline constexpr std::size_t kFliProgramBytes = 30721;
inline constexpr std::size_t kIfliProgramBytes = 38913;
inline constexpr imaging::ColourLayout kFliProgramLayout = imaging::ColourLayout::kFli;
inline constexpr imaging::ColourLayout kIfliProgramLayout = imaging::ColourLayout::kIfli;
inline constexpr std::size_t kFliViewerCodeBytes = 565;  // the load address and the routine
// The code bytes that tell the IFLI program from the FLI one: FLI 0, IFLI the value named.
inline constexpr std::size_t kFliProgramCopyFlagOffset = 81;     // 1: frame B is copied to bank 3
inline constexpr std::size_t kFliProgramBankFlipOffset = 363;    // 2: $DD00 flips bank 1 / 3
inline constexpr std::size_t kFliProgramScrollFlipOffset = 369;  // 1: $D016 flips scroll 0 / 1
inline constexpr std::size_t kFliProgramColourRamOffset = 1025;
inline constexpr std::size_t kFliProgramBackgroundOffset = 2049;
inline constexpr std::size_t kFliProgramBitmapBOffset = 6145;
inline constexpr std::size_t kFliProgramSpriteBOffset = 14145;
inline constexpr std::size_t kFliProgramScreensAOffset = 14337;  // + 1024 k
inline constexpr std::size_t kFliProgramBitmapAOffset = 22529;
inline constexpr std::size_t kFliProgramSpriteAOffset = 30529;
inline constexpr std::size_t kFliProgramScreensBOffset = 30721;  // + 1024 k

// File offsets 0-564 of the FLI program: the load address, the BASIC line and the routine.
extern const std::array<std::uint8_t, kFliViewerCodeBytes> kFliViewerCode;

// The FLI program of frame A of `picture` (an FLI picture; its layout is not looked at), and
// the IFLI program of both its frames, as the table above lays them out.
std::vector<std::uint8_t> BuildFliProgram(const imaging::ColourPicture& picture);
std::vector<std::uint8_t> BuildIfliProgram(const imaging::ColourPicture& picture);

// Whether `file` begins as an FLI or IFLI program we write: each of its bytes, up to the 565 of
// kFliViewerCode, that of either program's code. A file cut short within the code begins so too.
bool IsFliProgram(std::span<const std::uint8_t> file);

// Reads an FLI or IFLI program into `picture`: layout kFli (frame B a copy of frame A) or kIfli,
// the screens, bitmaps, colour RAM and backgrounds (as their low nibble), `background` and the
// `screen`s zero. Throws ReadError ("FLI picture program: ..." or "IFLI picture program: ...")
// for a file that does not begin as IsFliProgram says or is not of its program's size.
void ReadFliProgram(std::span<const std::uint8_t> file, imaging::ColourPicture& picture);

}  // namespace quellmoor::c64
