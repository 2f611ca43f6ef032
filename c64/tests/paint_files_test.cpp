// Drazlace and True Paint files: every block against the MCI frames and the scheme's colours.

#include "c64/Drazlace.h"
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
  auto mci = std::make_unique<MciImage>();
  std::mt19937 random(seed);
  for (auto& b : *mci) b = static_cast<std::uint8_t>(random());
  return mci;
}

// Frames of one level everywhere (long runs for the packer); gap and tail zero.
std::unique_ptr<MciImage> FlatMci(std::uint8_t frameByte) {
  auto mci = std::make_unique<MciImage>();
  std::fill_n(mci->begin() + kFrameAOffset, kFrameBytes, frameByte);
  std::fill_n(mci->begin() + kFrameBOffset, kFrameBytes, frameByte);
  return mci;
}

// The packed stream decoded as a Drazlace loader does, written apart from the packer.
Bytes Unpack(const Bytes& packed) {
  const std::size_t header = 2 + kDrazlaceSignature.size();
  if (packed.size() <= header) throw std::runtime_error("too short");
  Bytes out = {packed[0], packed[1]};
  const std::uint8_t escape = packed[header];
  for (std::size_t i = header + 1; i < packed.size();) {
    if (packed[i] != escape) {
      out.push_back(packed[i++]);
      continue;
    }
    if (i + 2 >= packed.size()) throw std::runtime_error("a run cut short");
    if (packed[i + 1] == 0) throw std::runtime_error("a run of zero");
    out.insert(out.end(), packed[i + 1], packed[i + 2]);
    i += 3;
  }
  return out;
}

// Asserts that `file[offset, offset + length)` all equal `value`.
void ExpectFilled(const std::uint8_t* file, std::size_t offset, std::size_t length,
                  std::uint8_t value, const char* what) {
  for (std::size_t i = offset; i < offset + length; ++i)
    ASSERT_EQ(file[i], value) << what << " at file offset " << i;
}

void ExpectFrame(const std::uint8_t* file, std::size_t offset, const MciImage& mci,
                 std::size_t frame, const char* what) {
  for (std::size_t i = 0; i < kFrameBytes; ++i)
    ASSERT_EQ(file[offset + i], mci[frame + i]) << what << " byte " << i;
}

struct Picture {
  const char* name;
  std::unique_ptr<MciImage> mci;
};

std::vector<Picture> Pictures() {
  std::vector<Picture> pictures;
  pictures.push_back({"noise", NoisyMci(7)});
  pictures.push_back({"flat 11", FlatMci(0xFF)});
  pictures.push_back({"flat 00", FlatMci(0x00)});
  return pictures;
}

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
    ASSERT_GE(packed.size(), 16u);
    EXPECT_EQ(packed[0], 0x00);
    EXPECT_EQ(packed[1], 0x58);
    EXPECT_EQ(std::string(packed.begin() + 2, packed.begin() + 15), "DRAZLACE! 1.0");
    const Bytes unpacked = Unpack(packed);
    ASSERT_EQ(unpacked.size(), 18242u);  // 18,240 bytes after the load address
    EXPECT_TRUE(std::equal(unpacked.begin(), unpacked.end(), file->begin()));
    if (picture.name != std::string("noise")) {
      EXPECT_LT(packed.size(), 600u);
    }
  }
}

TEST(Drazlace, EscapeByteInThePictureSurvivesPacking) {
  // Every byte value in the picture, so the escape byte itself must appear in the data.
  auto mci = std::make_unique<MciImage>();
  for (std::size_t i = 0; i < kFrameBytes; ++i) {
    (*mci)[kFrameAOffset + i] = static_cast<std::uint8_t>(i);
    (*mci)[kFrameBOffset + i] = static_cast<std::uint8_t>(i * 7);
  }
  auto file = std::make_unique<DrazlaceFile>();
  BuildDrazlace(*mci, SchemeLevelColours(kColourSchemes[kColdBlue]), *file);
  const Bytes packed = PackDrazlace(*file);
  const std::uint8_t escape = packed[15];
  ASSERT_NE(std::count(file->begin() + 2, file->end(), escape), 0);
  const Bytes unpacked = Unpack(packed);
  EXPECT_TRUE(std::equal(unpacked.begin(), unpacked.end(), file->begin(), file->end()));
}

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

}  // namespace
}  // namespace quellmoor::c64
