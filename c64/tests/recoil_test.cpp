// The readers against an independent decoder: what we read from a Koala, Drazlace (plain and
// packed), True Paint, FLI Graph or Gunpaint file shows what RECOIL's recoil2png shows of the
// same file, pixel for pixel in the pepto palette, for files we wrote and for files of random
// bytes in each layout (every bit pair, nibble and cell). recoil2png blends the two frames of an
// interlaced picture in sRGB bytes, floor((a + b) / 2) per channel, frame B one pixel to the
// right, so ours are blended the same way here; of an FLI picture it shows screen columns
// 24-319, past the FLI bug's band. Skipped when ../shared/recoil is not there.

#include "converted_pictures.h"
#include "test_files.h"

#include "c64/C64Picture.h"
#include "c64/Drazlace.h"
#include "c64/Fli.h"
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
  if (read->picture.layout == imaging::ColourLayout::kSingleFrame ||
      read->picture.layout == imaging::ColourLayout::kFli)
    return a;
  bitmap::Bitmap blend(imaging::kPictureWidth, imaging::kPictureHeight);
  for (std::size_t i = 0; i < blend.Pixels().size(); ++i) {
    const bitmap::Pixel p = a.Pixels()[i], q = b.Pixels()[i];
    blend.Pixels()[i] = bitmap::Rgb((bitmap::Red(p) + bitmap::Red(q)) / 2,
                                    (bitmap::Green(p) + bitmap::Green(q)) / 2,
                                    (bitmap::Blue(p) + bitmap::Blue(q)) / 2);
  }
  return blend;
}

// `left`: the first screen column recoil2png shows (24 for FLI).
void ExpectSame(const bitmap::Bitmap& ours, const bitmap::Bitmap& recoil, int left = 0) {
  ASSERT_EQ(recoil.Width(), 320 - left);
  ASSERT_EQ(recoil.Height(), 200);
  int differ = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = left; x < 320; ++x)
      if ((ours.At(x, y) & 0xFFFFFF) != (recoil.At(x - left, y) & 0xFFFFFF) && differ++ < 3)
        ADD_FAILURE() << "pixel (" << x << "," << y << "): ours " << std::hex
                      << (ours.At(x, y) & 0xFFFFFF) << ", recoil2png " << recoil.At(x - left, y);
  EXPECT_EQ(differ, 0) << "pixels differ";
}

void ExpectSameAsRecoil(const testkit::TempDir& dir, const std::string& name, const Bytes& bytes) {
  const std::string extension = std::filesystem::path(name).extension().string();
  const bool fli = extension == ".bml" || extension == ".gun" || extension == ".ifl";
  ExpectSame(OursShows(bytes, name), RecoilShows(dir, name, bytes), fli ? 24 : 0);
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
    Bytes fli = RandomBytes(kFliGraphBytes, seed + 30);
    fli[0] = 0x00;
    fli[1] = 0x3B;
    cases.push_back({"random" + std::to_string(seed) + ".bml", fli});
    Bytes gunpaint = RandomBytes(kGunpaintBytes, seed + 40);
    gunpaint[0] = 0x00;
    gunpaint[1] = 0x40;
    cases.push_back({"random" + std::to_string(seed) + (seed == 1 ? ".gun" : ".ifl"), gunpaint});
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
    auto fli = std::make_unique<FliGraphFile>();
    BuildFliGraph(*c.fli, *fli);
    cases.push_back({stem + ".bml", Bytes(fli->begin(), fli->end())});
    auto gunpaint = std::make_unique<GunpaintFile>();
    BuildGunpaint(*c.ifli, *gunpaint);
    cases.push_back({stem + ".gun", Bytes(gunpaint->begin(), gunpaint->end())});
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
    ExpectSameAsRecoil(dir, c.name, c.bytes);
  }
}

TEST_F(Recoil, RandomFilesInEachLayoutShowWhatRecoilShows) {
  testkit::TempDir dir;
  for (const OracleCase& c : RandomCases()) {
    SCOPED_TRACE(c.name);
    ExpectSameAsRecoil(dir, c.name, c.bytes);
  }
}

}  // namespace
}  // namespace quellmoor::c64
