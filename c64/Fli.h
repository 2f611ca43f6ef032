#pragma once
// The FLI picture files: FLI Graph 2.2's `.bml` (one FLI frame) and Gunpaint's `.gun` (two FLI
// frames, IFLI), each holding an imaging::ColourPicture of the FLI layouts: per raster line y the
// screen colours of `screens[y % 8]` and the background `lineBackground[y]`, one colour RAM.
//
// FLI Graph 2.2, 17,474 bytes, file offset k (k >= 2) loads to $3AFE + k:
//
//   file offset  length  C64 address    content
//   0                 2  (not loaded)   00 3B: load address $3B00
//   2               200  $3B00-$3BC7    the background of raster line y at 2 + y ($D021)
//   202              56  $3BC8-$3BFF    zero
//   258            1024  $3C00-$3FFF    colour RAM: the colour of bit pair 11 (low nibble); the
//                                       last 24 bytes zero
//   1282 + 1024 k  1024  $4000 + $400 k screen k (k = 0-7), serving the lines with y % 8 = k: bit
//                                       pair 01 high nibble, 10 low nibble; the last 24 bytes zero
//   9474           8000  $6000-$7F3F    bitmap (see ColourBitmap.h)
//
// Gunpaint, 33,603 bytes, file offset k (k >= 2) loads to $3FFE + k:
//
//   file offset  length  C64 address    content
//   0                 2  (not loaded)   00 40: load address $4000
//   2 + 1024 k     1024  $4000 + $400 k frame A's screen k (k = 0-7); the last 24 bytes zero but
//                                       1002-1017, in screen 0, the signature "GUNPAINT (JZ)   "
//   8194           8000  $6000-$7F3F    frame A's bitmap
//   8194 + 8000      15  $7F40-$7F4E    zero
//   16209           177  $7F4F-$7FFF    the background of line y at 16209 + y, y = 0-176
//   16386          1000  $8000-$83E7    colour RAM, both frames'
//   17386            24  $83E8-$83FF    zero
//   17410 + 1024 k 1024  $8400 + $400 k frame B's screen k; in screen 0's last 24 bytes, at
//                                       18233 + y, the background of line y = 177-196, which
//                                       lines 197-199 share with line 196 (one byte, 18429)
//   25602          8000  $A400-$C33F    frame B's bitmap, shown one screen pixel to the right
//   33602             1  $C340          zero
//
// The signature is written as the paint program writes it; files without it are read too. The
// gaps are not looked at.
//
// The leftmost three character columns are the FLI bug's: the VIC-II reads no colours for them,
// and independent decoders show screen columns 24-319 only. Both files still hold those cells as
// the picture gives them.

#include "imaging/ColourPicture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quellmoor::c64 {

inline constexpr std::uint16_t kFliGraphLoadAddress = 0x3B00;
inline constexpr std::size_t kFliGraphBytes = 17474;
inline constexpr imaging::ColourLayout kFliGraphLayout = imaging::ColourLayout::kFli;
inline constexpr std::size_t kFliGraphBackgroundOffset = 2;
inline constexpr std::size_t kFliGraphColourRamOffset = 258;
inline constexpr std::size_t kFliGraphScreensOffset = 1282;  // + 1024 k
inline constexpr std::size_t kFliGraphBitmapOffset = 9474;

inline constexpr std::uint16_t kGunpaintLoadAddress = 0x4000;
inline constexpr std::size_t kGunpaintBytes = 33603;
inline constexpr imaging::ColourLayout kGunpaintLayout = imaging::ColourLayout::kIfli;
inline constexpr std::size_t kGunpaintScreensAOffset = 2;  // + 1024 k
inline constexpr std::size_t kGunpaintBitmapAOffset = 8194;
inline constexpr std::size_t kGunpaintBackgroundOffset = 16209;  // + y, y < 177
inline constexpr std::size_t kGunpaintColourRamOffset = 16386;
inline constexpr std::size_t kGunpaintScreensBOffset = 17410;        // + 1024 k
inline constexpr std::size_t kGunpaintLateBackgroundOffset = 18233;  // + y, 177 <= y <= 196
inline constexpr std::size_t kGunpaintBitmapBOffset = 25602;
inline constexpr std::size_t kGunpaintSignatureOffset = 1002;
inline constexpr std::string_view kGunpaintSignature = "GUNPAINT (JZ)   ";
// Lines kGunpaintSharedBackgroundLine-199 have one background in a Gunpaint file: a picture whose
// lines 197-199 have another than line 196's comes back with line 196's.
inline constexpr int kGunpaintSharedBackgroundLine = 196;

using FliGraphFile = std::array<std::uint8_t, kFliGraphBytes>;
using GunpaintFile = std::array<std::uint8_t, kGunpaintBytes>;

// The file offset of line y's background in a Gunpaint file (0-199).
constexpr std::size_t GunpaintBackgroundOffset(int y) {
  return y < 177 ? kGunpaintBackgroundOffset + static_cast<std::size_t>(y)
                 : kGunpaintLateBackgroundOffset +
                       static_cast<std::size_t>(
                           y < kGunpaintSharedBackgroundLine ? y : kGunpaintSharedBackgroundLine);
}

// Fills every byte of `file` from frame A of `picture`: its bitmap and eight screens, the colour
// RAM and the lines' backgrounds (both as their low nibble), zero in every gap. The picture's
// layout, its `background` and frame B are not looked at.
void BuildFliGraph(const imaging::ColourPicture& picture, FliGraphFile& file);

// Reads an FLI Graph file into `picture`: layout kFli, frame A from the bitmap and the screens,
// frame B a copy of it, the colour RAM and the lines' backgrounds as their low nibble,
// `background` and the `screen`s zero. Throws ReadError ("FLI Graph picture: ...") for a file
// that does not load at $3B00 or is not 17,474 bytes; `picture` is then untouched.
void ReadFliGraph(std::span<const std::uint8_t> file, imaging::ColourPicture& picture);

// Fills every byte of `file` from both frames of `picture` as the table above says, with the
// signature; line 196's background stands for lines 196-199.
void BuildGunpaint(const imaging::ColourPicture& picture, GunpaintFile& file);

// Reads a Gunpaint file, with or without the signature, into `picture`: layout kIfli, both
// frames' bitmaps and screens, the colour RAM and the backgrounds as their low nibble (lines
// 197-199 line 196's), `background` and the `screen`s zero. Throws ReadError ("Gunpaint
// picture: ...") for a file that does not load at $4000 or is not 33,603 bytes.
void ReadGunpaint(std::span<const std::uint8_t> file, imaging::ColourPicture& picture);

}  // namespace quellmoor::c64
