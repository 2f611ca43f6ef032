/*
 * Builds PNG and JPEG pictures in memory, decodes them and checks either the resulting pixels or
 * the exact error text. The byte arrays pass through a temporary stdio file to the decoders, while
 * the last test writes real files and goes through ReadPicture, which picks a decoder from the
 * content. PNG results are compared exactly and JPEG results within a tolerance. Pictures larger
 * than 320 x 200 are expected back as their top-left part, so several tests choose sizes on one
 * side or the other of that area. The tests share only stateless helpers and may run in any order.
 */
#include "Fixtures.h"

#include "cli/ConvertError.h"
#include "cli/PictureReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <memory>
#include <png.h>
#include <string>
#include <zlib.h>

namespace quellmoor::cli {
namespace {

using bitmap::Bitmap;
using bitmap::Rgb;
using testing::Bytes;
using testing::TempDir;

// unique_ptr calls this only for a non-null pointer, so fclose never receives null. Closing a
// tmpfile also deletes it.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Writing leaves the position at the end of the file, so without the rewind a decoder would find
// no data.
File MemoryFile(const Bytes& bytes) {
  File file(std::tmpfile());
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::rewind(file.get());
  return file;
}

Bitmap Png(const Bytes& bytes, const bitmap::DecodeLimits& limits = {}) {
  // The temporary File lives until the end of the full expression, so the stream stays open for
  // the whole decode and is closed before the caller gets the bitmap, or while an exception
  // unwinds.
  return DecodePng(MemoryFile(bytes).get(), limits);
}
Bitmap Jpeg(const Bytes& bytes, const bitmap::DecodeLimits& limits = {}) {
  return DecodeJpeg(MemoryFile(bytes).get(), limits);
}

// The requested size must not exceed the picture's, since At is called for each requested pixel.
Bitmap TopLeft(const Bitmap& picture, int width, int height) {
  Bitmap part(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) part.Set(x, y, picture.At(x, y));
  return part;
}

// Turns a throw into comparable text. An action that returns normally yields "(no error)", so a
// test expecting a message fails instead of passing silently. Exceptions not derived from
// std::exception go through to the caller.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(DetectKind, LooksAtTheContentOnly) {
  struct Case {
    Bytes head;
    PictureKind kind;
  };
  // BMP is the fallback for anything unrecognised, including seven of the eight PNG signature
  // bytes and empty input, for which data() may be null. JPEG needs its first three bytes: FF D8
  // FF matches, FF D8 00 does not.
  const Case cases[] = {
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, PictureKind::kPng},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, PictureKind::kBmp},  // cut short
      {{0xFF, 0xD8, 0xFF, 0xE0}, PictureKind::kJpeg},
      {{0xFF, 0xD8, 0xFF}, PictureKind::kJpeg},
      {{0xFF, 0xD8, 0x00}, PictureKind::kBmp},
      {{'B', 'M', 0, 0}, PictureKind::kBmp},
      {{'G', 'I', 'F', '8', '9', 'a'}, PictureKind::kGif},
      {{}, PictureKind::kBmp},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectKind(c.head.data(), c.head.size()), c.kind);
}

// Each PNG layout, with the pixels it must become: 8-bit RGB, alpha over white.
TEST(DecodePng, EveryLayoutBecomesWhatItShows) {
  const int kGrey = PNG_COLOR_TYPE_GRAY, kRgb = PNG_COLOR_TYPE_RGB,
            kPalette = PNG_COLOR_TYPE_PALETTE, kGreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA,
            kRgba = PNG_COLOR_TYPE_RGB_ALPHA;
  // The rows hold samples packed as the PNG stores them, so at low bit depths one byte carries
  // several pixels.
  struct Case {
    const char* name;
    testing::PngSpec spec;
    std::vector<Bytes> rows;
    std::vector<bitmap::Pixel> expected;  // row by row
  };
  // Low-depth greys are stretched to the full range: in 0x5F the samples 5 and 15 become 5 * 17 =
  // 0x55 and 15 * 17 = 255. The 9-pixel row at 1 bit spills into a second byte, whose top bit is
  // the last pixel. For rgba, 100 at alpha 64 over white gives (100*64 + 255*191 + 127) / 255 =
  // 216. A sample equal to the colour key is fully transparent and so turns white.
  const Case cases[] = {
      {"rgb 8",
       {3, 1, kRgb, 8},
       {{1, 2, 3, 200, 100, 50, 255, 0, 0}},
       {Rgb(1, 2, 3), Rgb(200, 100, 50), Rgb(255, 0, 0)}},
      {"grey 8",
       {2, 2, kGrey, 8},
       {{0, 77}, {128, 255}},
       {Rgb(0, 0, 0), Rgb(77, 77, 77), Rgb(128, 128, 128), Rgb(255, 255, 255)}},
      {"grey 1",
       {9, 1, kGrey, 1},
       {{0b1010'0000, 0b1000'0000}},
       {Rgb(255, 255, 255), 0, Rgb(255, 255, 255), 0, 0, 0, 0, 0, Rgb(255, 255, 255)}},
      {"grey 4", {2, 1, kGrey, 4}, {{0x5F}}, {Rgb(0x55, 0x55, 0x55), Rgb(255, 255, 255)}},
      {"palette 4",
       {3, 1, kPalette, 4, false, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
       {{0x21, 0x00}},
       {Rgb(70, 80, 90), Rgb(40, 50, 60), Rgb(10, 20, 30)}},
      // alphas 0 and 128 over white: 255, and (40*128 + 255*127 + 127) / 255 = 147
      {"palette with tRNS",
       {3, 1, kPalette, 8, false, {10, 20, 30, 40, 50, 60, 0, 0, 0}, {0, 128}},
       {{0, 1, 2}},  // index 2 has no alpha entry: opaque
       {Rgb(255, 255, 255), Rgb(147, 152, 157), Rgb(0, 0, 0)}},
      {"grey with alpha", {2, 1, kGreyAlpha, 8}, {{0, 255, 0, 128}}, {0, Rgb(127, 127, 127)}},
      {"rgba 8",
       {3, 1, kRgba, 8},
       {{10, 20, 30, 255, 10, 20, 30, 0, 0, 100, 200, 64}},
       {Rgb(10, 20, 30), Rgb(255, 255, 255), Rgb(191, 216, 241)}},
      // 16-bit samples are rounded: v / 257 to the nearest; 25800 = 257 * 100 + 100 -> 100,
      // 25900 = 257 * 100 + 200 -> 101.
      {"rgb 16",
       {2, 1, kRgb, 16},
       {{0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80, 0x64, 0xC8, 0x65, 0x2C, 0x00, 0x01}},
       {Rgb(255, 0, 128), Rgb(100, 101, 0)}},
      {"grey 16 with colour key",
       {2, 1, kGrey, 16, false, {}, {0x12, 0x34}},
       {{0x12, 0x34, 0x00, 0x00}},
       {Rgb(255, 255, 255), 0}},
      {"rgb with colour key",
       {2, 1, kRgb, 8, false, {}, {0, 1, 0, 2, 0, 3}},
       {{1, 2, 3, 1, 2, 4}},
       {Rgb(255, 255, 255), Rgb(1, 2, 4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap picture;
    ASSERT_NO_THROW(picture = Png(testing::EncodePng(c.spec, c.rows)));
    // The size is asserted before the loop because the index into Pixels() and expected is
    // computed from the spec. A failed ASSERT leaves the test, so later layouts are then not
    // tried.
    ASSERT_EQ(picture.Width(), c.spec.width);
    ASSERT_EQ(picture.Height(), c.spec.height);
    for (int i = 0; i < c.spec.width * c.spec.height; ++i)
      EXPECT_EQ(picture.Pixels()[static_cast<std::size_t>(i)],
                c.expected[static_cast<std::size_t>(i)])
          << "pixel " << i;
  }
}

TEST(DecodePng, KeepsTheTopLeftOfLargerPicturesInterlacedOrNot) {
  // Neither side is a multiple of 8, so the interlaced source also has incomplete Adam7 blocks at
  // its right and bottom edges.
  const Bitmap source = testing::PhotoLike(405, 263, 3);
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    EXPECT_EQ(Png(testing::EncodeRgbPng(source, interlaced)), TopLeft(source, 320, 200));
  }
  // Smaller than the kept area, with sizes that leave some Adam7 passes empty.
  for (int size : {1, 2, 5}) {
    // At 1 x 2 only passes 1 and 7 hold a pixel; the other five start at a column or row the
    // picture does not have.
    const Bitmap small = testing::PhotoLike(size, size + 1, 4);
    EXPECT_EQ(Png(testing::EncodeRgbPng(small, true)), small) << size;
  }
}

// Only the kept rows are decoded: a picture 800,000 rows tall whose file holds just the first
// 200 rows (and no end) still loads, which it could not if the reader went on.
TEST(DecodePng, StopsReadingAfterTheLastKeptRow) {
  // Built by hand: libpng writes no IDAT before its buffer fills or the picture ends.
  Bytes file(std::begin(kSignature), std::end(kSignature));
  // Appends one PNG chunk: big-endian data length, type, data, CRC. The length counts the data
  // alone, while the CRC covers type and data, which is why the two are joined in body first.
  auto chunk = [&file](const char* type, const Bytes& data) {
    for (int shift = 24; shift >= 0; shift -= 8)
      file.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    const uLong crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
      file.push_back(static_cast<std::uint8_t>(crc >> shift));
  };
  // 320 x 800,000, 8-bit grey, not interlaced.
  chunk("IHDR", {0, 0, 0x01, 0x40, 0, 0x0C, 0x35, 0, 8, 0, 0, 0, 0});
  Bytes rows;
  for (int y = 0; y < 200; ++y) {
    rows.push_back(0);  // filter type None
    // The cast keeps the low 8 bits, as x goes up to 319. Using both coordinates makes a shifted
    // row or column show up in the final pixel check.
    for (int x = 0; x < 320; ++x) rows.push_back(static_cast<std::uint8_t>(x ^ y));
  }
  z_stream zlib{};
  deflateInit(&zlib, Z_DEFAULT_COMPRESSION);
  // deflateBound is meant for a stream finished in one call; the extra 64 bytes leave room for the
  // marker a sync flush adds.
  Bytes compressed(deflateBound(&zlib, static_cast<uLong>(rows.size())) + 64);
  zlib.next_in = rows.data();
  zlib.avail_in = static_cast<uInt>(rows.size());
  zlib.next_out = compressed.data();
  zlib.avail_out = static_cast<uInt>(compressed.size());
  ASSERT_EQ(deflate(&zlib, Z_SYNC_FLUSH), Z_OK);  // every byte out, the stream left open
  // Trims the buffer to the bytes written, so that no unused tail ends up in the IDAT chunk.
  compressed.resize(zlib.total_out);
  deflateEnd(&zlib);
  chunk("IDAT", compressed);

  const Bitmap picture = Png(file);
  ASSERT_EQ(picture.Width(), 320);
  ASSERT_EQ(picture.Height(), 200);
  // Row 199 is the last one kept and also the last one in the file; the expected grey is 5 ^ 199 =
  // 194.
  EXPECT_EQ(picture.At(5, 199), bitmap::Grey(5 ^ 199));
}

TEST(DecodePng, RefusesBrokenAndOversizedFiles) {
  const Bytes good = testing::EncodeRgbPng(testing::PhotoLike(40, 30));
  // At 40 x 30 the whole picture is kept, so the missing half is needed, unlike the absent rows in
  // the previous test.
  Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  Bytes badCrc = good;
  // The first IDAT starts at 33: 8 signature bytes plus 25 for IHDR (length 4, type 4, data 13,
  // CRC 4). Its length is at 33 to 36, its type at 37 to 40 and its data from 41, so the CRC
  // begins at 41 + idatLength. This relies on the encoder writing no chunk between the two.
  const std::size_t idatLength =
      std::size_t{good[33]} << 24 | good[34] << 16 | good[35] << 8 | good[36];
  badCrc[41 + idatLength] ^= 0xFF;  // the CRC of the first IDAT chunk, which follows IHDR
  Bytes badHeader = good;
  badHeader[16] = 0x7F;  // width > 2^31
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
    bitmap::DecodeLimits limits;
  };
  // The header's CRC is not recomputed after the edit, so the CRC error is what gets reported. The
  // last limit, 1199, is one below 40 * 30 = 1200.
  const Case cases[] = {
      {"truncated", truncated, "PNG image is not valid: the file ends early", {}},
      {"bad crc", badCrc, "PNG image is not valid: IDAT: CRC error", {}},
      {"bad header", badHeader, "PNG image is not valid: IHDR: CRC error", {}},
      {"too large", good, "PNG image is too large (40 x 30 pixels)", {320, 200, 1199}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf([&] { Png(c.file, c.limits); }), c.message);
  }
}

// JPEG is lossy: flat 16 x 16 blocks at quality 100 come back within a few levels, which is
// enough to tell a swapped, dropped or misplaced channel.
void ExpectNear(const Bitmap& actual, const Bitmap& expected, int tolerance) {
  // The sizes must match before the loops, which read both pictures at the same coordinates. In a
  // helper, a failed ASSERT returns only from the helper and the calling test continues.
  ASSERT_EQ(actual.Width(), expected.Width());
  ASSERT_EQ(actual.Height(), expected.Height());
  // Tracks the largest difference in any channel, so a bad picture gives one failure instead of
  // one for each pixel.
  int worst = 0;
  for (int y = 0; y < actual.Height(); ++y)
    for (int x = 0; x < actual.Width(); ++x) {
      const bitmap::Pixel a = actual.At(x, y), e = expected.At(x, y);
      worst = std::max({worst, std::abs(bitmap::Red(a) - bitmap::Red(e)),
                        std::abs(bitmap::Green(a) - bitmap::Green(e)),
                        std::abs(bitmap::Blue(a) - bitmap::Blue(e))});
    }
  EXPECT_LE(worst, tolerance);
}

Bitmap Blocks(int width, int height, bool grey) {
  Bitmap picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Gives neighbouring blocks different colours. At (16, 16) block is 7 + 13 = 20, so r = 740
      // % 256 = 228, g = 1820 % 256 = 28 and b = 27. Blocks of 16 also line up with JPEG's coding
      // units, even with halved chroma, so colours do not bleed across edges.
      const int block = (x / 16) * 7 + (y / 16) * 13;
      const auto r = static_cast<std::uint8_t>(block * 37 % 256);
      picture.Set(x, y,
                  grey ? bitmap::Grey(r)
                       : Rgb(r, static_cast<std::uint8_t>(block * 91 % 256),
                             static_cast<std::uint8_t>(255 - r)));
    }
  return picture;
}

TEST(DecodeJpeg, GreyAndColourBaselineAndProgressive) {
  for (bool grey : {false, true})
    for (bool progressive : {false, true}) {
      SCOPED_TRACE(std::string(grey ? "grey" : "colour") + (progressive ? " progressive" : ""));
      // 400 x 240 is cropped by the decoder, whereas 48 x 32 below must come back whole.
      const Bitmap large = Blocks(400, 240, grey);
      ExpectNear(Jpeg(testing::EncodeJpeg(large, grey, progressive)), TopLeft(large, 320, 200), 3);
      const Bitmap small = Blocks(48, 32, grey);
      ExpectNear(Jpeg(testing::EncodeJpeg(small, grey, progressive)), small, 3);
    }
}

TEST(DecodeJpeg, RefusesCmykAndBrokenFiles) {
  // libjpeg writes a four-channel CMYK JPEG on request.
  Bytes cmyk;
  {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error manager has to be set before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 16;
    cinfo.image_height = 16;
    cinfo.input_components = 4;
    // jpeg_set_defaults derives the file's colour space from this, so it must be set first.
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(16 * 4, 100);
    for (int y = 0; y < 16; ++y) {
      JSAMPROW pointer = row.data();
      jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are final only after jpeg_finish_compress. The memory comes from malloc
    // inside jpeg_mem_dest and belongs to the caller, hence the copy and the free.
    cmyk.assign(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
  const Bytes good = testing::EncodeJpeg(Blocks(64, 48, false), false, false);
  Bytes badMarker = {0xFF, 0xD8, 0xFF, 0xD9};  // SOI, then EOI: no frame between
  // A progressive JPEG keeps every coefficient until its last scan: at 16,000 x 16,000 that is
  // 1.5 GB, which the decoder must refuse before it allocates.
  Bytes huge = testing::EncodeJpeg(Blocks(16, 16, false), false, true);
  for (std::size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC2) {  // SOF2: length, precision, height, width
      // Writes 0x3E80 = 16,000 as both height and width. The scan data still describes 16 x 16
      // pixels, which does not matter as the refusal is due before it is decoded.
      huge[i + 5] = huge[i + 7] = 0x3E;
      huge[i + 6] = huge[i + 8] = 0x80;
      break;
    }
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
    bitmap::DecodeLimits limits;
  };
  // The last limit of "too large" is 3071, one below 64 * 48 = 3072.
  const Case cases[] = {
      {"cmyk", cmyk, "CMYK JPEG images are not supported", {}},
      {"no frame", badMarker, "JPEG image is not valid: JPEG datastream contains no image", {}},
      {"too large", good, "JPEG image is too large (64 x 48 pixels)", {320, 200, 3071}},
      {"too much memory", huge, "JPEG image needs too much memory to decode", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf([&] { Jpeg(c.file, c.limits); }), c.message);
  }
}

// A cut JPEG is refused, as a cut PNG is: what libjpeg fills in for the rest (grey) is not the
// picture.
TEST(DecodeJpeg, TruncatedFileIsRefused) {
  // The picture is exactly as large as the kept area, so the decoder needs its last row and cannot
  // stop before the cut.
  const Bytes good = testing::EncodeJpeg(testing::PhotoLike(320, 200), false, false);
  const Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  EXPECT_EQ(MessageOf([&] { Jpeg(cut); }), "JPEG image is not valid: the file ends early");
}

TEST(ReadPicture, ChoosesTheDecoderByContentNotByName) {
  TempDir dir;
  const Bitmap source = testing::PhotoLike(50, 40, 9);
  testing::WriteFile(dir / "really-a-png.jpg", testing::EncodeRgbPng(source));
  EXPECT_EQ(ReadPicture(dir / "really-a-png.jpg"), source);

  const Bitmap blocks = Blocks(32, 32, false);
  testing::WriteFile(dir / "really-a-jpeg.bmp", testing::EncodeJpeg(blocks, false, false));
  ExpectNear(ReadPicture(dir / "really-a-jpeg.bmp"), blocks, 3);

  // A bitmap, damaged or not, and a file that cannot be opened go to the BMP reader, with its
  // result and its messages.
  testing::WriteFile(dir / "really-a-bmp.png", testing::EncodeBmp24(source));
  testing::WriteFile(dir / "short.png", Bytes{'B', 'M', 0x10, 0, 0});
  for (const std::string name : {"really-a-bmp.png", "short.png", "missing.png"}) {
    SCOPED_TRACE(name);
    Bitmap fromReader;
    // The expected text comes from the BMP reader itself, so this test need not change when those
    // messages do. For the intact bitmap both sides are "(no error)".
    std::string readerMessage = MessageOf([&] { bitmap::LoadFromFile(fromReader, dir / name); });
    Bitmap picture;
    EXPECT_EQ(MessageOf([&] { picture = ReadPicture(dir / name); }), readerMessage);
    // When ReadPicture throws, picture keeps its default value, so this also requires a failed
    // LoadFromFile to leave fromReader equal to an empty Bitmap.
    EXPECT_EQ(picture, fromReader);
  }
}

}  // namespace
}  // namespace quellmoor::cli
