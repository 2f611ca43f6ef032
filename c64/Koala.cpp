/*
 * Converts between a ColourPicture and the bytes of a Koala file, using one set of offsets both
 * ways. Writing takes frame A alone; reading checks the file first, then fills frame A and
 * duplicates it as frame B.
 */
#include "c64/Koala.h"

#include "c64/ColourBitmap.h"
#include "c64/FileCheck.h"

#include <algorithm>

namespace quellmoor::c64 {

namespace {

// Each offset is 2 + (C64 address - load address).
constexpr std::size_t FileOffset(std::uint16_t address) {
  // For example, $7F40 gives 2 + $1F40 = 8002. An address more than two below the load address
  // would wrap to a huge offset.
  return 2 + std::size_t{address} - kKoalaLoadAddress;
}
static_assert(kKoalaBitmapOffset == FileOffset(0x6000));
static_assert(kKoalaScreenOffset == FileOffset(0x7F40));
static_assert(kKoalaColourRamOffset == FileOffset(0x8328));
static_assert(kKoalaBackgroundOffset == FileOffset(0x8710));
static_assert(kKoalaBytes == kKoalaBackgroundOffset + 1);

}  // namespace

void BuildKoala(const imaging::ColourPicture& picture, KoalaFile& file) {
  file[0] = kKoalaLoadAddress & 0xFF;
  file[1] = kKoalaLoadAddress >> 8;
  EncodeColourFrame(picture.a, std::span<std::uint8_t, kFrameBytes>(
                                   file.data() + kKoalaBitmapOffset, kFrameBytes));
  // Screen bytes go out whole, since both nibbles carry a colour.
  std::copy(picture.a.screen.begin(), picture.a.screen.end(), file.begin() + kKoalaScreenOffset);
  std::transform(picture.colourRam.begin(), picture.colourRam.end(),
                 file.begin() + kKoalaColourRamOffset,
                 [](std::uint8_t colour) { return static_cast<std::uint8_t>(colour & 15); });
  file[kKoalaBackgroundOffset] = picture.background & 15;
}

void ReadKoala(std::span<const std::uint8_t> file, imaging::ColourPicture& picture) {
  // Throws before the first write to the picture, and guarantees that the fixed offsets below lie
  // inside the file.
  detail::CheckLayout(file, kKoalaLoadAddress, kKoalaBytes, "Koala picture");
  picture.layout = kKoalaLayout;
  DecodeColourFrame(file.subspan(kKoalaBitmapOffset).first<kFrameBytes>(), picture.a);
  detail::ReadCells(file, kKoalaScreenOffset, picture.a.screen);
  detail::ReadNibbles(file, kKoalaColourRamOffset, picture.colourRam);
  picture.background = file[kKoalaBackgroundOffset] & 15;
  // Has to follow both the bitmap and the screen RAM, or frame B would keep stale data.
  picture.b = picture.a;
}

}  // namespace quellmoor::c64
