#include "c64/ColourProgram.h"

#include "c64/ColourBitmap.h"
#include "c64/FileCheck.h"
#include "c64/Mci.h"

#include <algorithm>
#include <span>

namespace quellmoor::c64 {

namespace {

// Each offset is 2 + (C64 address - load address).
constexpr std::size_t FileOffset(std::uint16_t address) {
  return 2 + std::size_t{address} - kColourProgramLoadAddress;
}
static_assert(kColourProgramBackgroundOffset == FileOffset(0x0815));
static_assert(kColourViewerCodeBytes == FileOffset(0x0885));
static_assert(kColourProgramScreenAOffset == FileOffset(0x0C00));
static_assert(kColourProgramColourRamOffset == FileOffset(0x1000));
static_assert(kColourProgramBitmapAOffset == FileOffset(0x2000));
static_assert(kColourProgramBitmapBOffset == FileOffset(0x4000));
static_assert(kColourProgramScreenBOffset == FileOffset(0x6000));
static_assert(kColourProgramBytes == kColourProgramScreenBOffset + imaging::kCellCount);

}  // namespace

// Offsets 2-11 are the BASIC line and its jump, as in the grey viewer (Viewer.h): the link and
// line number run as ANC #$08 / BCC +6, and the routine's first bytes (A2 00) end the program for
// BASIC, since a link whose high byte is zero ends it.
//
//   $0801  0B 08 90 06     link $080B, line 1680 / ANC #$08: BCC $080B
//   $0805  9E 32 30 34 39  SYS2049
//   $080A  00              end of line
//   $080B  A2 00           LDX #$00
//   $080D  78              SEI
//   $080E  8E 20 D0        STX $D020       border black
//   $0811  8E 11 D0        STX $D011       screen blanked while the colour RAM is written
//   $0814  A9 00           LDA #background (file offset 22)
//   $0816  8D 21 D0        STA $D021
//   $0819  BD 00 10        LDA $1000,X     colour RAM: $1000-$13E7 -> $D800-$DBE7
//   $081C  9D 00 D8        STA $D800,X
//   $081F  BD 00 11        LDA $1100,X
//   $0822  9D 00 D9        STA $D900,X
//   $0825  BD 00 12        LDA $1200,X
//   $0828  9D 00 DA        STA $DA00,X
//   $082B  BD E8 12        LDA $12E8,X     the last page overlaps the third: the same bytes
//   $082E  9D E8 DA        STA $DAE8,X
//   $0831  E8              INX
//   $0832  D0 E5           BNE $0819
//   $0834  A9 98 8D 16 D0  $D016 = $98     frame A: multicolor, 40 columns, scroll 0
//   $0839  A9 38 8D 18 D0  $D018 = $38     screen $0C00, bitmap $2000
//   $083E  A9 03 8D 00 DD  $DD00 = $03     bank 0
//   $0843  A9 3B 8D 11 D0  $D011 = $3B     bitmap mode, screen on
//   $0848  A9 FC           LDA #$FC        forever: wait for line 252 ..
//   $084A  CD 12 D0        CMP $D012
//   $084D  D0 FB           BNE $084A
//   $084F  A9 FE           LDA #$FE        .. then for line 254
//   $0851  CD 12 D0        CMP $D012
//   $0854  D0 FB           BNE $0851
//   $0856  A9 99 8D 16 D0  $D016 = $99     frame B: scroll 1
//   $085B  A9 80 8D 18 D0  $D018 = $80     screen $6000, bitmap $4000
//   $0860  A9 02 8D 00 DD  $DD00 = $02     bank 1
//   $0865  A9 FC           LDA #$FC        wait for line 252 ..
//   $0867  CD 12 D0        CMP $D012
//   $086A  D0 FB           BNE $0867
//   $086C  A9 FE           LDA #$FE        .. then for line 254
//   $086E  CD 12 D0        CMP $D012
//   $0871  D0 FB           BNE $086E
//   $0873  A9 98 8D 16 D0  $D016 = $98     frame A
//   $0878  A9 38 8D 18 D0  $D018 = $38
//   $087D  A9 03 8D 00 DD  $DD00 = $03
//   $0882  4C 48 08        JMP $0848
// clang-format off
const std::array<std::uint8_t, kColourViewerCodeBytes> kColourViewerCode = {
    0x01, 0x08, 0x0B, 0x08, 0x90, 0x06, 0x9E, 0x32, 0x30, 0x34, 0x39, 0x00, 0xA2, 0x00, 0x78, 0x8E,
    0x20, 0xD0, 0x8E, 0x11, 0xD0, 0xA9, 0x00, 0x8D, 0x21, 0xD0, 0xBD, 0x00, 0x10, 0x9D, 0x00, 0xD8,
    0xBD, 0x00, 0x11, 0x9D, 0x00, 0xD9, 0xBD, 0x00, 0x12, 0x9D, 0x00, 0xDA, 0xBD, 0xE8, 0x12, 0x9D,
    0xE8, 0xDA, 0xE8, 0xD0, 0xE5, 0xA9, 0x98, 0x8D, 0x16, 0xD0, 0xA9, 0x38, 0x8D, 0x18, 0xD0, 0xA9,
    0x03, 0x8D, 0x00, 0xDD, 0xA9, 0x3B, 0x8D, 0x11, 0xD0, 0xA9, 0xFC, 0xCD, 0x12, 0xD0, 0xD0, 0xFB,
    0xA9, 0xFE, 0xCD, 0x12, 0xD0, 0xD0, 0xFB, 0xA9, 0x99, 0x8D, 0x16, 0xD0, 0xA9, 0x80, 0x8D, 0x18,
    0xD0, 0xA9, 0x02, 0x8D, 0x00, 0xDD, 0xA9, 0xFC, 0xCD, 0x12, 0xD0, 0xD0, 0xFB, 0xA9, 0xFE, 0xCD,
    0x12, 0xD0, 0xD0, 0xFB, 0xA9, 0x98, 0x8D, 0x16, 0xD0, 0xA9, 0x38, 0x8D, 0x18, 0xD0, 0xA9, 0x03,
    0x8D, 0x00, 0xDD, 0x4C, 0x48, 0x08,
};
// clang-format on

std::vector<std::uint8_t> BuildColourProgram(const imaging::ColourPicture& picture) {
  std::vector<std::uint8_t> file(kColourProgramBytes, 0);
  std::copy(kColourViewerCode.begin(), kColourViewerCode.end(), file.begin());
  file[kColourProgramBackgroundOffset] = picture.background & 15;
  std::copy(picture.a.screen.begin(), picture.a.screen.end(),
            file.begin() + kColourProgramScreenAOffset);
  std::transform(picture.colourRam.begin(), picture.colourRam.end(),
                 file.begin() + kColourProgramColourRamOffset,
                 [](std::uint8_t colour) { return static_cast<std::uint8_t>(colour & 15); });
  const auto bitmap = [&file](std::size_t offset) {
    return std::span<std::uint8_t, kFrameBytes>(file.data() + offset, kFrameBytes);
  };
  EncodeColourFrame(picture.a, bitmap(kColourProgramBitmapAOffset));
  EncodeColourFrame(picture.b, bitmap(kColourProgramBitmapBOffset));
  std::copy(picture.b.screen.begin(), picture.b.screen.end(),
            file.begin() + kColourProgramScreenBOffset);
  return file;
}

bool IsColourProgram(std::span<const std::uint8_t> file) {
  const std::size_t length = std::min(file.size(), kColourViewerCodeBytes);
  for (std::size_t i = 0; i < length; ++i)
    if (i != kColourProgramBackgroundOffset && file[i] != kColourViewerCode[i]) return false;
  return true;
}

void ReadColourProgram(std::span<const std::uint8_t> file, imaging::ColourPicture& picture) {
  constexpr std::string_view kFormat = "colour picture program";
  if (!IsColourProgram(file)) detail::Refuse(kFormat, "not our viewer");
  if (file.size() != kColourProgramBytes)
    detail::Refuse(kFormat, detail::ByteCount(file.size()) + ", where it has " +
                                std::to_string(kColourProgramBytes));
  picture.layout = kColourProgramLayout;
  picture.background = file[kColourProgramBackgroundOffset] & 15;
  detail::ReadCells(file, kColourProgramScreenAOffset, picture.a.screen);
  detail::ReadNibbles(file, kColourProgramColourRamOffset, picture.colourRam);
  DecodeColourFrame(file.subspan(kColourProgramBitmapAOffset).first<kFrameBytes>(), picture.a);
  DecodeColourFrame(file.subspan(kColourProgramBitmapBOffset).first<kFrameBytes>(), picture.b);
  detail::ReadCells(file, kColourProgramScreenBOffset, picture.b.screen);
}

}  // namespace quellmoor::c64
