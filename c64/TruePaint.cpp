/*
 * Converts between a two-frame multicolour picture and the True Paint file image, a load address
 * followed by memory blocks at fixed offsets. Both builders clear the whole file first, then fill
 * in two screens, two bitmaps, one background and one colour RAM; the frames share the last two.
 * The reader checks the layout before it takes the same blocks apart.
 */
#include "c64/TruePaint.h"

#include "c64/ColourBitmap.h"
#include "c64/FileCheck.h"

#include <algorithm>

namespace quellmoor::c64 {

namespace {

// Each offset is 2 + (C64 address - load address).
constexpr std::size_t FileOffset(std::uint16_t address) {
  return 2 + std::size_t{address} - kTruePaintLoadAddress;
}
// Screen 1 fills 1000 bytes from 0x9C00, so it ends at 0x9FE7 and the background byte follows
// directly at 0x9FE8.
static_assert(kTruePaintScreen1Offset == FileOffset(0x9C00));
static_assert(kTruePaintBackgroundOffset == FileOffset(0x9FE8));
static_assert(kTruePaintBitmapAOffset == FileOffset(0xA000));
static_assert(kTruePaintBitmapBOffset == FileOffset(0xC000));
static_assert(kTruePaintScreen2Offset == FileOffset(0xE000));
static_assert(kTruePaintColourRamOffset == FileOffset(0xE400));

constexpr std::size_t kCells = 1000;
// Colour RAM is the last block: the file ends with its final cell, with no padding.
static_assert(kTruePaintBytes == kTruePaintColourRamOffset + kCells);

// Must run before any block is written, since it wipes the file. Clearing also keeps bytes of an
// earlier picture out of the gaps between blocks. The load address goes low byte first.
void StartFile(TruePaintFile& file) {
  file.fill(0);
  file[0] = kTruePaintLoadAddress & 0xFF;
  file[1] = kTruePaintLoadAddress >> 8;
}

std::span<std::uint8_t, kFrameBytes> Bitmap(TruePaintFile& file, std::size_t offset) {
  return std::span<std::uint8_t, kFrameBytes>(file.data() + offset, kFrameBytes);
}

}  // namespace

void BuildTruePaint(const MciImage& mci, const imaging::LevelColours& levels, TruePaintFile& file) {
  StartFile(file);
  // Bit pair 01 takes the high nibble and 10 the low one: levels 11 and 12 give 0xBC.
  const auto screen = static_cast<std::uint8_t>((levels[1] & 15) << 4 | (levels[2] & 15));
  std::fill_n(file.begin() + kTruePaintScreen1Offset, kCells, screen);
  file[kTruePaintBackgroundOffset] = levels[0] & 15;
  std::copy_n(mci.begin() + kFrameAOffset, kFrameBytes, file.begin() + kTruePaintBitmapAOffset);
  std::copy_n(mci.begin() + kFrameBOffset, kFrameBytes, file.begin() + kTruePaintBitmapBOffset);
  // Same byte as screen 1, so a bit pair means the same colour in both frames.
  std::fill_n(file.begin() + kTruePaintScreen2Offset, kCells, screen);
  std::fill_n(file.begin() + kTruePaintColourRamOffset, kCells, levels[3] & 15);
}

void BuildTruePaint(const imaging::ColourPicture& picture, TruePaintFile& file) {
  StartFile(file);
  std::copy(picture.a.screen.begin(), picture.a.screen.end(),
            file.begin() + kTruePaintScreen1Offset);
  file[kTruePaintBackgroundOffset] = picture.background & 15;
  EncodeColourFrame(picture.a, Bitmap(file, kTruePaintBitmapAOffset));
  EncodeColourFrame(picture.b, Bitmap(file, kTruePaintBitmapBOffset));
  std::copy(picture.b.screen.begin(), picture.b.screen.end(),
            file.begin() + kTruePaintScreen2Offset);
  // Colour RAM is four bits wide, so the high nibble is dropped.
  std::transform(picture.colourRam.begin(), picture.colourRam.end(),
                 file.begin() + kTruePaintColourRamOffset,
                 [](std::uint8_t colour) { return static_cast<std::uint8_t>(colour & 15); });
}

void ReadTruePaint(std::span<const std::uint8_t> file, imaging::ColourPicture& picture) {
  // Must stay first: the indexing and subspan calls below do no bounds checks of their own.
  detail::CheckLayout(file, kTruePaintLoadAddress, kTruePaintBytes, "True Paint picture");
  picture.layout = kTruePaintLayout;
  detail::ReadCells(file, kTruePaintScreen1Offset, picture.a.screen);
  picture.background = file[kTruePaintBackgroundOffset] & 15;
  DecodeColourFrame(file.subspan(kTruePaintBitmapAOffset).first<kFrameBytes>(), picture.a);
  DecodeColourFrame(file.subspan(kTruePaintBitmapBOffset).first<kFrameBytes>(), picture.b);
  detail::ReadCells(file, kTruePaintScreen2Offset, picture.b.screen);
  detail::ReadNibbles(file, kTruePaintColourRamOffset, picture.colourRam);
}

}  // namespace quellmoor::c64
