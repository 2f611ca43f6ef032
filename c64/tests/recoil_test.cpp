// The readers against an independent decoder: what we read from a Koala, Drazlace (plain and
// packed) or True Paint file shows what RECOIL's recoil2png shows of the same file, pixel for
// pixel in the pepto palette, for files we wrote and for files of random bytes in each layout
// (every bit pair, nibble and cell). recoil2png blends the two frames of an interlaced picture
// in sRGB bytes, floor((a + b) / 2) per channel, frame B one pixel to the right, so ours are
// blended the same way here. Skipped when ../shared/recoil is not there.

#include "converted_pictures.h"
#include "test_files.h"

#include "c64/C64Picture.h"
#include "c64/Drazlace.h"
#include "c64/Koala.h"
#include "c64/TruePaint.h"
#include "imaging/ColourPicture.h"
#include "imaging/Palette.h"
#include "picture/PictureReader.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace quellmoor::c64 {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::filesystem::path kRecoil =
    std::filesystem::path(QUELLMOOR_SOURCE_DIR) / ".." / "shared" / "recoil";

// What recoil2png shows of `bytes` saved as `name` (its extension chooses the format).
bitmap::Bitmap RecoilShows(const testkit::TempDir& dir, const std::string& name,
                           const Bytes& bytes) {
  testkit::WriteFile(dir / name, bytes);
  const std::filesystem::path png = dir / (name + ".png");
  const std::string command = "'" + (kRecoil / "recoil2png").string() + "' -o '" + png.string() +
                              "' -p '" + (kRecoil / "pepto-pal.vpl").string() + "' '" +
                              (dir / name).string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("recoil2png failed: " + command);
  return picture::ReadPicture(png.string()).corner;
}

// What our reader gives of `bytes`, as recoil2png draws it: a single frame as it is, an
// interlaced picture's frames blended in sRGB bytes.
bitmap::Bitmap OursShows(const Bytes& bytes, const std::string& name) {
  const auto read = ReadC64Picture(bytes, name);
  const imaging::C64Palette& pepto = imaging::PaletteColours(imaging::PaletteId::kPepto);
  bitmap::Bitmap a(imaging::kPictureWidth, imaging::kPictureHeight);
  bitmap::Bitmap b(imaging::kPictureWidth, imaging::kPictureHeight);
  imaging::RenderScreenFrames(read->picture, pepto, a, b);
  if (read->picture.layout == imaging::ColourLayout::kSingleFrame) return a;
  bitmap::Bitmap blend(imaging::kPictureWidth, imaging::kPictureHeight);
  for (std::size_t i = 0; i < blend.Pixels().size(); ++i) {
    const bitmap::Pixel p = a.Pixels()[i], q = b.Pixels()[i];
    blend.Pixels()[i] = bitmap::Rgb((bitmap::Red(p) + bitmap::Red(q)) / 2,
                                    (bitmap::Green(p) + bitmap::Green(q)) / 2,
                                    (bitmap::Blue(p) + bitmap::Blue(q)) / 2);
  }
  return blend;
}

void ExpectSame(const bitmap::Bitmap& ours, const bitmap::Bitmap& recoil) {
  ASSERT_EQ(recoil.Width(), 320);
  ASSERT_EQ(recoil.Height(), 200);
  int differ = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if ((ours.At(x, y) & 0xFFFFFF) != (recoil.At(x, y) & 0xFFFFFF) && differ++ < 3)
        ADD_FAILURE() << "pixel (" << x << "," << y << "): ours " << std::hex
                      << (ours.At(x, y) & 0xFFFFFF) << ", recoil2png " << recoil.At(x, y);
  EXPECT_EQ(differ, 0) << "pixels differ";
}

struct OracleCase {
  std::string name;  // with the extension recoil2png needs
  Bytes bytes;
};

Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Random bytes in each layout: the load address set, and for Drazlace the shift flag 1 or 0
// (frame B shifted or not, the two we read); everything else random, gaps included.
std::vector<OracleCase> RandomCases() {
  std::vector<OracleCase> cases;
  for (std::uint32_t seed : {1u, 2u}) {
    Bytes koala = RandomBytes(kKoalaBytes, seed);
    koala[0] = 0x00;
    koala[1] = 0x60;
    cases.push_back({"random" + std::to_string(seed) + ".kla", koala});
    Bytes drazlace = RandomBytes(kDrazlaceBytes, seed + 10);
    drazlace[0] = 0x00;
    drazlace[1] = 0x58;
    drazlace[kDrazlaceShiftOffset] = 1;
    cases.push_back({"random" + std::to_string(seed) + ".drl", drazlace});
    auto plain = std::make_unique<DrazlaceFile>();
    std::copy(drazlace.begin(), drazlace.end(), plain->begin());
    cases.push_back({"random-packed" + std::to_string(seed) + ".drl", PackDrazlace(*plain)});
    drazlace[kDrazlaceShiftOffset] = 0;
    cases.push_back({"random-unshifted" + std::to_string(seed) + ".drl", drazlace});
    Bytes truePaint = RandomBytes(kTruePaintBytes, seed + 20);
    truePaint[0] = 0x00;
    truePaint[1] = 0x9C;
    cases.push_back({"random" + std::to_string(seed) + ".mci", truePaint});
  }
  return cases;
}

// The files we write of the converted pictures: colour in every layout, grey in one scheme.
std::vector<OracleCase> OurCases() {
  std::vector<OracleCase> cases;
  for (const auto& c : testkit::ConvertedPictures()) {
    const std::string stem = std::filesystem::path(c.name).stem().string();
    auto koala = std::make_unique<KoalaFile>();
    BuildKoala(*c.single, *koala);
    cases.push_back({stem + ".kla", Bytes(koala->begin(), koala->end())});
    auto drazlace = std::make_unique<DrazlaceFile>();
    BuildDrazlace(*c.shared, *drazlace);
    cases.push_back({stem + ".drl", Bytes(drazlace->begin(), drazlace->end())});
    cases.push_back({stem + "-packed.drl", PackDrazlace(*drazlace)});
    auto unshifted = std::make_unique<imaging::ColourPicture>(*c.shared);
    unshifted->shiftB = false;
    BuildDrazlace(*unshifted, *drazlace);
    cases.push_back({stem + "-unshifted.drl", Bytes(drazlace->begin(), drazlace->end())});
    auto truePaint = std::make_unique<TruePaintFile>();
    BuildTruePaint(*c.perFrame, *truePaint);
    cases.push_back({stem + ".mci", Bytes(truePaint->begin(), truePaint->end())});
    const imaging::LevelColours skin = SchemeLevelColours(kColourSchemes[kSkinTone]);
    BuildDrazlace(*c.mci, skin, *drazlace);
    cases.push_back({stem + "-grey.drl", Bytes(drazlace->begin(), drazlace->end())});
    BuildTruePaint(*c.mci, skin, *truePaint);
    cases.push_back({stem + "-grey.mci", Bytes(truePaint->begin(), truePaint->end())});
  }
  return cases;
}

class Recoil : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kRecoil / "recoil2png"))
      GTEST_SKIP() << "no independent decoder: " << (kRecoil / "recoil2png").string()
                   << " is not there";
  }
};

TEST_F(Recoil, OurFilesShowWhatRecoilShows) {
  const std::vector<OracleCase> cases = OurCases();
  if (cases.empty()) GTEST_SKIP() << "the shared test pictures are not there";
  testkit::TempDir dir;
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSame(OursShows(c.bytes, c.name), RecoilShows(dir, c.name, c.bytes));
  }
}

TEST_F(Recoil, RandomFilesInEachLayoutShowWhatRecoilShows) {
  testkit::TempDir dir;
  for (const OracleCase& c : RandomCases()) {
    SCOPED_TRACE(c.name);
    ExpectSame(OursShows(c.bytes, c.name), RecoilShows(dir, c.name, c.bytes));
  }
}

}  // namespace
}  // namespace quellmoor::c64
