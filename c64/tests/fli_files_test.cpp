// The FLI Graph and Gunpaint files: every block where the layout puts it, read back to the
// picture written (as far as the file holds it) and written again to the same bytes, for pictures
// of random bytes in each layout and for the conversion's own.

#include "colour_pictures.h"
#include "converted_pictures.h"

#include "c64/C64Picture.h"
#include "c64/Fli.h"
#include "c64/ReadError.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quellmoor::c64 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using imaging::ColourLayout;

static_assert(kFliGraphBytes == 17474 && kFliGraphBackgroundOffset == 2 &&
              kFliGraphColourRamOffset == 258 && kFliGraphScreensOffset == 1282 &&
              kFliGraphBitmapOffset == 9474);
static_assert(kGunpaintBytes == 33603 && kGunpaintScreensAOffset == 2 &&
              kGunpaintBitmapAOffset == 8194 && kGunpaintColourRamOffset == 16386 &&
              kGunpaintScreensBOffset == 17410 && kGunpaintBitmapBOffset == 25602 &&
              kGunpaintSignatureOffset == 1002);
static_assert(GunpaintBackgroundOffset(0) == 16209 && GunpaintBackgroundOffset(176) == 16385 &&
              GunpaintBackgroundOffset(177) == 18410 && GunpaintBackgroundOffset(196) == 18429 &&
              GunpaintBackgroundOffset(197) == 18429 && GunpaintBackgroundOffset(199) == 18429);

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

struct Format {
  const char* name;
  const char* fileName;
  ColourLayout layout;
  C64Format format;
  Bytes (*write)(const imaging::ColourPicture&);
};
const Format kFormats[] = {
    {"FLI Graph", "x.bml", ColourLayout::kFli, C64Format::kFliGraph, FliGraphBytes},
    {"Gunpaint", "x.gun", ColourLayout::kIfli, C64Format::kGunpaint, GunpaintBytes},
};

// What a file of `format` holds of `picture`: the colours' low nibbles, no single background or
// per-cell screen; for FLI Graph frame A in both frames, for Gunpaint line 196's background in
// the lines after it.
imaging::ColourPicture Held(const Format& format, imaging::ColourPicture picture) {
  picture.layout = format.layout;
  picture.background = 0;
  picture.a.screen.fill(0);
  picture.b.screen.fill(0);
  for (auto& c : picture.colourRam) c &= 15;
  for (auto& c : picture.lineBackground) c &= 15;
  if (format.layout == ColourLayout::kFli) picture.b = picture.a;
  if (format.layout == ColourLayout::kIfli)
    for (int y = kGunpaintSharedBackgroundLine + 1; y < imaging::kFrameHeight; ++y)
      picture.lineBackground[std::size_t(y)] =
          picture.lineBackground[std::size_t(kGunpaintSharedBackgroundLine)];
  return picture;
}

void ExpectZero(const Bytes& file, std::size_t from, std::size_t to, const char* what) {
  for (std::size_t i = from; i < to; ++i) ASSERT_EQ(file[i], 0) << what << " at " << i;
}

void ExpectScreens(const Bytes& file, std::size_t offset, const imaging::ColourFrame& frame,
                   std::size_t signatureAt) {
  for (std::size_t k = 0; k < 8; ++k) {
    const std::size_t screen = offset + 1024 * k;
    for (std::size_t i = 0; i < 1000; ++i)
      ASSERT_EQ(file[screen + i], frame.screens[k][i]) << "screen " << k << " cell " << i;
    if (screen + 1000 != signatureAt) ExpectZero(file, screen + 1000, screen + 1024, "screen gap");
  }
}

void ExpectBitmap(const Bytes& file, std::size_t offset, const imaging::ColourFrame& frame) {
  const auto codes = testkit::DecodeBitmap(file.data() + offset);
  ASSERT_TRUE(*codes == frame.codes) << "the bitmap at " << offset;
}

TEST(FliFiles, FliGraphHoldsEveryBlockWhereItsLayoutSays) {
  const auto picture = testkit::NoisyFliPicture(3, ColourLayout::kFli);
  const Bytes file = FliGraphBytes(*picture);
  ASSERT_EQ(file.size(), 17474u);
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
  for (std::size_t y = 177; y <= 196; ++y)
    ASSERT_EQ(file[18233 + y], picture->lineBackground[y] & 15) << "line " << y;
  ExpectZero(file, 18430, 18434, "after the late backgrounds");
  for (std::size_t k = 1; k < 8; ++k)
    ExpectZero(file, 17410 + 1024 * k + 1000, 17410 + 1024 * (k + 1), "screen B gap");
  ExpectBitmap(file, 25602, picture->b);
  EXPECT_EQ(file[33602], 0);
}

TEST(FliFiles, ReadBackToWhatTheFileHoldsAndWrittenAgainToTheSameBytes) {
  const auto converted = testkit::ConvertedPictures();
  for (const Format& format : kFormats) {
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
      const imaging::ColourPicture held = Held(format, *picture);
      EXPECT_TRUE(read->picture.a == held.a) << "frame A";
      EXPECT_TRUE(read->picture.b == held.b) << "frame B";
      EXPECT_TRUE(read->picture.colourRam == held.colourRam) << "colour RAM";
      EXPECT_TRUE(read->picture.lineBackground == held.lineBackground) << "backgrounds";
      EXPECT_TRUE(read->picture == held);
      EXPECT_TRUE(format.write(read->picture) == file) << "written again, the bytes differ";
      // Told by its bytes, whatever the name.
      EXPECT_EQ(ReadC64Picture(file, "picture")->format, format.format);
      EXPECT_TRUE(IsC64File(file, "picture.png"));
    }
  }
}

TEST(FliFiles, GunpaintWithoutTheSignatureReadsAlike) {
  const auto picture = testkit::NoisyFliPicture(5, ColourLayout::kIfli);
  Bytes file = GunpaintBytes(*picture);
  const auto signed_ = ReadC64Picture(file, "x.gun");
  std::fill_n(file.begin() + kGunpaintSignatureOffset, kGunpaintSignature.size(), 0x5A);
  const auto unsigned_ = ReadC64Picture(file, "x.ifl");
  EXPECT_EQ(unsigned_->format, C64Format::kGunpaint);
  EXPECT_TRUE(unsigned_->picture == signed_->picture);
  EXPECT_EQ(signed_->description,
            "Gunpaint picture, 320 x 200 interlaced FLI, a background per line");
  EXPECT_EQ(ReadC64Picture(FliGraphBytes(*picture), "x")->description,
            "FLI Graph picture, 160 x 200 FLI, a background per line");
}

}  // namespace
}  // namespace quellmoor::c64
