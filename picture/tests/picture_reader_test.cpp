// The picture reader's formats beyond BMP, PNG and JPEG's top-left (which the converter's tests
// hold), the Exif orientation, and the reduced whole.

#include "Allocations.h"

#include "picture/Gather.h"
#include "picture/MemoryBudget.h"
#include "picture/PictureReader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>
// clang-format on

namespace quellmoor::picture {
namespace {

using bitmap::Bitmap;
using bitmap::Pixel;
using bitmap::Rgb;
using Bytes = std::vector<std::uint8_t>;

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

File MemoryFile(const Bytes& bytes) {
  File file(std::tmpfile());
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::rewind(file.get());
  return file;
}

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

bool Near(Pixel a, Pixel b, int tolerance) {
  return std::abs(bitmap::Red(a) - bitmap::Red(b)) <= tolerance &&
         std::abs(bitmap::Green(a) - bitmap::Green(b)) <= tolerance &&
         std::abs(bitmap::Blue(a) - bitmap::Blue(b)) <= tolerance;
}

// ---- encoders for the fixtures ----

Bytes EncodePng(const Bitmap& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.Width());
  image.height = static_cast<png_uint_32>(picture.Height());
  image.format = PNG_FORMAT_BGRA;
  std::vector<Pixel> opaque(picture.Pixels().begin(), picture.Pixels().end());
  for (Pixel& p : opaque) p |= 0xFF000000u;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, opaque.data(), 0, nullptr);
  Bytes png(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, opaque.data(), 0, nullptr));
  png.resize(size);
  return png;
}

// An Exif APP1 body (little-endian TIFF) holding one orientation tag.
Bytes ExifOrientation(int value) {
  return {'E',
          'x',
          'i',
          'f',
          0,
          0,  // Exif header
          'I',
          'I',
          42,
          0,
          8,
          0,
          0,
          0,  // TIFF header, IFD0 at 8
          1,
          0,  // one entry
          0x12,
          1,
          3,
          0,
          1,
          0,
          0,
          0,  // 0x0112 orientation, SHORT, 1
          static_cast<std::uint8_t>(value),
          0,
          0,
          0,  // the value
          0,
          0,
          0,
          0};  // no next IFD
}

Bytes EncodeJpeg(const Bitmap& picture, int orientation, bool progressive = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.Width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  for (int i = 0; i < cinfo.num_components; ++i)
    cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  if (orientation != 0) {
    const Bytes exif = ExifOrientation(orientation);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  Bytes row(static_cast<std::size_t>(picture.Width()) * 3);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const Pixel p = picture.At(x, y);
      row[3 * x] = bitmap::Red(p);
      row[3 * x + 1] = bitmap::Green(p);
      row[3 * x + 2] = bitmap::Blue(p);
    }
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes jpeg(buffer, buffer + size);
  std::free(buffer);
  return jpeg;
}

int WriteToBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A GIF of `frames` (each indices over the 4-colour map below) at (left, top) on a screen of
// width x height; the first frame's index 3 is transparent when `transparent3`.
struct GifFrame {
  int left, top, width, height;
  bool interlaced;
  std::vector<std::uint8_t> indices;
};
constexpr Pixel kGifColours[4] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(9, 9, 9)};

Bytes EncodeGif(int width, int height, const std::vector<GifFrame>& frames, bool transparent3) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
  EXPECT_NE(gif, nullptr);
  GifColorType colours[4];
  for (int i = 0; i < 4; ++i)
    colours[i] = {bitmap::Red(kGifColours[i]), bitmap::Green(kGifColours[i]),
                  bitmap::Blue(kGifColours[i])};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const GifFrame& frame = frames[f];
    if (f == 0 && transparent3) {
      const GifByteType control[4] = {1, 0, 0, 3};
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                     nullptr);
    // Interlaced frames are written in the order they are stored.
    std::vector<int> order;
    if (frame.interlaced) {
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < frame.height; y += step) order.push_back(y);
    } else {
      for (int y = 0; y < frame.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      std::vector<GifPixelType> line(frame.indices.begin() + y * frame.width,
                                     frame.indices.begin() + (y + 1) * frame.width);
      EGifPutLine(gif, line.data(), frame.width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// A bottom-up 24-bit BMP.
Bytes EncodeBmp(const Bitmap& picture) {
  const int width = picture.Width(), height = picture.Height();
  const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
  Bytes bmp(54 + std::size_t{stride} * height);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  bmp[26] = 1;
  bmp[28] = 24;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* at = &bmp[54 + std::size_t{stride} * (height - 1 - y) + 3 * x];
      at[0] = bitmap::Blue(picture.At(x, y));
      at[1] = bitmap::Green(picture.At(x, y));
      at[2] = bitmap::Red(picture.At(x, y));
    }
  return bmp;
}

Bytes EncodeWebpLossless(const std::vector<std::uint8_t>& rgba, int width, int height) {
  std::uint8_t* output = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output);
  Bytes webp(output, output + size);
  WebPFree(output);
  return webp;
}

// Four solid quadrants, 8-pixel aligned so that a JPEG keeps them: red, green / blue, white.
Bitmap Quadrants(int width, int height) {
  Bitmap picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      picture.Set(x, y,
                  bottom ? (right ? Rgb(255, 255, 255) : Rgb(0, 0, 255))
                         : (right ? Rgb(0, 255, 0) : Rgb(255, 0, 0)));
    }
  return picture;
}

const ReadOptions kBoth{.corner = true, .whole = true, .limits = {}};

// ---- tests ----

TEST(DetectKind, GifAndWebpByContent) {
  struct Case {
    Bytes head;
    PictureKind kind;
  };
  const Case cases[] = {
      {{'G', 'I', 'F', '8', '7', 'a'}, PictureKind::kGif},
      {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, PictureKind::kGif},
      {{'G', 'I', 'F', '8', '9'}, PictureKind::kBmp},
      {{'R', 'I', 'F', 'F', 9, 9, 9, 9, 'W', 'E', 'B', 'P'}, PictureKind::kWebp},
      {{'R', 'I', 'F', 'F', 9, 9, 9, 9, 'W', 'A', 'V', 'E'}, PictureKind::kBmp},
      {{'R', 'I', 'F', 'F', 9, 9, 9, 9, 'W', 'E', 'B'}, PictureKind::kBmp},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectKind(c.head.data(), c.head.size()), c.kind);
}

// The upright picture for each Exif orientation of a stored 32 x 16 picture of quadrants: the
// corner colour that each of the upright picture's corners shows.
TEST(DecodeJpeg, AppliesTheExifOrientation) {
  const Bitmap stored = Quadrants(32, 16);
  const Pixel red = Rgb(255, 0, 0), green = Rgb(0, 255, 0), blue = Rgb(0, 0, 255),
              white = Rgb(255, 255, 255);
  struct Case {
    int orientation;  // 0: no Exif segment
    int width, height;
    Pixel topLeft, topRight, bottomLeft, bottomRight;
  };
  const Case cases[] = {
      {0, 32, 16, red, green, blue, white}, {1, 32, 16, red, green, blue, white},
      {2, 32, 16, green, red, white, blue}, {3, 32, 16, white, blue, green, red},
      {4, 32, 16, blue, white, red, green}, {5, 16, 32, red, blue, green, white},
      {6, 16, 32, blue, red, white, green}, {7, 16, 32, white, green, blue, red},
      {8, 16, 32, green, white, red, blue}, {9, 32, 16, red, green, blue, white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const Bytes jpeg = EncodeJpeg(stored, c.orientation);
    const Picture p = DecodeJpeg(MemoryFile(jpeg).get(), kBoth);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    for (const Bitmap* b : {&p.corner, &p.whole}) {
      ASSERT_EQ(b->Width(), c.width);
      ASSERT_EQ(b->Height(), c.height);
      EXPECT_TRUE(Near(b->At(1, 1), c.topLeft, 8));
      EXPECT_TRUE(Near(b->At(c.width - 2, 1), c.topRight, 8));
      EXPECT_TRUE(Near(b->At(1, c.height - 2), c.bottomLeft, 8));
      EXPECT_TRUE(Near(b->At(c.width - 2, c.height - 2), c.bottomRight, 8));
    }
  }
}

// A turned picture's corner is the upright top-left, even where that is the bottom of the file.
TEST(DecodeJpeg, TurnedCornerIsTheUprightTopLeft) {
  const Bitmap stored = Quadrants(32, 640);
  ReadOptions options;
  options.limits.keepWidth = 8;
  options.limits.keepHeight = 4;
  const Picture p = DecodeJpeg(MemoryFile(EncodeJpeg(stored, 6)).get(), options);
  ASSERT_EQ(p.corner.Width(), 8);
  ASSERT_EQ(p.corner.Height(), 4);
  EXPECT_TRUE(Near(p.corner.At(0, 0), Rgb(0, 0, 255), 8));  // stored bottom-left
  EXPECT_TRUE(p.whole.Empty());
}

// A large JPEG is decoded at a DCT scale for the whole, and again at full size for the corner.
TEST(DecodeJpeg, ScalesTheWholeAndKeepsTheCornerSharp) {
  Bitmap stored = Quadrants(5120, 3200);
  stored.Set(0, 0, Rgb(0, 0, 0));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) stored.Set(x, y, Rgb(0, 0, 0));
  const Picture p = DecodeJpeg(MemoryFile(EncodeJpeg(stored, 0)).get(), kBoth);
  EXPECT_EQ(p.width, 5120);
  EXPECT_EQ(p.whole.Width(), 640);  // 1/8
  EXPECT_EQ(p.whole.Height(), 400);
  EXPECT_TRUE(Near(p.whole.At(600, 10), Rgb(0, 255, 0), 8));
  ASSERT_EQ(p.corner.Width(), 320);
  EXPECT_TRUE(Near(p.corner.At(3, 3), Rgb(0, 0, 0), 8));
  EXPECT_TRUE(Near(p.corner.At(12, 3), Rgb(255, 0, 0), 8));
}

TEST(DecodeGif, FirstFrameOnItsScreenWithTransparencyOverWhite) {
  // A 6 x 4 screen, the first frame 3 x 2 at (2, 1); the second frame covers everything.
  const GifFrame first{2, 1, 3, 2, false, {0, 1, 2, 3, 2, 1}};
  const GifFrame second{0, 0, 6, 4, false, std::vector<std::uint8_t>(24, 2)};
  const Bytes gif = EncodeGif(6, 4, {first, second}, true);
  const Picture p = DecodeGif(MemoryFile(gif).get(), kBoth);
  ASSERT_EQ(p.corner.Width(), 6);
  ASSERT_EQ(p.corner.Height(), 4);
  EXPECT_EQ(p.corner, p.whole);
  const Pixel w = bitmap::kWhite;
  const Pixel expected[4][6] = {
      {w, w, w, w, w, w},
      {w, w, kGifColours[0], kGifColours[1], kGifColours[2], w},
      {w, w, w, kGifColours[2], kGifColours[1], w},  // index 3 is transparent
      {w, w, w, w, w, w},
  };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(p.corner.At(x, y), expected[y][x]) << x << "," << y;
}

TEST(DecodeGif, InterlacedRowsLandWhereTheyBelong) {
  GifFrame frame{0, 0, 2, 11, true, {}};
  for (int y = 0; y < 11; ++y) frame.indices.insert(frame.indices.end(), 2, y % 4);
  const Picture p = DecodeGif(MemoryFile(EncodeGif(2, 11, {frame}, false)).get(), kBoth);
  for (int y = 0; y < 11; ++y) EXPECT_EQ(p.corner.At(1, y), kGifColours[y % 4]) << y;
}

TEST(DecodeGif, RefusesBrokenFiles) {
  const GifFrame frame{0, 0, 40, 30, false, std::vector<std::uint8_t>(1200, 1)};
  const Bytes good = EncodeGif(40, 30, {frame}, false);
  const Bytes cut(good.begin(), good.begin() + 40);
  const Bytes header(good.begin(), good.begin() + 13 + 12);  // screen and colours, no frame
  EXPECT_EQ(MessageOf([&] {
              DecodeGif(MemoryFile(cut).get(), kBoth);
            }).rfind("GIF image is not valid", 0),
            0u);
  EXPECT_EQ(MessageOf([&] {
              DecodeGif(MemoryFile(header).get(), kBoth);
            }).rfind("GIF image is not valid", 0),
            0u);
  ReadOptions small = kBoth;
  small.limits.maxPixels = 1199;
  EXPECT_EQ(MessageOf([&] { DecodeGif(MemoryFile(good).get(), small); }),
            "GIF image is too large (40 x 30 pixels)");
}

// A file cut short, or a JPEG whose scan holds a marker, is refused, never taken with what the
// decoder fills in (an almost flat grey picture for a JPEG cut in its first scan): for each
// format, for the corner and for the whole.
TEST(ReadPicture, TruncatedOrCorruptFilesAreRefused) {
  Bitmap noise(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const auto v = static_cast<std::uint8_t>((x * 7919 + y * 104729) * 2654435761u >> 24);
      noise.Set(x, y, Rgb(v, static_cast<std::uint8_t>(v ^ x), static_cast<std::uint8_t>(y)));
    }
  std::vector<std::uint8_t> rgba;
  for (const Pixel p : noise.Pixels())
    rgba.insert(rgba.end(), {bitmap::Red(p), bitmap::Green(p), bitmap::Blue(p), 255});
  std::uint8_t* lossy = nullptr;
  const std::size_t lossySize = WebPEncodeRGBA(rgba.data(), 320, 200, 320 * 4, 90, &lossy);
  const Bytes webp(lossy, lossy + lossySize);
  WebPFree(lossy);
  GifFrame frame{0, 0, 320, 200, false, {}};
  for (const Pixel p : noise.Pixels()) frame.indices.push_back(bitmap::Red(p) & 3);

  const auto half = [](const Bytes& file) {
    return Bytes(file.begin(), file.begin() + static_cast<long>(file.size() / 2));
  };
  const Bytes baseline = EncodeJpeg(noise, 1), progressive = EncodeJpeg(noise, 1, true);
  // A restart marker where the picture's data should go on: libjpeg stops the scan there.
  Bytes marker = baseline;
  marker[marker.size() / 2] = 0xFF;
  marker[marker.size() / 2 + 1] = 0xD3;
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  const Case cases[] = {
      {"baseline JPEG cut", half(baseline), "JPEG image is not valid: the file ends early"},
      {"progressive JPEG cut", half(progressive), "JPEG image is not valid: the file ends early"},
      {"JPEG cut in its headers", Bytes(baseline.begin(), baseline.begin() + 30),
       "JPEG image is not valid: the file ends early"},
      {"marker within the scan", marker,
       "JPEG image is not valid: Corrupt JPEG data: premature end of data segment"},
      {"GIF cut", half(EncodeGif(320, 200, {frame}, false)),
       "GIF image is not valid: Failed to read from given file"},
      {"lossy WebP cut", half(webp), "WebP image is not valid: the file ends early"},
      {"lossless WebP cut", half(EncodeWebpLossless(rgba, 320, 200)),
       "WebP image is not valid: the file ends early"},
  };
  for (const Case& c : cases)
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (whole ? ", the whole" : ", the corner"));
      const ReadOptions options{.corner = !whole, .whole = whole, .limits = {}};
      EXPECT_EQ(MessageOf([&] { PictureReader().Read(c.file, options); }), c.message);
    }
}

// A file of no kind read is one line of what it starts with and what is read, from a file, a
// stream and bytes alike; one that begins as a BMP does is the BMP reader's to refuse.
TEST(ReadPicture, FileOfNoKindSaysWhatItStartsWith) {
  const std::string reads = "; reads BMP, PNG, JPEG, GIF, WebP and C64 pictures)";
  const struct {
    const char* name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"text", Bytes{'n', 'o', 't', 'e', 's', '\n', '\t', 'x'},
       "not a picture (starts with text" + reads},
      {"UTF-8 text", Bytes{'c', 0xC3, 0xA9, ' ', 0xE2, 0x86, 0x92, '\r', '\n'},
       "not a picture (starts with text" + reads},
      {"empty", Bytes{}, "not a picture (it is empty" + reads},
      {"TIFF", Bytes{'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0x0E, 0},
       "not a picture (starts with bytes 49 49 2A 00 08 00 00 00" + reads},
      {"Latin-1 text", Bytes{'c', 0xE9, 'l', 'a'},
       "not a picture (starts with bytes 63 E9 6C 61" + reads},
      {"a short BMP", Bytes{'B', 'M', 0x10}, "Stream read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf([&] { PictureReader().Read(c.bytes); }), c.message);
    File file = MemoryFile(c.bytes);
    EXPECT_EQ(MessageOf([&] { PictureReader().Read(file.get(), "in"); }), c.message);
  }
}

TEST(DecodeWebp, LosslessWithAlphaOverWhite) {
  const int width = 5, height = 3;
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < width * height; ++i) {
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i * 10), 100, 200, 255});
  }
  rgba[3] = 0;  // pixel 0 fully transparent
  const Picture p = DecodeWebp(MemoryFile(EncodeWebpLossless(rgba, width, height)).get(), kBoth);
  ASSERT_EQ(p.corner.Width(), 5);
  ASSERT_EQ(p.corner.Height(), 3);
  EXPECT_EQ(p.corner.At(0, 0), bitmap::kWhite);
  EXPECT_EQ(p.corner.At(4, 2), Rgb(140, 100, 200));
  EXPECT_EQ(p.corner, p.whole);
  ReadOptions corner;
  corner.limits.keepWidth = 2;
  const Picture cut = DecodeWebp(MemoryFile(EncodeWebpLossless(rgba, width, height)).get(), corner);
  EXPECT_EQ(cut.corner.Width(), 2);
  EXPECT_EQ(cut.corner.At(1, 1), Rgb(60, 100, 200));
  EXPECT_EQ(MessageOf([&] {
              DecodeWebp(
                  MemoryFile(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}).get(),
                  kBoth);
            }).rfind("WebP image is not valid", 0),
            0u);
}

// Black and white pixels reduced 2:1 average in linear light: 50 % light is sRGB 188.
TEST(ReducedWhole, AveragesInLinearLight) {
  Bitmap checks(1280, 800);
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 1280; ++x) checks.Set(x, y, (x + y) % 2 ? bitmap::kWhite : bitmap::kBlack);
  const Picture p = DecodePng(MemoryFile(EncodePng(checks)).get(), kBoth);
  ASSERT_EQ(p.whole.Width(), 640);
  ASSERT_EQ(p.whole.Height(), 400);
  EXPECT_EQ(p.whole.At(100, 100), bitmap::Grey(188));
  EXPECT_EQ(p.corner.At(1, 0), bitmap::kWhite);
}

// Memory follows the screen: the whole is never below twice the covering size (unless the
// picture is) and never above 2^21 pixels, whatever the shape.
TEST(ReducedWhole, SizeBoundsForEveryShape) {
  struct Case {
    std::uint64_t width, height;
  };
  const Case cases[] = {{640, 400},   {1279, 799},   {6000, 4000},  {20000, 20000}, {100, 30000},
                        {30000, 100}, {1, 1u << 28}, {1u << 28, 1}, {16383, 16383}, {300, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::uint64_t factor = detail::ReductionFactor(c.width, c.height);
    const auto size = [&](std::uint64_t f) {
      return ((c.width + f - 1) / f) * ((c.height + f - 1) / f);
    };
    EXPECT_LE(size(factor), detail::kMaxWholePixels);
    // Reduced beyond twice the cover only while over the bound.
    const std::uint64_t cover = std::max<std::uint64_t>(1, std::min(c.width / 640, c.height / 400));
    EXPECT_GE(factor, cover);
    if (factor > cover) {
      EXPECT_GT(size(factor - 1), detail::kMaxWholePixels);
    }
    if (factor == cover && factor > 1) {
      EXPECT_GE(c.width / factor, 640u);
      EXPECT_GE(c.height / factor, 400u);
    }
  }
}

// A tall thin PNG keeps a bounded whole, and its corner is the top of it.
TEST(ReducedWhole, TallThinPicture) {
  Bitmap tall(100, 30000);
  for (int y = 0; y < 30000; ++y)
    for (int x = 0; x < 100; ++x) tall.Set(x, y, bitmap::Grey(static_cast<std::uint8_t>(y / 120)));
  const Picture p = DecodePng(MemoryFile(EncodePng(tall)).get(), kBoth);
  EXPECT_EQ(p.width, 100);
  EXPECT_EQ(p.height, 30000);
  EXPECT_LE(std::uint64_t(p.whole.Width()) * p.whole.Height(), detail::kMaxWholePixels);
  EXPECT_EQ(p.whole.Width() * 300, p.whole.Height());
  EXPECT_EQ(p.corner.Width(), 100);
  EXPECT_EQ(p.corner.Height(), 200);
}

// A BMP's whole is read in bands; it equals the PNG reader's whole of the same picture.
TEST(ReducedWhole, BmpInBandsEqualsPng) {
  const int width = 2100, height = 2100;  // over one band of 2^22 pixels
  Bitmap picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.Set(x, y,
                  Rgb(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                      static_cast<std::uint8_t>(x ^ y)));
  const Bytes bmp = EncodeBmp(picture);
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string bmpPath = (dir / "quellmoor-picture-bands.bmp").string();
  {
    File file(std::fopen(bmpPath.c_str(), "wb"));
    std::fwrite(bmp.data(), 1, bmp.size(), file.get());
  }
  const Picture fromBmp = ReadPicture(bmpPath, kBoth);
  std::filesystem::remove(bmpPath);
  const Picture fromPng = DecodePng(MemoryFile(EncodePng(picture)).get(), kBoth);
  EXPECT_EQ(fromBmp.width, width);
  EXPECT_EQ(fromBmp.height, height);
  EXPECT_EQ(fromBmp.whole.Width(), 700);  // factor 3
  EXPECT_EQ(fromBmp.whole, fromPng.whole);
  EXPECT_EQ(fromBmp.corner, fromPng.corner);
}

TEST(Picture, ForChoosesThePartTheFramingStartsFrom) {
  Picture p;
  p.corner = Bitmap(1, 1);
  p.whole = Bitmap(2, 2);
  EXPECT_EQ(&p.For(imaging::Framing::kNone), &p.corner);
  for (auto f : {imaging::Framing::kFit, imaging::Framing::kFill, imaging::Framing::kStretch})
    EXPECT_EQ(&p.For(f), &p.whole);
  EXPECT_TRUE(OptionsFor(imaging::Framing::kNone).corner);
  EXPECT_FALSE(OptionsFor(imaging::Framing::kNone).whole);
  EXPECT_FALSE(OptionsFor(imaging::Framing::kFill).corner);
  EXPECT_TRUE(OptionsFor(imaging::Framing::kFill).whole);
}

// ---- hostile files, pipes and stopping ----

Bytes EncodeWebpLossy(const Bitmap& picture) {
  std::vector<std::uint8_t> rgb;
  for (Pixel p : picture.Pixels())
    rgb.insert(rgb.end(), {bitmap::Red(p), bitmap::Green(p), bitmap::Blue(p)});
  std::uint8_t* output = nullptr;
  const std::size_t size = WebPEncodeRGB(rgb.data(), picture.Width(), picture.Height(),
                                         picture.Width() * 3, 90, &output);
  Bytes webp(output, output + size);
  WebPFree(output);
  return webp;
}

// Something to look at in every format: colours that change along both axes.
Bitmap Pattern(int width, int height) {
  Bitmap picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.Set(x, y,
                  Rgb(static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5),
                      static_cast<std::uint8_t>((x ^ y) * 3)));
  return picture;
}

struct Sample {
  const char* name;
  Bytes bytes;
};

std::vector<Sample> EveryFormat() {
  const Bitmap picture = Pattern(700, 450);  // large enough for a reduced whole
  std::vector<std::uint8_t> rgba;
  for (Pixel p : picture.Pixels())
    rgba.insert(rgba.end(), {bitmap::Red(p), bitmap::Green(p), bitmap::Blue(p), 255});
  GifFrame frame{0, 0, 700, 450, true, {}};
  for (int y = 0; y < 450; ++y)
    for (int x = 0; x < 700; ++x)
      frame.indices.push_back(static_cast<std::uint8_t>((x / 3 + y) % 4));
  return {{"png", EncodePng(picture)},
          {"jpeg", EncodeJpeg(picture, 0)},
          {"progressive jpeg", EncodeJpeg(picture, 0, true)},
          {"gif", EncodeGif(700, 450, {frame}, false)},
          {"lossless webp", EncodeWebpLossless(rgba, 700, 450)},
          {"lossy webp", EncodeWebpLossy(picture)},
          {"bmp", EncodeBmp(picture)}};
}

void ExpectSamePicture(const Picture& a, const Picture& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.corner, b.corner);
  EXPECT_EQ(a.whole, b.whole);
}

// The read end of a pipe whose other end a thread fills with `bytes` and closes.
class Pipe {
 public:
  explicit Pipe(const Bytes& bytes) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read_ = ends[0];
    writer_ = std::thread([bytes, end = ends[1]] {
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(end, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(end);
    });
  }
  ~Pipe() {
    writer_.join();
    if (read_ >= 0) ::close(read_);
  }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(read_); }
  // The read end as a stream, which then owns it.
  File Stream() {
    File file(::fdopen(read_, "rb"));
    read_ = -1;
    return file;
  }

 private:
  int read_ = -1;
  std::thread writer_;
};

// A pipe (as `quellmoor-convert <(cat pic.png)` or standard input gives) cannot be rewound: it is
// read into memory and decoded from there, to the very picture the file gives.
TEST(ReadPicture, FromAPipeAsFromAFile) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "quellmoor-picture-pipe").string();
  for (const Sample& sample : EveryFormat()) {
    SCOPED_TRACE(sample.name);
    {
      File file(std::fopen(path.c_str(), "wb"));
      std::fwrite(sample.bytes.data(), 1, sample.bytes.size(), file.get());
    }
    const Picture fromFile = ReadPicture(path, kBoth);
    ASSERT_EQ(fromFile.width, 700);
    {
      Pipe pipe(sample.bytes);
      ExpectSamePicture(ReadPicture(pipe.Path(), kBoth), fromFile);
    }
    {
      Pipe pipe(sample.bytes);
      File stream = pipe.Stream();
      ExpectSamePicture(PictureReader().Read(stream.get(), "-", kBoth), fromFile);
    }
    {
      File stream(std::fopen(path.c_str(), "rb"));  // a regular file as standard input
      ExpectSamePicture(PictureReader().Read(stream.get(), "-", kBoth), fromFile);
    }
    ExpectSamePicture(PictureReader().Read(std::span<const std::uint8_t>(sample.bytes), kBoth),
                      fromFile);
  }
  std::filesystem::remove(path);
}

// A 1 x 1 screen with a 65,535 x 65,535 interlaced frame: a few bytes that once cost seconds.
// The frame is held to the pixel limit as the screen is.
TEST(DecodeGif, FrameOverThePixelLimitIsRefused) {
  Bytes gif = EncodeGif(1, 1, {{0, 0, 2, 2, true, {0, 1, 2, 3}}}, false);
  ASSERT_EQ(gif[25], 0x2C);  // the frame's descriptor after the header, screen and colours
  std::fill(gif.begin() + 30, gif.begin() + 34, 0xFF);  // its width and height
  EXPECT_EQ(MessageOf([&] { DecodeGif(MemoryFile(gif).get(), kBoth); }),
            "GIF image is too large (65535 x 65535 pixels)");
}

// A frame is decoded only as far as the screen rows kept need it: for an interlaced frame, up to
// the last pass holding one of them. How far the file was read shows it.
TEST(DecodeGif, InterlacedFrameIsReadOnlyAsFarAsTheRowsNeeded) {
  GifFrame frame{0, 0, 1000, 1000, true, {}};
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1000; ++x)
      frame.indices.push_back(static_cast<std::uint8_t>(
          (std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u) >> 13 & 3));  // noise
  const auto colour = [&](int x, int y) { return kGifColours[frame.indices[y * 1000 + x]]; };
  struct Case {
    const char* name;
    int screenWidth, screenHeight;
    ReadOptions options;
    double mostRead;  // of the file
  };
  const Case cases[] = {
      // One row: the first line of the first pass.
      {"1 x 1 screen", 1, 1, kBoth, 0.01},
      // Rows 0-199 of the corner: the last of them (199) lies early in the fourth pass.
      {"corner", 1000, 1000, OptionsFor(imaging::Framing::kNone), 0.62},
      // The reduced whole needs every screen row: rows 0-7 here, the fourth pass's 4th line.
      {"whole of a low screen", 1000, 8, OptionsFor(imaging::Framing::kFit), 0.51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes gif = EncodeGif(c.screenWidth, c.screenHeight, {frame}, false);
    File file = MemoryFile(gif);
    const Picture p = DecodeGif(file.get(), c.options);
    EXPECT_LT(std::ftell(file.get()), static_cast<long>(c.mostRead * gif.size()));
    const Bitmap& kept = c.options.corner ? p.corner : p.whole;
    ASSERT_EQ(kept.Width(), std::min(c.screenWidth, c.options.corner ? 320 : 1000));
    for (int y = 0; y < kept.Height(); ++y)
      for (int x = 0; x < kept.Width(); ++x)
        ASSERT_EQ(kept.At(x, y), colour(x, y)) << x << "," << y;
  }
}

// Where a marker segment starts: FF `code`.
std::size_t FindMarker(const Bytes& jpeg, std::uint8_t code) {
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  ADD_FAILURE() << "no marker " << int(code);
  return 0;
}

const imaging::Framing kFramings[] = {imaging::Framing::kNone, imaging::Framing::kFit,
                                      imaging::Framing::kFill, imaging::Framing::kStretch};

// A progressive JPEG's coefficients (2 bytes a sample, for the whole picture) come from the
// budget: the verdict is decided from the header, the same under every framing, and the bytes are
// returned after the read.
TEST(DecodeJpeg, ProgressiveTakesItsCoefficientsFromTheBudget) {
  const Bytes jpeg = EncodeJpeg(Pattern(1000, 800), 0, true);
  const std::uint64_t need = 3 * 125 * 100 * 128;  // three components of 125 x 100 blocks
  for (imaging::Framing framing : kFramings) {
    SCOPED_TRACE(static_cast<int>(framing));
    MemoryBudget small(need - 1);
    ReadOptions options = OptionsFor(framing);
    options.budget = &small;
    EXPECT_EQ(MessageOf([&] { DecodeJpeg(MemoryFile(jpeg).get(), options); }),
              "JPEG image needs too much memory to decode");
    MemoryBudget enough(need);
    options.budget = &enough;
    EXPECT_EQ(MessageOf([&] { DecodeJpeg(MemoryFile(jpeg).get(), options); }), "(no error)");
    EXPECT_EQ(enough.InUse(), 0u);
  }
  // A baseline JPEG holds no such buffer.
  MemoryBudget none(0);
  ReadOptions options = kBoth;
  options.budget = &none;
  EXPECT_EQ(
      MessageOf([&] { DecodeJpeg(MemoryFile(EncodeJpeg(Pattern(1000, 800), 0)).get(), options); }),
      "(no error)");
}

// A few hundred bytes declaring 65,500 x 4,096 once took half a gigabyte, and more under -j: it
// is refused before anything is allocated, under every framing.
TEST(DecodeJpeg, ProgressiveBombIsRefusedUpFront) {
  Bytes jpeg = EncodeJpeg(Pattern(16, 16), 0, true);
  const std::size_t sof = FindMarker(jpeg, 0xC2);
  jpeg[sof + 5] = 4096 >> 8;
  jpeg[sof + 6] = 4096 & 0xFF;
  jpeg[sof + 7] = 65500 >> 8;
  jpeg[sof + 8] = 65500 & 0xFF;
  for (imaging::Framing framing : kFramings) {
    SCOPED_TRACE(static_cast<int>(framing));
    std::string message;
    std::int64_t peak = 0;
    {
      const testing::AllocationPeak allocations;
      message = MessageOf([&] { DecodeJpeg(MemoryFile(jpeg).get(), OptionsFor(framing)); });
      peak = allocations.Bytes();
    }
    EXPECT_EQ(message, "JPEG image needs too much memory to decode");
    if (testing::CountingAllocations()) {
      EXPECT_LT(peak, 1 << 20);
    }
  }
}

// While another reader holds the budget, a progressive JPEG waits for it (here until told to
// stop) instead of failing or taking more; once released, the same read succeeds.
TEST(DecodeJpeg, ProgressiveWaitsForTheBudgetOthersHold) {
  const Bytes jpeg = EncodeJpeg(Pattern(1000, 800), 0, true);
  MemoryBudget budget(8 << 20);
  Reservation other = budget.Reserve(budget.Capacity());
  std::atomic<bool> stop{false};
  ReadOptions options = kBoth;
  options.budget = &budget;
  options.stop = &stop;
  std::string message;
  std::thread reader(
      [&] { message = MessageOf([&] { DecodeJpeg(MemoryFile(jpeg).get(), options); }); });
  stop = true;
  reader.join();
  EXPECT_EQ(message, "reading was stopped");
  other.Release();
  stop = false;
  EXPECT_EQ(MessageOf([&] { DecodeJpeg(MemoryFile(jpeg).get(), options); }), "(no error)");
}

// A WebP of `width` x `height` as its bitstream header says, the rest of the file as it was.
Bytes WithWebpSize(Bytes webp, int width, int height) {
  if (std::memcmp(&webp[12], "VP8L", 4) == 0) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t{webp[21 + i]} << (8 * i);
    bits = (bits & 0xF0000000u) | std::uint32_t(width - 1) | std::uint32_t(height - 1) << 14;
    for (int i = 0; i < 4; ++i) webp[21 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  } else {
    EXPECT_EQ(std::memcmp(&webp[12], "VP8 ", 4), 0);
    webp[26] = static_cast<std::uint8_t>(width);
    webp[27] = static_cast<std::uint8_t>((webp[27] & 0xC0) | (width >> 8));
    webp[28] = static_cast<std::uint8_t>(height);
    webp[29] = static_cast<std::uint8_t>((webp[29] & 0xC0) | (height >> 8));
  }
  return webp;
}

// Forty bytes declaring 16,383 x 16,383 once made libwebp take a gigabyte for a lossless
// picture's pixels: that is refused up front, as more than the budget. A lossy picture is decoded
// a few rows at a time, cropped and scaled: well within 64 MB whatever its size.
TEST(DecodeWebp, HugeDeclaredSizeCostsLittle) {
  const std::vector<std::uint8_t> rgba(4 * 4 * 4, 128);
  const Bytes lossless = WithWebpSize(EncodeWebpLossless(rgba, 4, 4), 16383, 16383);
  const Bytes lossy = WithWebpSize(EncodeWebpLossy(Pattern(16, 16)), 16383, 16383);
  struct Case {
    const char* name;
    const Bytes& webp;
    std::int64_t most;
    bool refused;
  };
  const Case cases[] = {{"lossless", lossless, 1 << 20, true}, {"lossy", lossy, 64 << 20, false}};
  for (const Case& c : cases) {
    for (imaging::Framing framing : kFramings) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(framing)));
      std::string message;
      std::int64_t peak = 0;
      {
        const testing::AllocationPeak allocations;
        message = MessageOf([&] { DecodeWebp(MemoryFile(c.webp).get(), OptionsFor(framing)); });
        peak = allocations.Bytes();
      }
      if (c.refused) {
        EXPECT_EQ(message, "WebP image needs too much memory to decode");
      }
      if (testing::CountingAllocations()) {
        EXPECT_LT(peak, c.most);
      }
    }
  }
}

// Only the size the RIFF header declares is read: more than the file holds is a file that ends
// early, more than the cap is refused before reading, and bytes after the declared end are left.
TEST(DecodeWebp, ReadsOnlyTheSizeTheHeaderDeclares) {
  std::vector<std::uint8_t> rgba(4 * 4 * 4, 200);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  const Bytes webp = EncodeWebpLossless(rgba, 4, 4);
  Bytes trailing = webp;
  trailing.resize(webp.size() + (1 << 20), 0xAB);
  File file = MemoryFile(trailing);
  const Picture p = DecodeWebp(file.get(), kBoth);
  EXPECT_EQ(p.corner.At(3, 3), Rgb(200, 200, 200));
  EXPECT_EQ(std::ftell(file.get()), static_cast<long>(webp.size()));

  Bytes huge = webp;
  huge[4] = huge[5] = huge[6] = 0xFF;
  huge[7] = 0x7F;
  File hugeFile = MemoryFile(huge);
  EXPECT_EQ(MessageOf([&] { DecodeWebp(hugeFile.get(), kBoth); }),
            "WebP file is too large (2147483655 bytes)");
  EXPECT_EQ(std::ftell(hugeFile.get()), 12);

  Bytes longer = webp;
  longer[4] = static_cast<std::uint8_t>(longer[4] + 2);
  EXPECT_EQ(MessageOf([&] { DecodeWebp(MemoryFile(longer).get(), kBoth); }),
            "WebP image is not valid: the file ends early");
}

// A stream that sets `stop` once half of `bytes` has been read from it, a few bytes at a time
// (a read stopped while it is under way), and counts in `read` the bytes it gave.
File StoppingStream(const Bytes& bytes, std::atomic<bool>& stop, std::size_t& read) {
  struct Cookie {
    const Bytes& bytes;
    std::size_t& at;
    std::atomic<bool>& stop;
  };
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* out, std::size_t size) -> ssize_t {
    auto* c = static_cast<Cookie*>(cookie);
    const std::size_t n = std::min({size, std::size_t{256}, c->bytes.size() - c->at});
    std::memcpy(out, c->bytes.data() + c->at, n);
    c->at += n;
    if (c->at >= c->bytes.size() / 2) c->stop = true;
    return static_cast<ssize_t>(n);
  };
  io.close = [](void* cookie) {
    delete static_cast<Cookie*>(cookie);
    return 0;
  };
  read = 0;
  return File(::fopencookie(new Cookie{bytes, read, stop}, "rb", io));
}

// Every decoder checks the stop request between rows, libjpeg also between the rows of each scan
// it takes in, so a read asked to stop halfway ends there with ReadStopped (a WebP once its bytes
// are in); one asked before it starts never begins.
TEST(ReadPicture, StopsWhenAsked) {
  using Decoder = Picture (*)(std::FILE*, const ReadOptions&);
  struct Case {
    const char* name;
    Decoder decode;
    bool readsToTheEnd;
  };
  const Case decoders[] = {{"png", DecodePng, false},
                           {"jpeg", DecodeJpeg, false},
                           {"progressive jpeg", DecodeJpeg, false},
                           {"gif", DecodeGif, false},
                           {"lossless webp", DecodeWebp, true},
                           {"lossy webp", DecodeWebp, true}};
  const std::vector<Sample> samples = EveryFormat();
  for (const Case& c : decoders) {
    SCOPED_TRACE(c.name);
    const auto sample = std::find_if(samples.begin(), samples.end(), [&](const Sample& s) {
      return std::string(s.name) == c.name;
    });
    ASSERT_NE(sample, samples.end());
    std::atomic<bool> stop{false};
    ReadOptions options = kBoth;
    options.stop = &stop;
    std::size_t read = 0;
    {
      const File stream = StoppingStream(sample->bytes, stop, read);
      EXPECT_EQ(MessageOf([&] { c.decode(stream.get(), options); }), "reading was stopped");
    }
    if (!c.readsToTheEnd) {
      EXPECT_LT(read, sample->bytes.size() * 3 / 4);
    }
  }
  std::atomic<bool> stopped{true};
  ReadOptions options = kBoth;
  options.stop = &stopped;
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.name);
    EXPECT_THROW(PictureReader().Read(std::span<const std::uint8_t>(sample.bytes), options),
                 ReadStopped);
  }
}

// A pipe whose writer stalls halfway: reading it into memory still sees the stop request.
TEST(ReadPicture, StopsWhileAPipeStalls) {
  const Bytes png = EncodePng(Pattern(700, 450));
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    ASSERT_EQ(::write(ends[1], png.data(), 1000), 1000);
    stop = true;
    // Should the reader not stop, the pipe ends after a while and the test fails, not hangs.
    for (int i = 0; i < 500 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(ends[1]);
  });
  ReadOptions options = kBoth;
  options.stop = &stop;
  const std::string message =
      MessageOf([&] { ReadPicture("/proc/self/fd/" + std::to_string(ends[0]), options); });
  done = true;
  writer.join();
  ::close(ends[0]);
  EXPECT_EQ(message, "reading was stopped");
}

}  // namespace
}  // namespace quellmoor::picture
