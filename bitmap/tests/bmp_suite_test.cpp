// The public BMP suite: good files against the suite's own reference decodes, questionable and
// bad files against what this reader decides for each.

#include "bitmap/BmpReader.h"
#include "bitmap/tests/SamePicture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quellmoor::bitmap {
namespace {

namespace fs = std::filesystem;
using test::SamePicture;

const fs::path kSuite = fs::path(QUELLMOOR_TESTDATA_DIR) / "bmpsuite";

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A binary PPM (P6, maxval 255) as a Bitmap.
Bitmap ReadPpm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0;
  int height = 0;
  int maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || !in) throw std::runtime_error("bad PPM " + path.string());
  Bitmap b(width, height);
  for (Pixel& p : b.Pixels()) {
    char rgb[3];
    if (!in.read(rgb, 3)) throw std::runtime_error("short PPM " + path.string());
    p = Rgb(static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
            static_cast<std::uint8_t>(rgb[2]));
  }
  return b;
}

std::optional<fs::path> ReferenceOf(const std::string& name) {
  fs::path ref = kSuite / "ref" / name;
  ref.replace_extension(".ppm");
  if (fs::exists(ref)) return ref;
  return std::nullopt;
}

// Every suite file, as "folder/name.bmp".
std::vector<std::string> SuiteFiles(const std::vector<std::string>& folders) {
  std::vector<std::string> names;
  for (const std::string& folder : folders)
    for (const auto& entry : fs::directory_iterator(kSuite / folder))
      if (entry.path().extension() == ".bmp")
        names.push_back(folder + "/" + entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the reader does with each questionable, bad or foreign file: nullopt loads it (and
// matches the reference where the suite has one), a fault refuses it.
const std::map<std::string, std::optional<BitmapFault>> kDecisions = {
    // Rare but sound variants: loaded.
    {"q/pal1p1.bmp", std::nullopt},       // a one-entry table: index 1 is black
    {"q/pal4rlecut.bmp", std::nullopt},   // ends early: the rest is black
    {"q/pal4rletrns.bmp", std::nullopt},  // deltas: skipped pixels are black
    {"q/pal8rlecut.bmp", std::nullopt},
    {"q/pal8rletrns.bmp", std::nullopt},
    {"q/pal8offs.bmp", std::nullopt},    // unused bytes before the pixels
    {"q/pal8os2-hs.bmp", std::nullopt},  // file size and reserved bytes are not used
    {"q/pal8os2-sz.bmp", std::nullopt},
    {"q/pal8os2sp.bmp", std::nullopt},  // see OS2TableRunningPastThePixelOffset below
    {"q/pal8os2v2.bmp", std::nullopt},  // a 64-byte header, read as a Windows one
    {"q/pal8os2v2-sz.bmp", std::nullopt},
    {"q/pal8os2v2-40sz.bmp", std::nullopt},
    {"q/pal8oversizepal.bmp", std::nullopt},  // 300 entries for 8 bits
    {"q/rgb16-231.bmp", std::nullopt},
    {"q/rgb16-3103.bmp", std::nullopt},
    {"q/rgb16faketrns.bmp", std::nullopt},
    {"q/rgb24largepal.bmp", std::nullopt},
    {"q/rgb24lprof.bmp", std::nullopt},
    {"q/rgb32-111110.bmp", std::nullopt},
    {"q/rgb32-7187.bmp", std::nullopt},
    {"q/rgb32-xbgr.bmp", std::nullopt},
    {"q/rgb32fakealpha.bmp", std::nullopt},
    {"q/rgb32h52.bmp", std::nullopt},
    {"q/rgba16-1924.bmp", std::nullopt},  // alpha masks are ignored
    {"q/rgba16-4444.bmp", std::nullopt},
    {"q/rgba16-5551.bmp", std::nullopt},
    {"q/rgba32-1.bmp", std::nullopt},
    {"q/rgba32-1010102.bmp", std::nullopt},
    {"q/rgba32-2.bmp", std::nullopt},
    {"q/rgba32-61754.bmp", std::nullopt},
    {"q/rgba32-81284.bmp", std::nullopt},
    {"q/rgba32h56.bmp", std::nullopt},
    // Variants outside the accepted depths, compressions and header kinds: refused.
    {"q/pal1huffmsb.bmp", BitmapFault::kCompressionDepthMismatch},  // Huffman, 1 bit
    {"q/pal2.bmp", BitmapFault::kBadBitCount},
    {"q/pal2color.bmp", BitmapFault::kBadBitCount},
    {"q/pal8os2v2-16.bmp", BitmapFault::kBadHeaderSize},  // a 16-byte header
    {"q/rgb24jpeg.bmp", BitmapFault::kBadBitCount},       // 0 bits: JPEG inside
    {"q/rgb24png.bmp", BitmapFault::kBadBitCount},
    {"q/rgb24rle24.bmp", BitmapFault::kBadCompression},
    {"q/rgba32abf.bmp", BitmapFault::kBadCompression},  // alpha bit-fields
    {"q/rgba64.bmp", BitmapFault::kBadBitCount},
    // Bad files.
    {"b/badbitcount.bmp", BitmapFault::kBadBitCount},
    {"b/badbitssize.bmp", std::nullopt},  // image size beyond the file: what is there
    {"b/baddens1.bmp", std::nullopt},
    {"b/baddens2.bmp", std::nullopt},
    {"b/badfilesize.bmp", std::nullopt},
    {"b/badheadersize.bmp", std::nullopt},  // 66 bytes: a Windows header of 40 or more
    {"b/badpalettesize.bmp", BitmapFault::kShortColourTable},
    {"b/badplanes.bmp", BitmapFault::kBadPlanes},
    {"b/badrle.bmp", std::nullopt},  // runs past the row or the picture are dropped
    {"b/badrle4.bmp", std::nullopt},
    {"b/badrle4bis.bmp", std::nullopt},
    {"b/badrle4ter.bmp", std::nullopt},
    {"b/badrlebis.bmp", std::nullopt},
    {"b/badrleter.bmp", std::nullopt},
    {"b/badwidth.bmp", BitmapFault::kBadWidth},
    {"b/pal8badindex.bmp", std::nullopt},  // indices beyond the table are black
    {"b/reallybig.bmp", BitmapFault::kTooManyPixels},
    {"b/rgb16-880.bmp", std::nullopt},  // a zero mask: that channel is 0
    {"b/rletopdown.bmp", BitmapFault::kTopDownRle},
    {"b/shortfile.bmp", std::nullopt},  // ends early: the rest is black
    {"x/ba-bm.bmp", BitmapFault::kBadSignature},
};

// The outcome of decoding `bytes`: the picture, or the fault.
struct Outcome {
  std::optional<Bitmap> picture;
  std::optional<BitmapFault> fault;
  std::string message;
};

Outcome Decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {}) {
  try {
    return {DecodeBmp(bytes, limits), std::nullopt, {}};
  } catch (const BitmapError& e) {
    return {std::nullopt, e.Fault(), e.what()};
  }
}

class BmpSuite : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kSuite)) GTEST_SKIP() << "no BMP suite at " << kSuite;
  }
};

TEST_F(BmpSuite, GoodFilesMatchTheirReferences) {
  const auto files = SuiteFiles({"g"});
  EXPECT_EQ(files.size(), 27u);
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const auto ref = ReferenceOf(name);
    ASSERT_TRUE(ref) << "no reference";
    const Outcome got = Decode(ReadAll(kSuite / name));
    ASSERT_TRUE(got.picture) << got.message;
    EXPECT_TRUE(SamePicture(*got.picture, ReadPpm(*ref)));
  }
}

TEST_F(BmpSuite, OtherFilesAreLoadedOrRefusedAsDecided) {
  for (const std::string& name : SuiteFiles({"q", "b", "x"})) {
    SCOPED_TRACE(name);
    const auto decision = kDecisions.find(name);
    ASSERT_NE(decision, kDecisions.end()) << "a suite file without a decision";
    const Outcome got = Decode(ReadAll(kSuite / name));
    if (decision->second) {
      EXPECT_FALSE(got.picture) << "loaded";
      EXPECT_EQ(got.fault, decision->second) << got.message;
      continue;
    }
    ASSERT_TRUE(got.picture) << got.message;
    const auto ref = ReferenceOf(name);
    if (ref) {
      EXPECT_TRUE(SamePicture(*got.picture, ReadPpm(*ref)));
    }
  }
}

// Its OS/2 header implies a 256-entry table, but the file header puts the pixels 12 bytes
// before that table's end (a table of 252 entries): it decodes as its reference shows.
TEST_F(BmpSuite, OS2TableRunningPastThePixelOffset) {
  const Outcome got = Decode(ReadAll(kSuite / "q/pal8os2sp.bmp"));
  ASSERT_TRUE(got.picture) << got.message;
  ASSERT_EQ(got.picture->Width(), 127);
  ASSERT_EQ(got.picture->Height(), 64);
  EXPECT_TRUE(SamePicture(*got.picture, ReadPpm(*ReferenceOf("q/pal8os2sp.bmp"))));
}

TEST_F(BmpSuite, LoadingTheFileGivesWhatDecodingItsBytesGives) {
  for (const std::string& name : SuiteFiles({"g", "q", "b", "x"})) {
    SCOPED_TRACE(name);
    const Outcome fromBytes = Decode(ReadAll(kSuite / name));
    Bitmap loaded;
    try {
      LoadFromFile(loaded, (kSuite / name).string());
      ASSERT_TRUE(fromBytes.picture) << "only the file loads";
      EXPECT_EQ(loaded, *fromBytes.picture);
    } catch (const BitmapError& e) {
      EXPECT_EQ(e.Fault(), fromBytes.fault);
      EXPECT_EQ(e.what(), fromBytes.message);
    }
  }
}

TEST_F(BmpSuite, TighterLimitsKeepTheTopLeftOfTheSamePicture) {
  for (const std::string& name : SuiteFiles({"g", "q", "b"})) {
    SCOPED_TRACE(name);
    const auto bytes = ReadAll(kSuite / name);
    const Outcome full = Decode(bytes);
    if (!full.picture) continue;
    for (const auto& [w, h] : {std::pair{50, 20}, std::pair{1, 64}, std::pair{127, 1}}) {
      const Outcome part = Decode(bytes, {w, h});
      ASSERT_TRUE(part.picture) << part.message;
      ASSERT_EQ(part.picture->Width(), std::min(w, full.picture->Width()));
      ASSERT_EQ(part.picture->Height(), std::min(h, full.picture->Height()));
      for (int y = 0; y < part.picture->Height(); ++y)
        for (int x = 0; x < part.picture->Width(); ++x)
          ASSERT_EQ(part.picture->At(x, y), full.picture->At(x, y)) << w << "x" << h;
    }
  }
}

}  // namespace
}  // namespace quellmoor::bitmap
