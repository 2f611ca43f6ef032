/*
 * Checks the C64 program a picture is saved as, from its parts to the whole. The viewer's machine
 * code is compared with a second copy typed in here, then the colour schemes and the two bytes
 * they patch into that code, and last the file in which the patched block, zero padding and the
 * MCI image follow each other. A scheme has to be applied to the block before the file is built,
 * since the builder is given the block and not the scheme.
 */
#include "c64/Mci.h"
#include "c64/ProgramFile.h"
#include "c64/Viewer.h"

#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace quellmoor::c64 {
namespace {

// The viewer block as a C64 programmer would type it in, kept apart from the table in Viewer.cpp
// so that an accidental edit of either shows.
constexpr const char* kGoldenBlock =
    "01 08 0B 08 90 06 9E 32 30 34 39 00 A2 00 78 8E "
    "20 D0 8E 21 D0 8E 11 D0 BD 00 48 9D 00 7F E8 D0 "
    "F7 CE 19 08 CE 1C 08 AD 1C 08 C9 5F D0 EA BD 00 "
    "28 9D 00 3F E8 D0 F7 CE 2F 08 CE 32 08 AD 32 08 "
    "C9 1F D0 EA A9 BC 9D 00 04 9D 00 05 9D 00 06 9D "
    "E8 06 9D 00 44 9D 00 45 9D 00 46 9D E8 46 A9 0F "
    "9D 00 D8 9D 00 D9 9D 00 DA 9D E8 DA E8 D0 D5 A9 "
    "3B 8D 11 D0 A9 18 8D 18 D0 A9 FC CD 12 D0 D0 FB "
    "A9 FE CD 12 D0 D0 FB A9 98 8D 16 D0 A9 03 8D 00 "
    "DD A9 FC CD 12 D0 D0 FB A9 FE CD 12 D0 D0 FB A9 "
    "99 8D 16 D0 A9 02 8D 00 DD 4C 78 08 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

// Parses through an unsigned because extracting into a byte would read a single character. Each
// value starts at 0, so a text with too few numbers would give zeros at the end.
ViewerBlock Golden() {
  ViewerBlock block{};
  std::istringstream in(kGoldenBlock);
  for (auto& byte : block) {
    unsigned value = 0;
    in >> std::hex >> value;
    byte = static_cast<std::uint8_t>(value);
  }
  return block;
}

TEST(ViewerBlock, StartsAsTheGoldenBytesWithGreyscale) {
  const ViewerBlock golden = Golden();
  for (std::size_t i = 0; i < kViewerBytes; ++i)
    EXPECT_EQ(kInitialViewerBlock[i], golden[i]) << "offset " << i;
  // Both offsets point at the operand of an LDA immediate (A9) in the block, so changing the byte
  // changes the colour the code stores without moving any code.
  EXPECT_EQ(kInitialViewerBlock[kScreenByteOffset], 0xBC);
  EXPECT_EQ(kInitialViewerBlock[kColourRamByteOffset], 0x0F);
}

TEST(ColourSchemes, MenuOrderBytesAndTexts) {
  struct Want {
    const char* caption;
    const char* statusText;
    std::uint8_t screenByte, colourRamByte;
  };
  const Want want[] = {
      {"Greyscale", "C64 Executable will be saved in GreyScales", 0xBC, 0x0F},
      {"Skin Tone", "C64 Executable will be saved in SkinTone Colors", 0x98, 0x0A},
      {"Cold Blue", "C64 Executable will be saved in Blue Tones", 0x6E, 0x03},
  };
  // Must stop the test on failure, as the loop indexes three entries.
  ASSERT_EQ(kColourSchemes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].caption);
    EXPECT_EQ(kColourSchemes[i].caption, want[i].caption);
    EXPECT_EQ(kColourSchemes[i].statusText, want[i].statusText);
    EXPECT_EQ(kColourSchemes[i].screenByte, want[i].screenByte);
    EXPECT_EQ(kColourSchemes[i].colourRamByte, want[i].colourRamByte);
    EXPECT_FALSE(kColourSchemes[i].name.empty());
  }
  EXPECT_EQ(kColourSchemes[kGreyscale].caption, "Greyscale");
  EXPECT_EQ(kColourSchemes[kSkinTone].caption, "Skin Tone");
  EXPECT_EQ(kColourSchemes[kColdBlue].caption, "Cold Blue");
}

TEST(ColourSchemes, LevelColoursAreWhatTheViewerShows) {
  // Black background, then dark grey/grey/light grey, brown/orange/light red, blue/light
  // blue/cyan.
  EXPECT_EQ(SchemeLevelColours(kColourSchemes[kGreyscale]), (imaging::LevelColours{0, 11, 12, 15}));
  // From the bytes 0x98 and 0x0A: the high nibble 9 is the colour of code 01, the low nibble 8
  // that of 10, and 0x0A gives 10 for code 11.
  EXPECT_EQ(SchemeLevelColours(kColourSchemes[kSkinTone]), (imaging::LevelColours{0, 9, 8, 10}));
  EXPECT_EQ(SchemeLevelColours(kColourSchemes[kColdBlue]), (imaging::LevelColours{0, 6, 14, 3}));
}

TEST(ApplyColourScheme, WritesOffsets69And95AndNothingElse) {
  ViewerBlock block;
  // The filler differs from both bytes written, so a write to a wrong offset shows.
  block.fill(0x5A);
  ApplyColourScheme(block, 0x12, 0x34);
  for (std::size_t i = 0; i < kViewerBytes; ++i) {
    const std::uint8_t want = i == 69 ? 0x12 : i == 95 ? 0x34 : 0x5A;
    EXPECT_EQ(block[i], want) << "offset " << i;
  }
  ApplyColourScheme(block, kColourSchemes[kColdBlue]);
  EXPECT_EQ(block[69], 0x6E);
  EXPECT_EQ(block[95], 0x03);
}

// A plane whose frames are non-zero everywhere, so that misplaced zeros show.
std::unique_ptr<MciImage> BusyMci() {
  // The levels run 64, 128, 192 and leave out 0, so no bit pair is 00. Frame A's first byte takes
  // pixels 0, 2, 4 and 6 (64, 192, 128, 64), which gives 01 11 10 01, or 0x79.
  auto plane = std::make_unique<imaging::GreyPlane>();
  for (std::size_t i = 0; i < imaging::kPictureBytes; ++i)
    (*plane)[i] = static_cast<std::uint8_t>(64 * (1 + i % 3));
  auto mci = std::make_unique<MciImage>();
  EncodeMci(*plane, *mci);
  return mci;
}

// Here `to` is included in the range.
void ExpectZero(std::span<const std::uint8_t> file, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i <= to; ++i) ASSERT_EQ(file[i], 0) << "file offset " << i;
}

TEST(BuildExecutable, LaysOutBlockZerosAndMciForEachScheme) {
  const auto mci = BusyMci();
  const ViewerBlock golden = Golden();
  for (const ColourScheme& scheme : kColourSchemes) {
    SCOPED_TRACE(scheme.caption);
    // A fresh copy for each scheme, so no patch carries over and the initial block stays as it is.
    ViewerBlock block = kInitialViewerBlock;
    ApplyColourScheme(block, scheme);
    auto image = std::make_unique<ExecutableImage>();
    image->fill(0xEE);  // whatever an earlier save left
    BuildExecutable(block, *mci, *image);
    const std::span<const std::uint8_t> file = ProgramFileBytes(*image);

    ASSERT_EQ(file.size(), 16641u);
    EXPECT_EQ(file[0], 0x01);
    EXPECT_EQ(file[1], 0x08);
    for (std::size_t i = 0; i < kViewerBytes; ++i) {
      const std::uint8_t want = i == 69   ? scheme.screenByte
                                : i == 95 ? scheme.colourRamByte
                                          : golden[i];
      ASSERT_EQ(file[i], want) << "file offset " << i;
    }
    // The first stretch pads from the end of the block to the MCI image at 257, which loads at
    // $0801 + 255 = $0900. The others are the image's gap and tail: 257 + 8000 = 8257 and 257 +
    // 16192 = 16449.
    ExpectZero(file, 192, 256);
    ExpectZero(file, 8257, 8448);
    ExpectZero(file, 16449, 16640);
    for (std::size_t m = 0; m < kMciBytes; ++m) ASSERT_EQ(file[257 + m], (*mci)[m]) << m;
    // The first byte of each frame, at 257 and 257 + 8192: shows that the comparison above was not
    // one of zeros with zeros.
    EXPECT_NE(file[257], 0);
    EXPECT_NE(file[8449], 0);
    // The image buffer is longer than the file; the rest must be cleared too, so nothing of the
    // 0xEE fill survives.
    for (std::size_t i = kProgramFileBytes; i < kExecutableImageBytes; ++i)
      ASSERT_EQ((*image)[i], 0) << "image offset " << i;
  }
}

}  // namespace
}  // namespace quellmoor::c64
