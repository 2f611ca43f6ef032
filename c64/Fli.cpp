/*
 * Converts an imaging::ColourPicture to and from the two FLI file layouts, one Build and Read pair
 * for each. The static_asserts tie the header's decimal offsets to C64 addresses, so a mistyped
 * offset fails to compile. A builder zeroes the whole array and writes the load address, then lays
 * each block over it; a reader checks the file first and only then fills the picture. The small
 * helpers take a base offset, so both formats share them.
 */
#include "c64/Fli.h"

#include "c64/ColourBitmap.h"
#include "c64/FileCheck.h"
#include "c64/Mci.h"

#include <algorithm>

namespace quellmoor::c64 {

namespace {

// A screen fills 1000 bytes of its 1024, which leaves 24 spare bytes before the next one.
constexpr std::size_t kScreenStride = 1024;
constexpr std::size_t kCells = imaging::kCellCount;

// Each offset is 2 + (C64 address - load address).
constexpr std::size_t FliGraphOffset(std::uint16_t address) {
  return 2 + std::size_t{address} - kFliGraphLoadAddress;
}
static_assert(kFliGraphBackgroundOffset == FliGraphOffset(0x3B00));
static_assert(kFliGraphColourRamOffset == FliGraphOffset(0x3C00));
static_assert(kFliGraphScreensOffset == FliGraphOffset(0x4000));
static_assert(kFliGraphBitmapOffset == FliGraphOffset(0x6000));
static_assert(kFliGraphBytes == kFliGraphBitmapOffset + kFrameBytes);

// For example, $7F4F gives 2 + $3F4F = 2 + 16207 = 16209.
constexpr std::size_t GunpaintOffset(std::uint16_t address) {
  return 2 + std::size_t{address} - kGunpaintLoadAddress;
}
static_assert(kGunpaintBitmapAOffset == GunpaintOffset(0x6000));
static_assert(kGunpaintBackgroundOffset == GunpaintOffset(0x7F4F));
// The first 177 backgrounds end exactly where colour RAM begins: 16209 + 177 = 16386.
static_assert(kGunpaintBackgroundOffset + 177 == kGunpaintColourRamOffset);
static_assert(kGunpaintColourRamOffset == GunpaintOffset(0x8000));
static_assert(kGunpaintScreensBOffset == GunpaintOffset(0x8400));
static_assert(kGunpaintLateBackgroundOffset + 177 == kGunpaintScreensBOffset + kCells);
// The last background, at 18429, must stay below screen B 1, which starts at 18434.
static_assert(GunpaintBackgroundOffset(199) < kGunpaintScreensBOffset + kScreenStride);
static_assert(kGunpaintBitmapBOffset == GunpaintOffset(0xA400));
static_assert(kGunpaintBytes == kGunpaintBitmapBOffset + kFrameBytes + 1);
static_assert(kGunpaintSignatureOffset == kGunpaintScreensAOffset + kCells);

template <std::size_t N>
void Start(std::array<std::uint8_t, N>& file, std::uint16_t loadAddress) {
  // The gaps are never written later, so they are zero only because of this fill; it also means
  // Start has to run before any block is stored.
  file.fill(0);
  // Low byte first, as the C64 expects: $3B00 becomes 00 3B.
  file[0] = loadAddress & 0xFF;
  file[1] = loadAddress >> 8;
}

// A view into the file itself, so what is encoded through it lands in place. The offset must leave
// kFrameBytes bytes behind it; nothing checks that at run time.
template <std::size_t N>
std::span<std::uint8_t, kFrameBytes> Bitmap(std::array<std::uint8_t, N>& file, std::size_t offset) {
  return std::span<std::uint8_t, kFrameBytes>(file.data() + offset, kFrameBytes);
}

// Screen bytes go in unmasked, since both nibbles are colours.
template <std::size_t N>
void PutScreens(const imaging::ColourFrame& frame, std::array<std::uint8_t, N>& file,
                std::size_t offset) {
  for (std::size_t k = 0; k < 8; ++k)
    std::copy(frame.screens[k].begin(), frame.screens[k].end(),
              file.begin() + static_cast<std::ptrdiff_t>(offset + k * kScreenStride));
}

// Keeps the low nibble only, so $1E is stored as $0E.
template <std::size_t N>
void PutNibbles(const std::array<std::uint8_t, kCells>& cells, std::array<std::uint8_t, N>& file,
                std::size_t offset) {
  std::transform(cells.begin(), cells.end(), file.begin() + static_cast<std::ptrdiff_t>(offset),
                 [](std::uint8_t colour) { return static_cast<std::uint8_t>(colour & 15); });
}

void ReadScreens(std::span<const std::uint8_t> file, std::size_t offset,
                 imaging::ColourFrame& frame) {
  for (std::size_t k = 0; k < 8; ++k)
    detail::ReadCells(file, offset + k * kScreenStride, frame.screens[k]);
}

// What the FLI layouts leave alone: one background, no per-cell screen.
void ClearUnused(imaging::ColourPicture& picture) {
  // Overwrites whatever a reused picture still held in these fields.
  picture.background = 0;
  picture.a.screen.fill(0);
  picture.b.screen.fill(0);
}

}  // namespace

void BuildFliGraph(const imaging::ColourPicture& picture, FliGraphFile& file) {
  Start(file, kFliGraphLoadAddress);
  for (int y = 0; y < imaging::kFrameHeight; ++y)
    file[kFliGraphBackgroundOffset + static_cast<std::size_t>(y)] =
        picture.lineBackground[static_cast<std::size_t>(y)] & 15;
  PutNibbles(picture.colourRam, file, kFliGraphColourRamOffset);
  PutScreens(picture.a, file, kFliGraphScreensOffset);
  EncodeColourFrame(picture.a, Bitmap(file, kFliGraphBitmapOffset));
}

void ReadFliGraph(std::span<const std::uint8_t> file, imaging::ColourPicture& picture) {
  // Comes before the first write to the picture, and the exact size it demands keeps every fixed
  // offset below within the file.
  detail::CheckLayout(file, kFliGraphLoadAddress, kFliGraphBytes, "FLI Graph picture");
  picture.layout = kFliGraphLayout;
  for (std::size_t y = 0; y < imaging::kFrameHeight; ++y)
    picture.lineBackground[y] = file[kFliGraphBackgroundOffset + y] & 15;
  detail::ReadNibbles(file, kFliGraphColourRamOffset, picture.colourRam);
  ReadScreens(file, kFliGraphScreensOffset, picture.a);
  DecodeColourFrame(file.subspan(kFliGraphBitmapOffset).first<kFrameBytes>(), picture.a);
  ClearUnused(picture);
  // Copied last, when frame A is complete, so the two frames agree in every field.
  picture.b = picture.a;
}

void BuildGunpaint(const imaging::ColourPicture& picture, GunpaintFile& file) {
  Start(file, kGunpaintLoadAddress);
  PutScreens(picture.a, file, kGunpaintScreensAOffset);
  // Goes into the spare bytes after screen A 0: 16 characters at 1002-1017, clear of screen 1 at
  // 1026.
  std::copy(kGunpaintSignature.begin(), kGunpaintSignature.end(),
            file.begin() + kGunpaintSignatureOffset);
  EncodeColourFrame(picture.a, Bitmap(file, kGunpaintBitmapAOffset));
  PutNibbles(picture.colourRam, file, kGunpaintColourRamOffset);
  PutScreens(picture.b, file, kGunpaintScreensBOffset);
  // Screen B 0's last bytes hold the late lines' backgrounds; written after the screens.
  for (int y = 0; y <= kGunpaintSharedBackgroundLine; ++y)
    file[GunpaintBackgroundOffset(y)] = picture.lineBackground[static_cast<std::size_t>(y)] & 15;
  // Ends at 33601; the file's last byte keeps the zero from Start.
  EncodeColourFrame(picture.b, Bitmap(file, kGunpaintBitmapBOffset));
}

void ReadGunpaint(std::span<const std::uint8_t> file, imaging::ColourPicture& picture) {
  detail::CheckLayout(file, kGunpaintLoadAddress, kGunpaintBytes, "Gunpaint picture");
  picture.layout = kGunpaintLayout;
  ReadScreens(file, kGunpaintScreensAOffset, picture.a);
  DecodeColourFrame(file.subspan(kGunpaintBitmapAOffset).first<kFrameBytes>(), picture.a);
  for (int y = 0; y < imaging::kFrameHeight; ++y)
    picture.lineBackground[static_cast<std::size_t>(y)] = file[GunpaintBackgroundOffset(y)] & 15;
  detail::ReadNibbles(file, kGunpaintColourRamOffset, picture.colourRam);
  ReadScreens(file, kGunpaintScreensBOffset, picture.b);
  DecodeColourFrame(file.subspan(kGunpaintBitmapBOffset).first<kFrameBytes>(), picture.b);
  ClearUnused(picture);
}

}  // namespace quellmoor::c64
