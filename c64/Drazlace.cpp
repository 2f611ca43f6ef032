/*
 * Converts pictures to and from the Drazlace layout, plain and run-length packed. Both builders
 * start from StartFile, which clears the whole array, and then write each block at a fixed offset
 * that the assertions tie to its C64 address. PackDrazlace works on such a finished file, and
 * UnpackDrazlace rebuilds the same plain layout. ReadDrazlace knows nothing of packing, so packed
 * bytes have to go through UnpackDrazlace first. The functions keep no state between calls.
 */
#include "c64/Drazlace.h"

#include "c64/ColourBitmap.h"
#include "c64/FileCheck.h"

#include <algorithm>

namespace quellmoor::c64 {

namespace {

// Each offset is 2 + (C64 address - load address).
constexpr std::size_t FileOffset(std::uint16_t address) {
  // For $5C00 this gives 2 + $400 = 1026. The arithmetic is unsigned, so an address below the load
  // address would not give a usable offset.
  return 2 + std::size_t{address} - kDrazlaceLoadAddress;
}
static_assert(kDrazlaceColourRamOffset == FileOffset(0x5800));
static_assert(kDrazlaceScreenOffset == FileOffset(0x5C00));
static_assert(kDrazlaceBitmapAOffset == FileOffset(0x6000));
static_assert(kDrazlaceBackgroundOffset == FileOffset(0x7F40));
static_assert(kDrazlaceShiftOffset == FileOffset(0x7F42));
static_assert(kDrazlaceBitmapBOffset == FileOffset(0x8000));
static_assert(kDrazlaceBytes == kDrazlaceBitmapBOffset + kFrameBytes);
static_assert(kDrazlaceBitmapAOffset + kFrameBytes == kDrazlaceBackgroundOffset);

constexpr std::size_t kCells = 1000;

// A run shorter than this costs no more written out than as escape, count, value.
constexpr std::size_t kShortestRun = 4;
// The count has to fit the one byte after the escape. PackDrazlace splits longer runs: 1000 equal
// bytes become runs of 255, 255, 255 and 235, twelve bytes in all.
constexpr std::size_t kLongestRun = 255;

// Zero everywhere but the load address and the shift flag, which every picture has alike.
void StartFile(DrazlaceFile& file) {
  file.fill(0);
  file[0] = kDrazlaceLoadAddress & 0xFF;
  file[1] = kDrazlaceLoadAddress >> 8;
  file[kDrazlaceShiftOffset] = 1;
}

// The span points into the file itself, so what the encoder writes through it lands in place. The
// offset must leave kFrameBytes bytes before the end of the array.
std::span<std::uint8_t, kFrameBytes> Bitmap(DrazlaceFile& file, std::size_t offset) {
  return std::span<std::uint8_t, kFrameBytes>(file.data() + offset, kFrameBytes);
}

}  // namespace

void BuildDrazlace(const MciImage& mci, const imaging::LevelColours& levels, DrazlaceFile& file) {
  StartFile(file);
  // Levels 1 and 2 share one byte for every cell: colours 11 and 12 give $BC.
  const auto screen = static_cast<std::uint8_t>((levels[1] & 15) << 4 | (levels[2] & 15));
  std::fill_n(file.begin() + kDrazlaceColourRamOffset, kCells, levels[3] & 15);
  std::fill_n(file.begin() + kDrazlaceScreenOffset, kCells, screen);
  std::copy_n(mci.begin() + kFrameAOffset, kFrameBytes, file.begin() + kDrazlaceBitmapAOffset);
  file[kDrazlaceBackgroundOffset] = levels[0] & 15;
  std::copy_n(mci.begin() + kFrameBOffset, kFrameBytes, file.begin() + kDrazlaceBitmapBOffset);
}

void BuildDrazlace(const imaging::ColourPicture& picture, DrazlaceFile& file) {
  StartFile(file);
  // This replaces the 1 that StartFile has set, so it must come after that call.
  file[kDrazlaceShiftOffset] = picture.shiftB ? 1 : 0;
  std::transform(picture.colourRam.begin(), picture.colourRam.end(),
                 file.begin() + kDrazlaceColourRamOffset,
                 [](std::uint8_t colour) { return static_cast<std::uint8_t>(colour & 15); });
  // Unlike the colour RAM, these bytes are copied whole, since both nibbles hold a colour.
  std::copy(picture.a.screen.begin(), picture.a.screen.end(), file.begin() + kDrazlaceScreenOffset);
  EncodeColourFrame(picture.a, Bitmap(file, kDrazlaceBitmapAOffset));
  file[kDrazlaceBackgroundOffset] = picture.background & 15;
  EncodeColourFrame(picture.b, Bitmap(file, kDrazlaceBitmapBOffset));
}

std::vector<std::uint8_t> PackDrazlace(const DrazlaceFile& file) {
  std::array<std::size_t, 256> uses{};
  // Counting starts at 2 because the load address is written outside the packed stream.
  for (std::size_t i = 2; i < file.size(); ++i) ++uses[file[i]];
  // On a tie the lowest byte value wins, so the same picture always packs to the same bytes.
  const auto escape =
      static_cast<std::uint8_t>(std::min_element(uses.begin(), uses.end()) - uses.begin());

  std::vector<std::uint8_t> packed;
  packed.reserve(file.size());
  packed.push_back(file[0]);
  packed.push_back(file[1]);
  for (const char letter : kDrazlaceSignature) packed.push_back(static_cast<std::uint8_t>(letter));
  packed.push_back(escape);
  for (std::size_t i = 2; i < file.size();) {
    const std::uint8_t value = file[i];
    std::size_t run = 1;
    while (i + run < file.size() && run < kLongestRun && file[i + run] == value) ++run;
    // An escape value takes this branch even as a run of one. The literal branch therefore never
    // emits it, and the unpacker can treat each escape it meets as the start of a run.
    if (run >= kShortestRun || value == escape) {
      packed.insert(packed.end(), {escape, static_cast<std::uint8_t>(run), value});
    } else {
      packed.insert(packed.end(), run, value);
    }
    i += run;
  }
  return packed;
}

bool IsPackedDrazlace(std::span<const std::uint8_t> file) {
  const std::size_t header = 2 + kDrazlaceSignature.size();
  // The size test must come first, as the comparison reads 13 bytes from offset 2 on.
  return file.size() >= header && detail::LoadAddressOf(file) == kDrazlaceLoadAddress &&
         std::equal(kDrazlaceSignature.begin(), kDrazlaceSignature.end(), file.begin() + 2);
}

std::vector<std::uint8_t> UnpackDrazlace(std::span<const std::uint8_t> file) {
  constexpr std::string_view kFormat = "packed Drazlace picture";
  if (!IsPackedDrazlace(file)) detail::Refuse(kFormat, "no DRAZLACE! 1.0 header");
  const std::size_t escapeAt = 2 + kDrazlaceSignature.size();
  // A file of exactly 15 bytes passes the header test, yet has nothing at offset 15.
  if (file.size() <= escapeAt) detail::Refuse(kFormat, "ends before its escape byte");
  const std::uint8_t escape = file[escapeAt];
  std::vector<std::uint8_t> plain(kDrazlaceBytes);
  plain[0] = file[0];
  plain[1] = file[1];
  std::size_t out = 2;
  std::size_t in = escapeAt + 1;
  while (out < kDrazlaceBytes) {
    // Testing for equality is enough: a literal advances by one byte after this test, a run by
    // three after the length test below, so the read position never passes the end.
    if (in == file.size())
      detail::Refuse(kFormat, "ends after " + std::to_string(out - 2) + " of the picture's " +
                                  std::to_string(kDrazlaceBytes - 2) + " bytes");
    if (file[in] != escape) {
      plain[out++] = file[in++];
      continue;
    }
    if (file.size() - in < 3)
      detail::Refuse(kFormat, "the run at byte " + std::to_string(in) + " is cut short");
    const std::size_t count = file[in + 1];
    if (count == 0) detail::Refuse(kFormat, "a run of zero bytes at byte " + std::to_string(in));
    // The loop condition keeps the subtraction from wrapping. With out at 18,240 two bytes are
    // left, so a count of 3 is refused before anything is written.
    if (count > kDrazlaceBytes - out)
      detail::Refuse(kFormat, "the run at byte " + std::to_string(in) +
                                  " unpacks past the picture's " +
                                  std::to_string(kDrazlaceBytes - 2) + " bytes");
    std::fill_n(plain.begin() + static_cast<std::ptrdiff_t>(out), count, file[in + 2]);
    out += count;
    in += 3;
  }
  if (in != file.size())
    detail::Refuse(kFormat, detail::ByteCount(file.size() - in) + " after the picture's end");
  return plain;
}

void ReadDrazlace(std::span<const std::uint8_t> file, imaging::ColourPicture& picture) {
  constexpr std::string_view kFormat = "Drazlace picture";
  // This goes first because it fixes the size, which keeps every offset used below within the
  // file.
  detail::CheckLayout(file, kDrazlaceLoadAddress, kDrazlaceBytes, kFormat);
  if (file[kDrazlaceShiftOffset] > 1)
    detail::Refuse(kFormat, "shift flag $" + detail::Hex4(file[kDrazlaceShiftOffset]).substr(3) +
                                " at $7F42, where it is 1 (bitmap 2 shifted) or 0 (not)");
  picture.layout = kDrazlaceLayout;
  picture.shiftB = file[kDrazlaceShiftOffset] == 1;
  detail::ReadNibbles(file, kDrazlaceColourRamOffset, picture.colourRam);
  detail::ReadCells(file, kDrazlaceScreenOffset, picture.a.screen);
  picture.b.screen = picture.a.screen;
  DecodeColourFrame(file.subspan(kDrazlaceBitmapAOffset).first<kFrameBytes>(), picture.a);
  DecodeColourFrame(file.subspan(kDrazlaceBitmapBOffset).first<kFrameBytes>(), picture.b);
  picture.background = file[kDrazlaceBackgroundOffset] & 15;
}

}  // namespace quellmoor::c64
