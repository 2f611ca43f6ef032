// The picture reader's formats beyond BMP, PNG and JPEG's top-left (which the converter's tests
// hold), the Exif orientation, and the reduced whole.

#include "picture/Gather.h"
#include "picture/PictureReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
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
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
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

Bytes EncodeJpeg(const Bitmap& picture, int orientation) {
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
  const std::uint32_t stride = width * 3 + (4 - width * 3 % 4) % 4;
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
      const Pixel p = picture.At(x, y);
      std::uint8_t* at = &bmp[54 + std::size_t{stride} * (height - 1 - y) + 3 * x];
      at[0] = bitmap::Blue(p);
      at[1] = bitmap::Green(p);
      at[2] = bitmap::Red(p);
    }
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

}  // namespace
}  // namespace quellmoor::picture
