// Drazlace, True Paint and Koala files: every block against the MCI frames and the scheme's
// colours, or against a colour picture's frames and cell colours.

#include "colour_pictures.h"

#include "c64/Drazlace.h"
#include "c64/Koala.h"
#include "c64/Mci.h"
#include "c64/TruePaint.h"
#include "c64/Viewer.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace quellmoor::c64 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Frames of random bytes; the gap and tail too, which no paint file may carry.
std::unique_ptr<MciImage> NoisyMci(unsigned seed) {
  // The generator is seeded by the caller, so a failure comes back with the same bytes on the next
  // run.
  auto mci = std::make_unique<MciImage>();
  std::mt19937 random(seed);
  for (auto& b : *mci) b = static_cast<std::uint8_t>(random());
  return mci;
}

// Frames of one level everywhere (long runs for the packer); gap and tail zero.
std::unique_ptr<MciImage> FlatMci(std::uint8_t frameByte) {
  // make_unique zeroes the whole image first; the two fills then touch the frames alone.
  auto mci = std::make_unique<MciImage>();
  std::fill_n(mci->begin() + kFrameAOffset, kFrameBytes, frameByte);
  std::fill_n(mci->begin() + kFrameBOffset, kFrameBytes, frameByte);
  return mci;
}

// The packed stream decoded as a Drazlace loader does, written apart from the packer.
Bytes Unpack(const Bytes& packed) {
  // Two load address bytes and the 13 of the signature make 15, so the escape byte is packed[15]
  // and the data starts at packed[16]. The signature is skipped here, not checked.
  const std::size_t header = 2 + kDrazlaceSignature.size();
  if (packed.size() <= header) throw std::runtime_error("too short");
  Bytes out = {packed[0], packed[1]};
  const std::uint8_t escape = packed[header];
  // A byte other than the escape stands for itself; the escape opens a triple of escape, count,
  // value. With escape E, the bytes E 05 00 give five zeros. The escape byte as picture data must
  // therefore be packed as a run too, such as E 01 E.
  for (std::size_t i = header + 1; i < packed.size();) {
    if (packed[i] != escape) {
      out.push_back(packed[i++]);
      continue;
    }
    // A triple takes up i, i + 1 and i + 2, so one that ends exactly at the end of the data passes
    // and a shorter one throws before it is read past the end.
    if (i + 2 >= packed.size()) throw std::runtime_error("a run cut short");
    if (packed[i + 1] == 0) throw std::runtime_error("a run of zero");
    // This is the insert of a count and a value: two bytes are not iterators, so the range form is
    // not chosen. A one-byte count limits a run to 255.
    out.insert(out.end(), packed[i + 1], packed[i + 2]);
    i += 3;
  }
  return out;
}

// Asserts that `file[offset, offset + length)` all equal `value`.
void ExpectFilled(const std::uint8_t* file, std::size_t offset, std::size_t length,
                  std::uint8_t value, const char* what) {
  // A failed ASSERT leaves just this helper; the calling test goes on and checks its remaining
  // blocks.
  for (std::size_t i = offset; i < offset + length; ++i)
    ASSERT_EQ(file[i], value) << what << " at file offset " << i;
}

// Compares one 8000-byte bitmap. `offset` is where it lies in the file and `frame` where it starts
// in the MCI image; the two differ because each format places its bitmaps differently.
void ExpectFrame(const std::uint8_t* file, std::size_t offset, const MciImage& mci,
                 std::size_t frame, const char* what) {
  for (std::size_t i = 0; i < kFrameBytes; ++i)
    ASSERT_EQ(file[offset + i], mci[frame + i]) << what << " byte " << i;
}

struct Picture {
  const char* name;
  std::unique_ptr<MciImage> mci;
};

// The noise shows blocks that are swapped or shifted, which flat frames would hide; the flat ones
// give the packer long runs. The entries own their images and cannot be copied, so they are pushed
// one at a time rather than listed in an initialiser.
std::vector<Picture> Pictures() {
  std::vector<Picture> pictures;
  pictures.push_back({"noise", NoisyMci(7)});
  pictures.push_back({"flat 11", FlatMci(0xFF)});
  pictures.push_back({"flat 00", FlatMci(0x00)});
  return pictures;
}

// The checked ranges follow each other without a hole, from 2 + 1000 = 1002 up to 10242 + 8000 =
// 18242, so a byte that BuildDrazlace forgets to write shows as 0x55. The offsets are plain
// numbers, independent of the constants the header gives.
TEST(Drazlace, EveryBlockIsAFrameOrASchemeByteAndGapsAreZero) {
  for (const Picture& picture : Pictures()) {
    for (const ColourScheme& scheme : kColourSchemes) {
      SCOPED_TRACE(std::string(picture.name) + ", " + std::string(scheme.name));
      auto file = std::make_unique<DrazlaceFile>();
      file->fill(0x55);  // a stale earlier file
      BuildDrazlace(*picture.mci, SchemeLevelColours(scheme), *file);
      const std::uint8_t* f = file->data();
      ASSERT_EQ(file->size(), 18242u);
      EXPECT_EQ(f[0], 0x00);
      EXPECT_EQ(f[1], 0x58);
      ExpectFilled(f, 2, 1000, scheme.colourRamByte, "colour RAM");
      ExpectFilled(f, 1002, 24, 0, "gap");
      ExpectFilled(f, 1026, 1000, scheme.screenByte, "screen RAM");
      ExpectFilled(f, 2026, 24, 0, "gap");
      ExpectFrame(f, 2050, *picture.mci, kFrameAOffset, "bitmap 1 = frame A");
      EXPECT_EQ(f[10050], 0x00);  // background black, as the viewer's
      EXPECT_EQ(f[10051], 0x00);
      EXPECT_EQ(f[10052], 0x01);  // bitmap 2 shifted
      ExpectFilled(f, 10053, 189, 0, "gap");
      ExpectFrame(f, 10242, *picture.mci, kFrameBOffset, "bitmap 2 = frame B");
    }
  }
}

TEST(Drazlace, PackedFileUnpacksToTheFile) {
  for (const Picture& picture : Pictures()) {
    SCOPED_TRACE(picture.name);
    auto file = std::make_unique<DrazlaceFile>();
    BuildDrazlace(*picture.mci, SchemeLevelColours(kColourSchemes[kSkinTone]), *file);
    const Bytes packed = PackDrazlace(*file);
    // Address, signature and escape byte take 16 bytes; the checks below index into them, so a
    // shorter result must stop the test here.
    ASSERT_GE(packed.size(), 16u);
    EXPECT_EQ(packed[0], 0x00);
    EXPECT_EQ(packed[1], 0x58);
    EXPECT_EQ(std::string(packed.begin() + 2, packed.begin() + 15), "DRAZLACE! 1.0");
    const Bytes unpacked = Unpack(packed);
    // Has to stop the test on a mismatch: the comparison below takes its length from `unpacked`
    // and would read past the end of the file if that were longer.
    ASSERT_EQ(unpacked.size(), 18242u);  // 18,240 bytes after the load address
    EXPECT_TRUE(std::equal(unpacked.begin(), unpacked.end(), file->begin()));
    // Comparing with a std::string compares the text, not the pointers. Noise has hardly any runs,
    // so no size is expected of it. A flat frame of 8000 bytes needs at least 32 runs of up to
    // 255, 96 bytes in all, which leaves ample room under 600.
    if (picture.name != std::string("noise")) {
      EXPECT_LT(packed.size(), 600u);
    }
  }
}

TEST(Drazlace, EscapeByteInThePictureSurvivesPacking) {
  // Every byte value in the picture, so the escape byte itself must appear in the data.
  auto mci = std::make_unique<MciImage>();
  // 8000 bytes go through all 256 values many times over. Since 7 is odd, i * 7 does so as well,
  // in another order, which makes the two frames differ.
  for (std::size_t i = 0; i < kFrameBytes; ++i) {
    (*mci)[kFrameAOffset + i] = static_cast<std::uint8_t>(i);
    (*mci)[kFrameBOffset + i] = static_cast<std::uint8_t>(i * 7);
  }
  auto file = std::make_unique<DrazlaceFile>();
  BuildDrazlace(*mci, SchemeLevelColours(kColourSchemes[kColdBlue]), *file);
  const Bytes packed = PackDrazlace(*file);
  const std::uint8_t escape = packed[15];
  // Guards the point of the test: were the escape byte absent from the data, the round trip would
  // pass without trying that case. The load address is left out of the count because it is stored
  // ahead of the packed data.
  ASSERT_NE(std::count(file->begin() + 2, file->end(), escape), 0);
  const Bytes unpacked = Unpack(packed);
  EXPECT_TRUE(std::equal(unpacked.begin(), unpacked.end(), file->begin(), file->end()));
}

// As for Drazlace, the ranges cover the file without a hole: 1026 + 8000 = 9026, then 192 zeros up
// to 9218, and so on to 18434 + 1000 = 19434. This layout has a screen RAM for each frame; a grey
// picture needs the same scheme byte in both.
TEST(TruePaint, EveryBlockIsAFrameOrASchemeByteAndGapsAreZero) {
  for (const Picture& picture : Pictures()) {
    for (const ColourScheme& scheme : kColourSchemes) {
      SCOPED_TRACE(std::string(picture.name) + ", " + std::string(scheme.name));
      auto file = std::make_unique<TruePaintFile>();
      file->fill(0x55);
      BuildTruePaint(*picture.mci, SchemeLevelColours(scheme), *file);
      const std::uint8_t* f = file->data();
      ASSERT_EQ(file->size(), 19434u);
      EXPECT_EQ(f[0], 0x00);
      EXPECT_EQ(f[1], 0x9C);
      ExpectFilled(f, 2, 1000, scheme.screenByte, "screen RAM 1");
      EXPECT_EQ(f[1002], 0x00);  // background black
      ExpectFilled(f, 1003, 23, 0, "gap");
      ExpectFrame(f, 1026, *picture.mci, kFrameAOffset, "bitmap 1 = frame A");
      ExpectFilled(f, 9026, 192, 0, "gap");
      ExpectFrame(f, 9218, *picture.mci, kFrameBOffset, "bitmap 2 = frame B");
      ExpectFilled(f, 17218, 192, 0, "gap");
      ExpectFilled(f, 17410, 1000, scheme.screenByte, "screen RAM 2");
      ExpectFilled(f, 18410, 24, 0, "gap");
      ExpectFilled(f, 18434, 1000, scheme.colourRamByte, "colour RAM");
    }
  }
}

// The layouts in the headers, as the editors load them.
static_assert(kKoalaLoadAddress == 0x6000 && kKoalaBytes == 10003);
// The blocks lie end to end: 2 + 8000 = 8002, two blocks of 1000 reach 10002, and the background
// is the last byte.
static_assert(kKoalaBitmapOffset == 2 && kKoalaScreenOffset == 8002 &&
              kKoalaColourRamOffset == 9002 && kKoalaBackgroundOffset == 10002);
static_assert(kDrazlaceLoadAddress == 0x5800 && kDrazlaceBytes == 18242);
// An offset less 2 plus the load address is the place in memory: bitmap A lands at $5800 + 2048 =
// $6000 and bitmap B at $5800 + 10240 = $8000. The VIC-II can only show a bitmap that starts on an
// 8 KB boundary, so the gaps cannot be closed up.
static_assert(kDrazlaceColourRamOffset == 2 && kDrazlaceScreenOffset == 1026 &&
              kDrazlaceBitmapAOffset == 2050 && kDrazlaceBackgroundOffset == 10050 &&
              kDrazlaceShiftOffset == 10052 && kDrazlaceBitmapBOffset == 10242);
static_assert(kTruePaintLoadAddress == 0x9C00 && kTruePaintBytes == 19434);
// By the same sum the bitmaps land at $A000 and $C000, the second screen RAM at $E000 and the
// colour RAM at $E400.
static_assert(kTruePaintScreen1Offset == 2 && kTruePaintBackgroundOffset == 1002 &&
              kTruePaintBitmapAOffset == 1026 && kTruePaintBitmapBOffset == 9218 &&
              kTruePaintScreen2Offset == 17410 && kTruePaintColourRamOffset == 18434);

struct ColourCase {
  const char* name;
  std::unique_ptr<imaging::ColourPicture> picture;
};

// One background is not black, so a writer that stored a constant 0, as suits the grey schemes,
// would fail. In the flat cases the label gives the code of each frame.
std::vector<ColourCase> ColourCases() {
  std::vector<ColourCase> cases;
  cases.push_back({"noise, background 6", testkit::NoisyColourPicture(1, 6)});
  cases.push_back({"noise, background 0", testkit::NoisyColourPicture(0xC0FFEE, 0)});
  cases.push_back({"flat 11 / 00", testkit::FlatColourPicture(3, 0)});
  cases.push_back({"flat 01 / 10", testkit::FlatColourPicture(1, 2)});
  return cases;
}

// The bitmap at `offset`, decoded by the VIC-II's rule, against the frame's codes.
void ExpectCodes(const std::uint8_t* file, std::size_t offset, const imaging::ColourFrame& frame,
                 const char* what) {
  // The codes are compared rather than the raw bytes, so a failure names the pixel: in a frame 160
  // wide, i = 325 is (5, 2). Only the low two bits of a stored code count.
  const auto codes = testkit::DecodeBitmap(file + offset);
  for (std::size_t i = 0; i < imaging::kFramePixels; ++i)
    ASSERT_EQ((*codes)[i], frame.codes[i] & 3)
        << what << ", pixel (" << i % 160 << "," << i / 160 << ")";
}

// `file[offset, offset + 1000)` against the cells' bytes under `mask`.
void ExpectCells(const std::uint8_t* file, std::size_t offset,
                 const std::array<std::uint8_t, imaging::kCellCount>& cells, std::uint8_t mask,
                 const char* what) {
  // The mask applies to the expected side alone. With 0x0F the file's byte must have a zero high
  // nibble, even where the picture's cell has bits set there; colour RAM is four bits wide.
  for (std::size_t i = 0; i < imaging::kCellCount; ++i)
    ASSERT_EQ(file[offset + i], cells[i] & mask) << what << ", cell " << i;
}

// The format holds one bitmap, so frame B of the picture is not looked at. The blocks take up all
// 10003 bytes, and with the stale fill a block left unwritten shows up.
TEST(Koala, EveryBlockIsFrameAOrTheCellsColours) {
  for (const ColourCase& c : ColourCases()) {
    SCOPED_TRACE(c.name);
    const imaging::ColourPicture& p = *c.picture;
    auto file = std::make_unique<KoalaFile>();
    file->fill(0x55);  // a stale earlier file
    BuildKoala(p, *file);
    const std::uint8_t* f = file->data();
    ASSERT_EQ(file->size(), 10003u);
    EXPECT_EQ(f[0], 0x00);
    EXPECT_EQ(f[1], 0x60);
    ExpectCodes(f, 2, p.a, "bitmap = frame A");
    ExpectCells(f, 8002, p.a.screen, 0xFF, "screen RAM = frame A's");
    ExpectCells(f, 9002, p.colourRam, 0x0F, "colour RAM");
    EXPECT_EQ(f[10002], p.background);
  }
}

// The layout has a single screen RAM, filled from frame A. Of frame B just the codes reach the
// file, so its own screen colours are not compared.
TEST(Drazlace, ColourPictureBlocksAreItsFramesAndColoursAndGapsAreZero) {
  for (const ColourCase& c : ColourCases()) {
    SCOPED_TRACE(c.name);
    const imaging::ColourPicture& p = *c.picture;
    auto file = std::make_unique<DrazlaceFile>();
    file->fill(0x55);
    BuildDrazlace(p, *file);
    const std::uint8_t* f = file->data();
    ASSERT_EQ(file->size(), 18242u);
    EXPECT_EQ(f[0], 0x00);
    EXPECT_EQ(f[1], 0x58);
    ExpectCells(f, 2, p.colourRam, 0x0F, "colour RAM");
    ExpectFilled(f, 1002, 24, 0, "gap");
    ExpectCells(f, 1026, p.a.screen, 0xFF, "screen RAM = frame A's");
    ExpectFilled(f, 2026, 24, 0, "gap");
    ExpectCodes(f, 2050, p.a, "bitmap 1 = frame A");
    EXPECT_EQ(f[10050], p.background);
    EXPECT_EQ(f[10051], 0x00);
    EXPECT_EQ(f[10052], 0x01);  // bitmap 2 shifted
    ExpectFilled(f, 10053, 189, 0, "gap");
    ExpectCodes(f, 10242, p.b, "bitmap 2 = frame B");

    // Packs colour data too, whose cell blocks vary from byte to byte, unlike the constant ones of
    // the grey files. The four-iterator comparison also fails if the lengths differ.
    const Bytes unpacked = Unpack(PackDrazlace(*file));
    EXPECT_TRUE(std::equal(unpacked.begin(), unpacked.end(), file->begin(), file->end()));
  }
}

// Unlike Drazlace, each frame brings its own screen RAM: frame A's at 2 and frame B's at 17410.
// The colour RAM and the background byte are there once and serve both frames.
TEST(TruePaint, ColourPictureBlocksAreItsFramesAndColoursAndGapsAreZero) {
  for (const ColourCase& c : ColourCases()) {
    SCOPED_TRACE(c.name);
    const imaging::ColourPicture& p = *c.picture;
    auto file = std::make_unique<TruePaintFile>();
    file->fill(0x55);
    BuildTruePaint(p, *file);
    const std::uint8_t* f = file->data();
    ASSERT_EQ(file->size(), 19434u);
    EXPECT_EQ(f[0], 0x00);
    EXPECT_EQ(f[1], 0x9C);
    ExpectCells(f, 2, p.a.screen, 0xFF, "screen RAM 1 = frame A's");
    EXPECT_EQ(f[1002], p.background);
    ExpectFilled(f, 1003, 23, 0, "gap");
    ExpectCodes(f, 1026, p.a, "bitmap 1 = frame A");
    ExpectFilled(f, 9026, 192, 0, "gap");
    ExpectCodes(f, 9218, p.b, "bitmap 2 = frame B");
    ExpectFilled(f, 17218, 192, 0, "gap");
    ExpectCells(f, 17410, p.b.screen, 0xFF, "screen RAM 2 = frame B's");
    ExpectFilled(f, 18410, 24, 0, "gap");
    ExpectCells(f, 18434, p.colourRam, 0x0F, "colour RAM");
  }
}

// A grey MCI picture told as a colour picture (its frames' codes, the scheme's colours in every
// cell) gives the very files the grey writers give: both paths lay the blocks out alike.
TEST(ColourFiles, GreyPictureAsColourPictureGivesTheGreyFiles) {
  const auto mci = NoisyMci(11);
  // Decoded once, outside the loop: the codes depend on the bitmaps alone, and the schemes change
  // nothing but the colours.
  const auto codesA = testkit::DecodeBitmap(mci->data() + kFrameAOffset);
  const auto codesB = testkit::DecodeBitmap(mci->data() + kFrameBOffset);
  for (const ColourScheme& scheme : kColourSchemes) {
    SCOPED_TRACE(scheme.name);
    const imaging::LevelColours levels = SchemeLevelColours(scheme);
    auto picture = std::make_unique<imaging::ColourPicture>();
    // The four level colours map to the places the codes take them from: 00 from the background,
    // 01 and 10 from the high and low nibble of the screen byte, 11 from colour RAM. Greyscale
    // thus becomes background 0, screen 0xBC and colour RAM 15.
    picture->background = levels[0];
    picture->a.codes = *codesA;
    picture->b.codes = *codesB;
    picture->a.screen.fill(scheme.screenByte);
    picture->b.screen.fill(scheme.screenByte);
    picture->colourRam.fill(levels[3]);

    auto grey = std::make_unique<DrazlaceFile>();
    auto colour = std::make_unique<DrazlaceFile>();
    BuildDrazlace(*mci, levels, *grey);
    BuildDrazlace(*picture, *colour);
    EXPECT_TRUE(*grey == *colour) << "Drazlace";

    auto greyTp = std::make_unique<TruePaintFile>();
    auto colourTp = std::make_unique<TruePaintFile>();
    BuildTruePaint(*mci, levels, *greyTp);
    BuildTruePaint(*picture, *colourTp);
    EXPECT_TRUE(*greyTp == *colourTp) << "True Paint";
  }
}

}  // namespace
}  // namespace quellmoor::c64
