#include "c64/FliProgram.h"

#include "c64/ColourBitmap.h"
#include "c64/FileCheck.h"
#include "c64/Mci.h"

#include <algorithm>

namespace quellmoor::c64 {

namespace {

// Each offset is 2 + (C64 address - load address).
constexpr std::size_t FileOffset(std::uint16_t address) {
  return 2 + std::size_t{address} - kFliProgramLoadAddress;
}
static_assert(kFliViewerCodeBytes == FileOffset(0x0A34));
static_assert(kFliProgramColourRamOffset == FileOffset(0x0C00));
static_assert(kFliProgramBackgroundOffset == FileOffset(0x1000));
static_assert(kFliProgramBitmapBOffset == FileOffset(0x2000));
static_assert(kFliProgramSpriteBOffset == FileOffset(0x3F40));
static_assert(kFliProgramScreensAOffset == FileOffset(0x4000));
static_assert(kFliProgramBitmapAOffset == FileOffset(0x6000));
static_assert(kFliProgramSpriteAOffset == FileOffset(0x7F40));
static_assert(kFliProgramScreensBOffset == FileOffset(0x8000));
static_assert(kFliProgramBytes == FileOffset(0x8000));
static_assert(kIfliProgramBytes == FileOffset(0xA000));

constexpr std::size_t kScreenStride = 1024;
constexpr std::uint8_t kSpriteBlock = 0xFD;  // bank + $3F40
constexpr std::size_t kSpriteBytes = 63;

// The IFLI program's three code bytes, at kFliProgramCopyFlagOffset and after.
constexpr std::array<std::pair<std::size_t, std::uint8_t>, 3> kIfliCode = {
    {{kFliProgramCopyFlagOffset, 1},
     {kFliProgramBankFlipOffset, 2},
     {kFliProgramScrollFlipOffset, 1}}};

void PutFrame(const imaging::ColourFrame& frame, std::vector<std::uint8_t>& file,
              std::size_t screens, std::size_t bitmap, std::size_t sprite) {
  for (std::size_t k = 0; k < 8; ++k) {
    const std::size_t screen = screens + k * kScreenStride;
    std::copy(frame.screens[k].begin(), frame.screens[k].end(),
              file.begin() + static_cast<std::ptrdiff_t>(screen));
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(screen + 1016), 8, kSpriteBlock);
  }
  EncodeColourFrame(frame, std::span<std::uint8_t, kFrameBytes>(file.data() + bitmap, kFrameBytes));
  std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(sprite), kSpriteBytes, 0xFF);
}

std::vector<std::uint8_t> Build(const imaging::ColourPicture& picture, bool ifli) {
  std::vector<std::uint8_t> file(ifli ? kIfliProgramBytes : kFliProgramBytes, 0);
  std::copy(kFliViewerCode.begin(), kFliViewerCode.end(), file.begin());
  if (ifli)
    for (const auto& [offset, value] : kIfliCode) file[offset] = value;
  std::transform(picture.colourRam.begin(), picture.colourRam.end(),
                 file.begin() + kFliProgramColourRamOffset,
                 [](std::uint8_t colour) { return static_cast<std::uint8_t>(colour & 15); });
  for (std::size_t y = 0; y < imaging::kFrameHeight; ++y)
    file[kFliProgramBackgroundOffset + y] = picture.lineBackground[y] & 15;
  PutFrame(picture.a, file, kFliProgramScreensAOffset, kFliProgramBitmapAOffset,
           kFliProgramSpriteAOffset);
  if (ifli) {
    PutFrame(picture.b, file, kFliProgramScreensBOffset, kFliProgramBitmapBOffset,
             kFliProgramSpriteBOffset);
    // Frame B's pixel 11 of each row (bits 1-0 of cell column 2) shows on screen column 24,
    // where the VIC-II has no colours: bit pair 00 shows the background there.
    for (std::size_t row = 0; row < imaging::kCellRows; ++row)
      for (std::size_t line = 0; line < 8; ++line)
        file[kFliProgramBitmapBOffset + row * 320 + 2 * 8 + line] &= 0xFC;
  }
  return file;
}

// Whether `file` begins as the code of the FLI (ifli false) or the IFLI program.
bool BeginsAs(std::span<const std::uint8_t> file, bool ifli) {
  std::array<std::uint8_t, kFliViewerCodeBytes> code = kFliViewerCode;
  if (ifli)
    for (const auto& [offset, value] : kIfliCode) code[offset] = value;
  const std::size_t length = std::min(file.size(), kFliViewerCodeBytes);
  return std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length), code.begin());
}

void ReadScreens(std::span<const std::uint8_t> file, std::size_t offset,
                 imaging::ColourFrame& frame) {
  for (std::size_t k = 0; k < 8; ++k)
    detail::ReadCells(file, offset + k * kScreenStride, frame.screens[k]);
}

}  // namespace

// The routine, hand-assembled; the IFLI program's three bytes apart are marked. Offsets 2-11
// are the BASIC line and its jump, as in our other programs (Viewer.h). Cycles are counted from
// 1 at the raster line's start, where $D012 changes; a bad line holds the CPU from cycle 15 (or
// the first read after 12, for a plain bad line) to 54.
//
// The line code the set-up writes at $1100, for line y (1-199) of the picture:
//
//   A9 ss      LDA #$08 + $10 (y % 8)    its screen
//   8D 18 D0   STA $D018
//   [EA        NOP]                       NTSC only (here, so that each sprite's DMA costs 5)
//   A9 bb      LDA #background of y
//   8D 21 D0   STA $D021
//   A9 dd      LDA #$38 + y % 8          bitmap mode, screen on, 25 rows, y-scroll y % 8
//   8D 11 D0   STA $D011                 on cycle 14: the line turns bad
//
// 18 cycles (20 on NTSC) and the 5 cycles of the line's sprite fill the time from cycle 55 to
// cycle 14, whichever of the five sprites it is.
//
//   $0801  0B 08 90 06 9E 32 30 34 39 00   BASIC line 1680 SYS2049, as in our other programs
//   ; set-up: interrupts off, border, background and screen off
//   $080B  A9 00             LDA #$0
//   $080D  78                SEI
//   $080E  8D 20 D0          STA $D020
//   $0811  8D 21 D0          STA $D021
//   $0814  8D 11 D0          STA $D011          screen off
//   $0817  8D 15 D0          STA $D015
//   ; PAL or NTSC by the last raster line ($37 PAL, $06 NTSC): $02 = 1 on NTSC
//   $081A  AD 12 D0  sys1:   LDA $D012
//   $081D  CD 12 D0  sys2:   CMP $D012
//   $0820  F0 FB             BEQ sys2
//   $0822  30 F6             BMI sys1
//   $0824  C9 20             CMP #$20
//   $0826  B0 06             BCS ispal
//   $0828  A9 01             LDA #$1
//   $082A  85 02             STA $2
//   $082C  D0 04             BNE sysdone
//   $082E  A9 00     ispal:  LDA #$0
//   $0830  85 02             STA $2
//   $0832  A2 00     sysdone: LDX #$0
//   ; colour RAM: $0C00-$0FE7 -> $D800-$DBE7
//   $0834  BD 00 0C  cr:     LDA $C00,X
//   $0837  9D 00 D8          STA $D800,X
//   $083A  BD 00 0D          LDA $D00,X
//   $083D  9D 00 D9          STA $D900,X
//   $0840  BD 00 0E          LDA $E00,X
//   $0843  9D 00 DA          STA $DA00,X
//   $0846  BD E8 0E          LDA $EE8,X
//   $0849  9D E8 DA          STA $DAE8,X
//   $084C  E8                INX
//   $084D  D0 E5             BNE cr
//   ; IFLI (the FLI program: LDA #$00): frame B to bank 3 with I/O and ROMs out
//   $084F  A9 00             LDA #$0             IFLI: A9 01
//   $0851  F0 28             BEQ nocopy
//   $0853  A9 34             LDA #$34
//   $0855  85 01             STA $1
//   $0857  A0 20             LDY #$20
//   $0859  BD 00 80  cp:     LDA $8000,X
//   $085C  9D 00 C0          STA $C000,X
//   $085F  BD 00 20          LDA $2000,X
//   $0862  9D 00 E0          STA $E000,X
//   $0865  E8                INX
//   $0866  D0 F1             BNE cp
//   $0868  EE 5B 08          INC cp+2
//   $086B  EE 5E 08          INC cp+5
//   $086E  EE 61 08          INC cp+8
//   $0871  EE 64 08          INC cp+11
//   $0874  88                DEY
//   $0875  D0 E2             BNE cp
//   $0877  A9 37             LDA #$37
//   $0879  85 01             STA $1
//   ; bank 0's $2000-$20FF and $3F00-$3FFF, shown below the picture: zero
//   $087B  A9 00     nocopy: LDA #$0
//   $087D  9D 00 20  clr:    STA $2000,X
//   $0880  9D 00 3F          STA $3F00,X
//   $0883  E8                INX
//   $0884  D0 F7             BNE clr
//   ; sprites 0, 1, 3, 4, 5: black, in front, expanded in Y, over screen columns 0-23
//   $0886  A9 3B             LDA #$3B
//   $0888  8D 15 D0          STA $D015
//   $088B  8D 17 D0          STA $D017
//   $088E  A9 00             LDA #$0
//   $0890  8D 10 D0          STA $D010
//   $0893  8D 1B D0          STA $D01B
//   $0896  8D 1C D0          STA $D01C
//   $0899  8D 1D D0          STA $D01D
//   $089C  8D 27 D0          STA $D027
//   $089F  8D 28 D0          STA $D028
//   $08A2  8D 2A D0          STA $D02A
//   $08A5  8D 2B D0          STA $D02B
//   $08A8  8D 2C D0          STA $D02C
//   $08AB  A9 18             LDA #$18
//   $08AD  8D 00 D0          STA $D000
//   $08B0  8D 02 D0          STA $D002
//   $08B3  8D 06 D0          STA $D006
//   $08B6  8D 08 D0          STA $D008
//   $08B9  8D 0A D0          STA $D00A
//   $08BC  A9 2F             LDA #$2F
//   $08BE  8D 01 D0          STA $D001
//   $08C1  A9 59             LDA #$59
//   $08C3  8D 03 D0          STA $D003
//   $08C6  A9 83             LDA #$83
//   $08C8  8D 07 D0          STA $D007
//   $08CB  A9 AD             LDA #$AD
//   $08CD  8D 09 D0          STA $D009
//   $08D0  A9 D7             LDA #$D7
//   $08D2  8D 0B D0          STA $D00B
//   ; the line code at $1100, a block for each line y = 1-199 (raster line 48 + y)
//   $08D5  A9 00             LDA #$0
//   $08D7  85 FB             STA $FB
//   $08D9  A9 11             LDA #$11
//   $08DB  85 FC             STA $FC
//   $08DD  A2 01             LDX #$1
//   $08DF  A0 00     gen:    LDY #$0
//   $08E1  A9 A9             LDA #$A9
//   $08E3  91 FB             STA ($FB),Y
//   $08E5  C8                INY
//   $08E6  8A                TXA
//   $08E7  29 07             AND #$7
//   $08E9  0A                ASL
//   $08EA  0A                ASL
//   $08EB  0A                ASL
//   $08EC  0A                ASL
//   $08ED  09 08             ORA #$8
//   $08EF  91 FB             STA ($FB),Y
//   $08F1  C8                INY
//   $08F2  A9 8D             LDA #$8D
//   $08F4  91 FB             STA ($FB),Y
//   $08F6  C8                INY
//   $08F7  A9 18             LDA #$18
//   $08F9  91 FB             STA ($FB),Y
//   $08FB  C8                INY
//   $08FC  A9 D0             LDA #$D0
//   $08FE  91 FB             STA ($FB),Y
//   $0900  C8                INY
//   $0901  A5 02             LDA $2
//   $0903  F0 05             BEQ genp1
//   $0905  A9 EA             LDA #$EA
//   $0907  91 FB             STA ($FB),Y
//   $0909  C8                INY
//   $090A  A9 A9     genp1:  LDA #$A9
//   $090C  91 FB             STA ($FB),Y
//   $090E  C8                INY
//   $090F  BD 00 10          LDA $1000,X
//   $0912  91 FB             STA ($FB),Y
//   $0914  C8                INY
//   $0915  A9 8D             LDA #$8D
//   $0917  91 FB             STA ($FB),Y
//   $0919  C8                INY
//   $091A  A9 21             LDA #$21
//   $091C  91 FB             STA ($FB),Y
//   $091E  C8                INY
//   $091F  A9 D0             LDA #$D0
//   $0921  91 FB             STA ($FB),Y
//   $0923  C8                INY
//   $0924  A9 A9             LDA #$A9
//   $0926  91 FB             STA ($FB),Y
//   $0928  C8                INY
//   $0929  8A                TXA
//   $092A  29 07             AND #$7
//   $092C  09 38             ORA #$38
//   $092E  91 FB             STA ($FB),Y
//   $0930  C8                INY
//   $0931  A9 8D             LDA #$8D
//   $0933  91 FB             STA ($FB),Y
//   $0935  C8                INY
//   $0936  A9 11             LDA #$11
//   $0938  91 FB             STA ($FB),Y
//   $093A  C8                INY
//   $093B  A9 D0             LDA #$D0
//   $093D  91 FB             STA ($FB),Y
//   $093F  C8                INY
//   $0940  98                TYA
//   $0941  18                CLC
//   $0942  65 FB             ADC $FB
//   $0944  85 FB             STA $FB
//   $0946  90 02             BCC gen2
//   $0948  E6 FC             INC $FC
//   $094A  E8        gen2:   INX
//   $094B  E0 C8             CPX #$C8
//   $094D  D0 90             BNE gen
//   ; after line 199: JMP post
//   $094F  A0 00             LDY #$0
//   $0951  A9 4C             LDA #$4C
//   $0953  91 FB             STA ($FB),Y
//   $0955  C8                INY
//   $0956  A9 1D             LDA #post&255
//   $0958  91 FB             STA ($FB),Y
//   $095A  C8                INY
//   $095B  A9 0A             LDA #post>>8
//   $095D  91 FB             STA ($FB),Y
//   ; frame A's bank ($DD00) and x-scroll ($D016)
//   $095F  A9 02             LDA #$2
//   $0961  85 FD             STA $FD
//   $0963  A9 18             LDA #$18
//   $0965  85 FE             STA $FE
//   ; the frame loop: IFLI's next frame (the FLI program: EOR #$00 twice)
//   $0967  A5 FD     loop:   LDA $FD
//   $0969  49 00             EOR #$0             IFLI: 49 02
//   $096B  85 FD             STA $FD
//   $096D  A5 FE             LDA $FE
//   $096F  49 00             EOR #$0             IFLI: 49 01
//   $0971  85 FE             STA $FE
//   ; the start of the next video frame
//   $0973  2C 11 D0  w1:     BIT $D011
//   $0976  10 FB             BPL w1
//   $0978  2C 11 D0  w2:     BIT $D011
//   $097B  30 FB             BMI w2
//   $097D  A5 02             LDA $2
//   $097F  F0 03             BEQ pal
//   $0981  4C D2 09          JMP ntsc
//   ; PAL: line 30, then 62-cycle turns until the read of $D012 is a line's last cycle
//   $0984  AD 12 D0  palc:   LDA $D012
//   $0987  C9 1E             CMP #$1E
//   $0989  D0 F9             BNE palc
//   $098B  A2 1F             LDX #$1F
//   $098D  EA                NOP
//   $098E  A0 0A     palf:   LDY #$A            fine 51
//   $0990  88        d189:   DEY
//   $0991  D0 FD             BNE d189
//   $0993  EC 12 D0          CPX $D012
//   $0996  D0 03             BNE palx
//   $0998  E8                INX
//   $0999  D0 F3             BNE palf
//   ; 63-cycle turns until line 44
//   $099B  A0 0A     pall:   LDY #$A            line 54
//   $099D  88        d197:   DEY
//   $099E  D0 FD             BNE d197
//   $09A0  24 02             BIT $2
//   $09A2  AD 12 D0          LDA $D012
//   $09A5  C9 2C             CMP #$2C
//   $09A7  D0 F2             BNE pall
//   ; line 45, cycle 3: bank, x-scroll, screen 0, a bad line at 48, sprites on
//   $09A9  A5 FD             LDA $FD
//   $09AB  8D 00 DD          STA $DD00
//   $09AE  A5 FE             LDA $FE
//   $09B0  8D 16 D0          STA $D016
//   $09B3  A9 08             LDA #$8
//   $09B5  8D 18 D0          STA $D018
//   $09B8  A9 38             LDA #$38
//   $09BA  8D 11 D0          STA $D011
//   $09BD  A9 3B             LDA #$3B
//   $09BF  8D 15 D0          STA $D015
//   ; line 48: its background at cycle 8; the line code from cycle 12
//   $09C2  A0 1D             LDY #$1D           to line 48 150
//   $09C4  88        d214:   DEY
//   $09C5  D0 FD             BNE d214
//   $09C7  EA                NOP
//   $09C8  EA                NOP
//   $09C9  AD 00 10          LDA $1000
//   $09CC  8D 21 D0          STA $D021
//   $09CF  4C 00 11          JMP $1100
//   ; NTSC: the same with 64- and 65-cycle turns
//   $09D2  AD 12 D0  ntscc:  LDA $D012
//   $09D5  C9 1E             CMP #$1E
//   $09D7  D0 F9             BNE ntscc
//   $09D9  A2 1F             LDX #$1F
//   $09DB  EA                NOP
//   $09DC  A0 0A     ntscf:  LDY #$A            fine 53
//   $09DE  88        d228:   DEY
//   $09DF  D0 FD             BNE d228
//   $09E1  EA                NOP
//   $09E2  EC 12 D0          CPX $D012
//   $09E5  D0 03             BNE ntscx
//   $09E7  E8                INX
//   $09E8  D0 F2             BNE ntscf
//   $09EA  A0 0B     ntscl:  LDY #$B            line 56
//   $09EC  88        d237:   DEY
//   $09ED  D0 FD             BNE d237
//   $09EF  AD 12 D0          LDA $D012
//   $09F2  C9 2C             CMP #$2C
//   $09F4  D0 F4             BNE ntscl
//   $09F6  A5 FD             LDA $FD
//   $09F8  8D 00 DD          STA $DD00
//   $09FB  A5 FE             LDA $FE
//   $09FD  8D 16 D0          STA $D016
//   $0A00  A9 08             LDA #$8
//   $0A02  8D 18 D0          STA $D018
//   $0A05  A9 38             LDA #$38
//   $0A07  8D 11 D0          STA $D011
//   $0A0A  A9 3B             LDA #$3B
//   $0A0C  8D 15 D0          STA $D015
//   $0A0F  A0 1F             LDY #$1F           to line 48 156
//   $0A11  88        d253:   DEY
//   $0A12  D0 FD             BNE d253
//   $0A14  AD 00 10          LDA $1000
//   $0A17  8D 21 D0          STA $D021
//   $0A1A  4C 00 11          JMP $1100
//   ; post, line 247 from cycle 55: bank 0, background black, RSEL 0, sprites off
//   $0A1D  A9 03     post:   LDA #$3
//   $0A1F  8D 00 DD          STA $DD00
//   $0A22  A9 00             LDA #$0
//   $0A24  8D 21 D0          STA $D021
//   $0A27  A9 30             LDA #$30
//   $0A29  8D 11 D0          STA $D011
//   $0A2C  A9 00             LDA #$0
//   $0A2E  8D 15 D0          STA $D015
//   $0A31  4C 67 09          JMP loop
// clang-format off
const std::array<std::uint8_t, kFliViewerCodeBytes> kFliViewerCode = {
    0x01, 0x08, 0x0B, 0x08, 0x90, 0x06, 0x9E, 0x32, 0x30, 0x34, 0x39, 0x00, 0xA9, 0x00, 0x78, 0x8D,
    0x20, 0xD0, 0x8D, 0x21, 0xD0, 0x8D, 0x11, 0xD0, 0x8D, 0x15, 0xD0, 0xAD, 0x12, 0xD0, 0xCD, 0x12,
    0xD0, 0xF0, 0xFB, 0x30, 0xF6, 0xC9, 0x20, 0xB0, 0x06, 0xA9, 0x01, 0x85, 0x02, 0xD0, 0x04, 0xA9,
    0x00, 0x85, 0x02, 0xA2, 0x00, 0xBD, 0x00, 0x0C, 0x9D, 0x00, 0xD8, 0xBD, 0x00, 0x0D, 0x9D, 0x00,
    0xD9, 0xBD, 0x00, 0x0E, 0x9D, 0x00, 0xDA, 0xBD, 0xE8, 0x0E, 0x9D, 0xE8, 0xDA, 0xE8, 0xD0, 0xE5,
    0xA9, 0x00, 0xF0, 0x28, 0xA9, 0x34, 0x85, 0x01, 0xA0, 0x20, 0xBD, 0x00, 0x80, 0x9D, 0x00, 0xC0,
    0xBD, 0x00, 0x20, 0x9D, 0x00, 0xE0, 0xE8, 0xD0, 0xF1, 0xEE, 0x5B, 0x08, 0xEE, 0x5E, 0x08, 0xEE,
    0x61, 0x08, 0xEE, 0x64, 0x08, 0x88, 0xD0, 0xE2, 0xA9, 0x37, 0x85, 0x01, 0xA9, 0x00, 0x9D, 0x00,
    0x20, 0x9D, 0x00, 0x3F, 0xE8, 0xD0, 0xF7, 0xA9, 0x3B, 0x8D, 0x15, 0xD0, 0x8D, 0x17, 0xD0, 0xA9,
    0x00, 0x8D, 0x10, 0xD0, 0x8D, 0x1B, 0xD0, 0x8D, 0x1C, 0xD0, 0x8D, 0x1D, 0xD0, 0x8D, 0x27, 0xD0,
    0x8D, 0x28, 0xD0, 0x8D, 0x2A, 0xD0, 0x8D, 0x2B, 0xD0, 0x8D, 0x2C, 0xD0, 0xA9, 0x18, 0x8D, 0x00,
    0xD0, 0x8D, 0x02, 0xD0, 0x8D, 0x06, 0xD0, 0x8D, 0x08, 0xD0, 0x8D, 0x0A, 0xD0, 0xA9, 0x2F, 0x8D,
    0x01, 0xD0, 0xA9, 0x59, 0x8D, 0x03, 0xD0, 0xA9, 0x83, 0x8D, 0x07, 0xD0, 0xA9, 0xAD, 0x8D, 0x09,
    0xD0, 0xA9, 0xD7, 0x8D, 0x0B, 0xD0, 0xA9, 0x00, 0x85, 0xFB, 0xA9, 0x11, 0x85, 0xFC, 0xA2, 0x01,
    0xA0, 0x00, 0xA9, 0xA9, 0x91, 0xFB, 0xC8, 0x8A, 0x29, 0x07, 0x0A, 0x0A, 0x0A, 0x0A, 0x09, 0x08,
    0x91, 0xFB, 0xC8, 0xA9, 0x8D, 0x91, 0xFB, 0xC8, 0xA9, 0x18, 0x91, 0xFB, 0xC8, 0xA9, 0xD0, 0x91,
    0xFB, 0xC8, 0xA5, 0x02, 0xF0, 0x05, 0xA9, 0xEA, 0x91, 0xFB, 0xC8, 0xA9, 0xA9, 0x91, 0xFB, 0xC8,
    0xBD, 0x00, 0x10, 0x91, 0xFB, 0xC8, 0xA9, 0x8D, 0x91, 0xFB, 0xC8, 0xA9, 0x21, 0x91, 0xFB, 0xC8,
    0xA9, 0xD0, 0x91, 0xFB, 0xC8, 0xA9, 0xA9, 0x91, 0xFB, 0xC8, 0x8A, 0x29, 0x07, 0x09, 0x38, 0x91,
    0xFB, 0xC8, 0xA9, 0x8D, 0x91, 0xFB, 0xC8, 0xA9, 0x11, 0x91, 0xFB, 0xC8, 0xA9, 0xD0, 0x91, 0xFB,
    0xC8, 0x98, 0x18, 0x65, 0xFB, 0x85, 0xFB, 0x90, 0x02, 0xE6, 0xFC, 0xE8, 0xE0, 0xC8, 0xD0, 0x90,
    0xA0, 0x00, 0xA9, 0x4C, 0x91, 0xFB, 0xC8, 0xA9, 0x1D, 0x91, 0xFB, 0xC8, 0xA9, 0x0A, 0x91, 0xFB,
    0xA9, 0x02, 0x85, 0xFD, 0xA9, 0x18, 0x85, 0xFE, 0xA5, 0xFD, 0x49, 0x00, 0x85, 0xFD, 0xA5, 0xFE,
    0x49, 0x00, 0x85, 0xFE, 0x2C, 0x11, 0xD0, 0x10, 0xFB, 0x2C, 0x11, 0xD0, 0x30, 0xFB, 0xA5, 0x02,
    0xF0, 0x03, 0x4C, 0xD2, 0x09, 0xAD, 0x12, 0xD0, 0xC9, 0x1E, 0xD0, 0xF9, 0xA2, 0x1F, 0xEA, 0xA0,
    0x0A, 0x88, 0xD0, 0xFD, 0xEC, 0x12, 0xD0, 0xD0, 0x03, 0xE8, 0xD0, 0xF3, 0xA0, 0x0A, 0x88, 0xD0,
    0xFD, 0x24, 0x02, 0xAD, 0x12, 0xD0, 0xC9, 0x2C, 0xD0, 0xF2, 0xA5, 0xFD, 0x8D, 0x00, 0xDD, 0xA5,
    0xFE, 0x8D, 0x16, 0xD0, 0xA9, 0x08, 0x8D, 0x18, 0xD0, 0xA9, 0x38, 0x8D, 0x11, 0xD0, 0xA9, 0x3B,
    0x8D, 0x15, 0xD0, 0xA0, 0x1D, 0x88, 0xD0, 0xFD, 0xEA, 0xEA, 0xAD, 0x00, 0x10, 0x8D, 0x21, 0xD0,
    0x4C, 0x00, 0x11, 0xAD, 0x12, 0xD0, 0xC9, 0x1E, 0xD0, 0xF9, 0xA2, 0x1F, 0xEA, 0xA0, 0x0A, 0x88,
    0xD0, 0xFD, 0xEA, 0xEC, 0x12, 0xD0, 0xD0, 0x03, 0xE8, 0xD0, 0xF2, 0xA0, 0x0B, 0x88, 0xD0, 0xFD,
    0xAD, 0x12, 0xD0, 0xC9, 0x2C, 0xD0, 0xF4, 0xA5, 0xFD, 0x8D, 0x00, 0xDD, 0xA5, 0xFE, 0x8D, 0x16,
    0xD0, 0xA9, 0x08, 0x8D, 0x18, 0xD0, 0xA9, 0x38, 0x8D, 0x11, 0xD0, 0xA9, 0x3B, 0x8D, 0x15, 0xD0,
    0xA0, 0x1F, 0x88, 0xD0, 0xFD, 0xAD, 0x00, 0x10, 0x8D, 0x21, 0xD0, 0x4C, 0x00, 0x11, 0xA9, 0x03,
    0x8D, 0x00, 0xDD, 0xA9, 0x00, 0x8D, 0x21, 0xD0, 0xA9, 0x30, 0x8D, 0x11, 0xD0, 0xA9, 0x00, 0x8D,
    0x15, 0xD0, 0x4C, 0x67, 0x09,
};
// clang-format on

std::vector<std::uint8_t> BuildFliProgram(const imaging::ColourPicture& picture) {
  return Build(picture, false);
}

std::vector<std::uint8_t> BuildIfliProgram(const imaging::ColourPicture& picture) {
  return Build(picture, true);
}

bool IsFliProgram(std::span<const std::uint8_t> file) {
  return BeginsAs(file, false) || BeginsAs(file, true);
}

void ReadFliProgram(std::span<const std::uint8_t> file, imaging::ColourPicture& picture) {
  const bool ifli = file.size() > kFliProgramCopyFlagOffset && BeginsAs(file, true);
  const std::string_view format = ifli ? "IFLI picture program" : "FLI picture program";
  if (!IsFliProgram(file)) detail::Refuse(format, "not our viewer");
  const std::size_t size = ifli ? kIfliProgramBytes : kFliProgramBytes;
  if (file.size() != size)
    detail::Refuse(format,
                   detail::ByteCount(file.size()) + ", where it has " + std::to_string(size));
  picture.layout = ifli ? kIfliProgramLayout : kFliProgramLayout;
  picture.background = 0;
  detail::ReadNibbles(file, kFliProgramColourRamOffset, picture.colourRam);
  for (std::size_t y = 0; y < imaging::kFrameHeight; ++y)
    picture.lineBackground[y] = file[kFliProgramBackgroundOffset + y] & 15;
  ReadScreens(file, kFliProgramScreensAOffset, picture.a);
  DecodeColourFrame(file.subspan(kFliProgramBitmapAOffset).first<kFrameBytes>(), picture.a);
  picture.a.screen.fill(0);
  if (ifli) {
    ReadScreens(file, kFliProgramScreensBOffset, picture.b);
    DecodeColourFrame(file.subspan(kFliProgramBitmapBOffset).first<kFrameBytes>(), picture.b);
    picture.b.screen.fill(0);
  } else {
    picture.b = picture.a;
  }
}

}  // namespace quellmoor::c64
