// The FLI Graph and Gunpaint files: every block where the layout puts it, read back to the
// picture written (as far as the file holds it) and written again to the same bytes, for pictures
// of random bytes in each layout and for the conversion's own.

#include "colour_pictures.h"
#include "converted_pictures.h"
#include "cpu6510.h"

#include "c64/C64Picture.h"
#include "c64/ColourProgram.h"
#include "c64/DiskImage.h"
#include "c64/Fli.h"
#include "c64/FliProgram.h"
#include "c64/ReadError.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quellmoor::c64 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using imaging::ColourLayout;

// The blocks abut: 2 + 256 bytes of backgrounds reach 258, 1024 of colour RAM reach 1282, eight
// screens of 1024 reach 9474, and the 8000 bytes of bitmap end the file at 17474. Moving one
// offset moves all that follow, and the literal offsets in the tests below with them.
static_assert(kFliGraphBytes == 17474 && kFliGraphBackgroundOffset == 2 &&
              kFliGraphColourRamOffset == 258 && kFliGraphScreensOffset == 1282 &&
              kFliGraphBitmapOffset == 9474);
// Here too each block starts where the one before it ends: 8194 + 8192 = 16386, and 25602 + 8000 =
// 33602 leaves one last byte. The signature's offset 1002 is 2 + 1000, so it lies in the 24 bytes
// left over after the 1000 cells of frame A's first screen.
static_assert(kGunpaintBytes == 33603 && kGunpaintScreensAOffset == 2 &&
              kGunpaintBitmapAOffset == 8194 && kGunpaintColourRamOffset == 16386 &&
              kGunpaintScreensBOffset == 17410 && kGunpaintBitmapBOffset == 25602 &&
              kGunpaintSignatureOffset == 1002);
static_assert(GunpaintBackgroundOffset(0) == 16209 && GunpaintBackgroundOffset(176) == 16385 &&
              GunpaintBackgroundOffset(177) == 18410 && GunpaintBackgroundOffset(196) == 18429 &&
              GunpaintBackgroundOffset(197) == 18429 && GunpaintBackgroundOffset(199) == 18429);

// BuildFliGraph fills a fixed-size buffer that the caller provides; copying it to a vector gives
// every writer the one signature that Format::write needs.
Bytes FliGraphBytes(const imaging::ColourPicture& picture) {
  auto file = std::make_unique<FliGraphFile>();
  BuildFliGraph(picture, *file);
  return Bytes(file->begin(), file->end());
}

Bytes GunpaintBytes(const imaging::ColourPicture& picture) {
  auto file = std::make_unique<GunpaintFile>();
  BuildGunpaint(picture, *file);
  return Bytes(file->begin(), file->end());
}

Bytes FliProgramBytes(const imaging::ColourPicture& picture) { return BuildFliProgram(picture); }
Bytes IfliProgramBytes(const imaging::ColourPicture& picture) { return BuildIfliProgram(picture); }

// One writer with what the reader must report for its output. `layout` picks the kind of test
// picture, and `write` must return the whole file, load address included.
struct Format {
  const char* name;
  const char* fileName;
  ColourLayout layout;
  C64Format format;
  Bytes (*write)(const imaging::ColourPicture&);
};
// Both programs carry the same file name, so only their bytes can tell them apart.
// ADiskMixingTheProgramsGivesEachByName picks entries 2 and 3 by index, so the order of the rows
// matters.
const Format kFormats[] = {
    {"FLI Graph", "x.bml", ColourLayout::kFli, C64Format::kFliGraph, FliGraphBytes},
    {"Gunpaint", "x.gun", ColourLayout::kIfli, C64Format::kGunpaint, GunpaintBytes},
    {"FLI program", "x.prg", ColourLayout::kFli, C64Format::kFliProgram, FliProgramBytes},
    {"IFLI program", "x.prg", ColourLayout::kIfli, C64Format::kIfliProgram, IfliProgramBytes},
};

// What a file of `format` holds of `picture`: the colours' low nibbles, no single background or
// per-cell screen; for FLI Graph frame A in both frames, for Gunpaint line 196's background in
// the lines after it.
imaging::ColourPicture Held(const Format& format, imaging::ColourPicture picture) {
  // The picture came in by value, so these changes leave the caller's copy as it was. The fields
  // set to zero here are those the reader has to leave at zero for the whole-picture comparison to
  // hold.
  picture.layout = format.layout;
  picture.background = 0;
  picture.a.screen.fill(0);
  picture.b.screen.fill(0);
  // Colours are four bits wide: a noise byte of 0xA7 comes back as 0x07.
  for (auto& c : picture.colourRam) c &= 15;
  for (auto& c : picture.lineBackground) c &= 15;
  if (format.layout == ColourLayout::kFli) picture.b = picture.a;
  // Codes are stored 160 to a row, so row * 160 + 11 is the last pixel of the third four-pixel
  // cell. Only the IFLI program loses it; a Gunpaint file keeps that pixel of frame B.
  if (format.format == C64Format::kIfliProgram)
    for (std::size_t row = 0; row < 200; ++row) picture.b.codes[row * 160 + 11] = 0;
  if (format.format == C64Format::kGunpaint)
    for (int y = kGunpaintSharedBackgroundLine + 1; y < imaging::kFrameHeight; ++y)
      picture.lineBackground[std::size_t(y)] =
          picture.lineBackground[std::size_t(kGunpaintSharedBackgroundLine)];
  return picture;
}

// The range is half open, so `to` can be the offset of the next block. A failed ASSERT returns
// from this helper only, and the calling test goes on to its next check.
void ExpectZero(const Bytes& file, std::size_t from, std::size_t to, const char* what) {
  for (std::size_t i = from; i < to; ++i) ASSERT_EQ(file[i], 0) << what << " at " << i;
}

// Checks eight screens of 1000 cells, 1024 bytes apart, and that the 24 bytes after each are zero.
// `signatureAt` is the file offset of the one gap to leave out; 0 leaves none out, since no gap
// can start there.
void ExpectScreens(const Bytes& file, std::size_t offset, const imaging::ColourFrame& frame,
                   std::size_t signatureAt) {
  for (std::size_t k = 0; k < 8; ++k) {
    const std::size_t screen = offset + 1024 * k;
    for (std::size_t i = 0; i < 1000; ++i)
      ASSERT_EQ(file[screen + i], frame.screens[k][i]) << "screen " << k << " cell " << i;
    // With Gunpaint's offset 2, screen 0 gives 2 + 1000 = 1002, the signature's place, so that gap
    // is skipped and the caller checks it.
    if (screen + 1000 != signatureAt) ExpectZero(file, screen + 1000, screen + 1024, "screen gap");
  }
}

// Compares decoded pixel codes instead of raw bytes, so the expected side is the picture itself
// and not a second bitmap encoder.
void ExpectBitmap(const Bytes& file, std::size_t offset, const imaging::ColourFrame& frame) {
  const auto codes = testkit::DecodeBitmap(file.data() + offset);
  ASSERT_TRUE(*codes == frame.codes) << "the bitmap at " << offset;
}

TEST(FliFiles, FliGraphHoldsEveryBlockWhereItsLayoutSays) {
  const auto picture = testkit::NoisyFliPicture(3, ColourLayout::kFli);
  const Bytes file = FliGraphBytes(*picture);
  ASSERT_EQ(file.size(), 17474u);
  // The load address, low byte first: $3B00. The screens at offset 1282 then load at $4000 and the
  // bitmap at 9474 at $6000.
  EXPECT_EQ(file[0], 0x00);
  EXPECT_EQ(file[1], 0x3B);
  for (std::size_t y = 0; y < 200; ++y)
    ASSERT_EQ(file[2 + y], picture->lineBackground[y] & 15) << "line " << y;
  ExpectZero(file, 202, 258, "after the backgrounds");
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(file[258 + i], picture->colourRam[i] & 15);
  ExpectZero(file, 1258, 1282, "after the colour RAM");
  ExpectScreens(file, 1282, picture->a, 0);
  ExpectBitmap(file, 9474, picture->a);
}

TEST(FliFiles, GunpaintHoldsEveryBlockWhereItsLayoutSays) {
  auto picture = testkit::NoisyFliPicture(4, ColourLayout::kIfli);
  const Bytes file = GunpaintBytes(*picture);
  ASSERT_EQ(file.size(), 33603u);
  EXPECT_EQ(file[0], 0x00);
  EXPECT_EQ(file[1], 0x40);
  ExpectScreens(file, 2, picture->a, 1002);
  EXPECT_EQ(std::string(file.begin() + 1002, file.begin() + 1018), "GUNPAINT (JZ)   ");
  // The sixteen characters of the signature end at 1018, and the second screen starts at 2 + 1024
  // = 1026.
  ExpectZero(file, 1018, 1026, "after the signature");
  ExpectBitmap(file, 8194, picture->a);
  ExpectZero(file, 16194, 16209, "after bitmap A");
  for (std::size_t y = 0; y < 177; ++y)
    ASSERT_EQ(file[16209 + y], picture->lineBackground[y] & 15) << "line " << y;
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(file[16386 + i], picture->colourRam[i] & 15);
  ExpectZero(file, 17386, 17410, "after the colour RAM");
  // Screen B 0's last bytes hold lines 177-196; the screens' check skips them.
  for (std::size_t k = 0; k < 8; ++k)
    for (std::size_t i = 0; i < 1000; ++i)
      ASSERT_EQ(file[17410 + 1024 * k + i], picture->b.screens[k][i]) << "screen B " << k;
  // 18233 + 177 = 18410 and 18233 + 196 = 18429, the two ends of the late backgrounds. The four
  // bytes after them run up to the second screen at 18434.
  for (std::size_t y = 177; y <= 196; ++y)
    ASSERT_EQ(file[18233 + y], picture->lineBackground[y] & 15) << "line " << y;
  ExpectZero(file, 18430, 18434, "after the late backgrounds");
  // Starts at 1 because the gap after screen 0 holds the late backgrounds.
  for (std::size_t k = 1; k < 8; ++k)
    ExpectZero(file, 17410 + 1024 * k + 1000, 17410 + 1024 * (k + 1), "screen B gap");
  ExpectBitmap(file, 25602, picture->b);
  EXPECT_EQ(file[33602], 0);
}

TEST(FliFiles, ReadBackToWhatTheFileHoldsAndWrittenAgainToTheSameBytes) {
  const auto converted = testkit::ConvertedPictures();
  for (const Format& format : kFormats) {
    // The vector holds plain pointers; `noisy1`, `noisy2` and `converted` own the pictures and
    // outlive it.
    std::vector<std::pair<std::string, const imaging::ColourPicture*>> pictures;
    const auto noisy1 = testkit::NoisyFliPicture(11, format.layout);
    const auto noisy2 = testkit::NoisyFliPicture(12, format.layout);
    pictures.push_back({"noise 1", noisy1.get()});
    pictures.push_back({"noise 2", noisy2.get()});
    for (const auto& c : converted)
      pictures.push_back(
          {c.name, format.layout == ColourLayout::kFli ? c.fli.get() : c.ifli.get()});
    for (const auto& [name, picture] : pictures) {
      SCOPED_TRACE(std::string(format.name) + ", " + name);
      const Bytes file = format.write(*picture);
      const auto read = ReadC64Picture(file, format.fileName);
      EXPECT_EQ(read->format, format.format);
      EXPECT_EQ(read->content, format.format);
      // The expected picture is worked out from the one written, not from the one read, so a loss
      // that Held does not list shows up as a difference.
      const imaging::ColourPicture held = Held(format, *picture);
      EXPECT_TRUE(read->picture.a == held.a) << "frame A";
      EXPECT_TRUE(read->picture.b == held.b) << "frame B";
      EXPECT_TRUE(read->picture.colourRam == held.colourRam) << "colour RAM";
      EXPECT_TRUE(read->picture.lineBackground == held.lineBackground) << "backgrounds";
      // The checks above name the part that differs; this one compares the pictures as a whole.
      EXPECT_TRUE(read->picture == held);
      // Holds although the first write dropped data: what was dropped is already gone from the
      // picture read, so a second write has nothing more to lose.
      EXPECT_TRUE(format.write(read->picture) == file) << "written again, the bytes differ";
      // Told by its bytes, whatever the name.
      EXPECT_EQ(ReadC64Picture(file, "picture")->format, format.format);
      EXPECT_TRUE(IsC64File(file, "picture.png"));
    }
  }
}

// The programs: the routine, then every block where FliProgram.h puts it; the IFLI program's
// frame B with its pixel 11 of each row as bit pair 00 (screen column 24 shows the background).
TEST(FliFiles, ProgramsHoldEveryBlockWhereTheirLayoutSays) {
  // One picture with two frames serves both programs; the FLI program is expected to hold frame A
  // alone.
  const auto picture = testkit::NoisyFliPicture(6, ColourLayout::kIfli);
  for (const bool ifli : {false, true}) {
    SCOPED_TRACE(ifli ? "IFLI" : "FLI");
    const Bytes file = ifli ? BuildIfliProgram(*picture) : BuildFliProgram(*picture);
    ASSERT_EQ(file.size(), ifli ? 38913u : 30721u);
    for (std::size_t i = 0; i < kFliViewerCodeBytes; ++i) {
      // The two programs share one routine except for three bytes: in the IFLI program 81 and 369
      // are 1 and 363 is 2. A change to the routine that shifts its code must move these indices
      // too.
      const bool apart = i == 81 || i == 363 || i == 369;
      ASSERT_EQ(file[i], apart && ifli ? (i == 363 ? 2 : 1) : kFliViewerCode[i]) << "code " << i;
    }
    ExpectZero(file, 565, 1025, "after the code");
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(file[1025 + i], picture->colourRam[i] & 15);
    for (std::size_t y = 0; y < 200; ++y)
      ASSERT_EQ(file[2049 + y], picture->lineBackground[y] & 15) << "line " << y;
    // The FLI program has zeros where the IFLI program keeps frame B's bitmap and sprite, so frame
    // A starts at 14337 in both.
    ExpectZero(file, 2249, ifli ? 6145 : 14337, "after the backgrounds");
    // Unlike the picture files, the programs use the end of each screen's gap: 16 zero bytes, then
    // the eight sprite pointers, which the VIC-II reads from the last eight bytes of a screen.
    const auto screens = [&](std::size_t offset, const imaging::ColourFrame& frame) {
      for (std::size_t k = 0; k < 8; ++k) {
        for (std::size_t i = 0; i < 1000; ++i)
          ASSERT_EQ(file[offset + 1024 * k + i], frame.screens[k][i]) << "screen " << k;
        ExpectZero(file, offset + 1024 * k + 1000, offset + 1024 * k + 1016, "screen gap");
        // A pointer counts 64-byte blocks from the start of the VIC-II's bank: 0xFD * 64 = $3F40.
        // With the program at $0801, file offset n lies at $07FF + n, so the sprite at 30529 is at
        // $7F40, which is $3F40 into the bank at $4000.
        for (std::size_t i = 1016; i < 1024; ++i)
          ASSERT_EQ(file[offset + 1024 * k + i], 0xFD) << "sprite pointer";
      }
    };
    // A sprite is 63 bytes, 21 rows of three. Each one follows directly on its frame's 8000 bitmap
    // bytes: 22529 + 8000 = 30529 and 6145 + 8000 = 14145.
    const auto sprite = [&](std::size_t offset) {
      for (std::size_t i = 0; i < 63; ++i) ASSERT_EQ(file[offset + i], 0xFF) << "sprite";
    };
    screens(14337, picture->a);
    ExpectBitmap(file, 22529, picture->a);
    sprite(30529);
    if (ifli) {
      // A copy, because the picture is const; only the codes change, so the screens checked from
      // it are still the picture's own.
      imaging::ColourFrame b = picture->b;
      for (std::size_t row = 0; row < 200; ++row) b.codes[row * 160 + 11] = 0;
      ExpectBitmap(file, 6145, b);
      sprite(14145);
      ExpectZero(file, 14208, 14337, "after frame B's sprite");
      screens(30721, b);
    }
  }
}

// LOAD from the BASIC prompt relinks the program's lines: that must change none of its bytes,
// and LIST shows the one line (found on a real disk load, which relinks, where the emulator's
// direct load does not).
TEST(FliFiles, ProgramsSurviveBasicRelinking) {
  const auto picture = testkit::NoisyFliPicture(8, ColourLayout::kIfli);
  for (const Bytes& file : {BuildFliProgram(*picture), BuildIfliProgram(*picture)}) {
    auto machine = std::make_unique<testkit::C64>(testkit::kPal, 0);
    machine->LoadRelocated(file);
    // A copy of all 64 KiB, taken before RelinkBasic writes its links, so a stray write anywhere
    // in memory is caught as well as one inside the program.
    const auto loaded = machine->memory;
    testkit::RelinkBasic(*machine);
    EXPECT_TRUE(machine->memory == loaded) << "relinking changed the program";
    EXPECT_EQ(testkit::ListBasic(*machine), std::vector<std::string>{"1680 SYS2049"});
  }
}

// A disk may mix the FLI programs with the others: each is offered and read by its name.
TEST(FliFiles, ADiskMixingTheProgramsGivesEachByName) {
  const auto fli = testkit::NoisyFliPicture(9, ColourLayout::kFli);
  const auto ifli = testkit::NoisyFliPicture(10, ColourLayout::kIfli);
  const auto colour = testkit::NoisyColourPicture(11, 4);
  // Names and programs are matched by position. The names go in as lower case and come out as
  // upper case, and the lookups below use either case.
  const Bytes disk = BuildPictureDisk(
      std::vector<std::string>{"colour", "fli", "ifli"},
      std::vector<Bytes>{BuildColourProgram(*colour), BuildFliProgram(*fli), BuildIfliProgram(*ifli)});
  EXPECT_EQ(DiskPictureNames(disk), (std::vector<std::string>{"COLOUR", "FLI", "IFLI"}));
  const auto readFli = ReadC64Picture(disk, "x.d64", "fli");
  // `content` tells what was found on the disk, here one of the programs, though the file read is
  // a disk image.
  EXPECT_EQ(readFli->content, C64Format::kFliProgram);
  EXPECT_TRUE(readFli->picture == Held(kFormats[2], *fli));
  const auto readIfli = ReadC64Picture(disk, "x.d64", "IFLI");
  EXPECT_EQ(readIfli->content, C64Format::kIfliProgram);
  EXPECT_TRUE(readIfli->picture == Held(kFormats[3], *ifli));
  EXPECT_EQ(readIfli->description,
            "program \"IFLI\" on a disk image: IFLI picture program, 320 x 200 interlaced FLI, a "
            "background per line");
}

TEST(FliFiles, DamagedProgramsAreRefusedWithOneLine) {
  const auto picture = testkit::NoisyFliPicture(7, ColourLayout::kIfli);
  const Bytes fli = BuildFliProgram(*picture);
  const Bytes ifli = BuildIfliProgram(*picture);
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;
  } table[] = {
      {"FLI, one byte short", Bytes(fli.begin(), fli.end() - 1),
       "FLI picture program: 30720 bytes, where it has 30721"},
      {"IFLI, one byte long",
       [&] {
         Bytes b = ifli;
         b.push_back(0);
         return b;
       }(),
       "IFLI picture program: 38914 bytes, where it has 38913"},
      {"IFLI, cut to half", Bytes(ifli.begin(), ifli.begin() + 19000),
       "IFLI picture program: 19000 bytes, where it has 38913"},
      {"FLI, a routine byte changed",
       [&] {
         Bytes b = fli;
         // Byte 300 lies inside the routine and is not one of the three that differ between the
         // programs, so the file matches neither and the message names no kind.
         b[300] ^= 1;
         return b;
       }(),
       "C64 program: not one of our picture programs"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    try {
      ReadC64Picture(c.bytes, "x.prg");
      ADD_FAILURE() << "read without complaint";
    } catch (const ReadError& error) {
      // rfind from position 0 finds the text only at the very start, so this is a prefix check and
      // the message may go on after it.
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
}

TEST(FliFiles, GunpaintWithoutTheSignatureReadsAlike) {
  const auto picture = testkit::NoisyFliPicture(5, ColourLayout::kIfli);
  Bytes file = GunpaintBytes(*picture);
  const auto signed_ = ReadC64Picture(file, "x.gun");
  // Overwrites just the sixteen signature bytes. They lie between two screens and hold no picture
  // data, so the picture read must stay equal.
  std::fill_n(file.begin() + kGunpaintSignatureOffset, kGunpaintSignature.size(), 0x5A);
  const auto unsigned_ = ReadC64Picture(file, "x.ifl");
  EXPECT_EQ(unsigned_->format, C64Format::kGunpaint);
  EXPECT_TRUE(unsigned_->picture == signed_->picture);
  EXPECT_EQ(signed_->description,
            "Gunpaint picture, 320 x 200 interlaced FLI, a background per line");
  // The writer takes a two-frame picture too; the file then holds frame A alone and is described
  // as plain FLI.
  EXPECT_EQ(ReadC64Picture(FliGraphBytes(*picture), "x")->description,
            "FLI Graph picture, 160 x 200 FLI, a background per line");
}

}  // namespace
}  // namespace quellmoor::c64
