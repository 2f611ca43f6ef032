/*
 * Makes test pictures and files in memory, and the converter's expected bytes, by calling the
 * libraries directly. The encoders take a bitmap or raw rows and return a complete BMP, PNG or
 * JPEG, while a PNG can also be decoded back to pixels for comparison. WindowSaves runs a picture
 * through fitting, dithering and packing to the bytes of the saved files. Encoder errors from
 * libpng and libjpeg abort the process, whereas the decoder and the file helpers throw. TempDir
 * owns a directory on disk for as long as the object lives.
 */
#include "Fixtures.h"

#include "c64/Mci.h"
#include "c64/ProgramFile.h"
#include "c64/Viewer.h"
#include "imaging/Conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <memory>
#include <png.h>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace quellmoor::cli::testing {

namespace fs = std::filesystem;


// The picture is taken by value because Fit changes it in place, so the caller's copy keeps its
// size. `scheme` indexes kColourSchemes directly and must be in range.
WindowResult WindowSaves(bitmap::Bitmap picture, imaging::DitherMethod dither, std::size_t scheme) {
  bitmap::Fit(picture, 320, 200);
  auto plane = std::make_unique<imaging::GreyPlane>();
  imaging::PreviewFields fields;
  // The interlace dither works for the scheme's colours (pepto palette); the others ignore them.
  const imaging::LevelLight light =
      imaging::LightOfLevels(c64::SchemeLevelColours(c64::kColourSchemes[scheme]),
                             imaging::PaletteColours(imaging::PaletteId::kPepto));
  // Fills both the plane, which EncodeMci packs next, and `fields`, whose even part is returned
  // beside the file bytes.
  imaging::Convert(picture, dither, *plane, fields, light);
  auto mci = std::make_unique<c64::MciImage>();
  c64::EncodeMci(*plane, *mci);
  // A copy, so that applying the scheme leaves the shared initial block as it was for later calls.
  c64::ViewerBlock block = c64::kInitialViewerBlock;
  c64::ApplyColourScheme(block, c64::kColourSchemes[scheme].screenByte,
                         c64::kColourSchemes[scheme].colourRamByte);
  auto executable = std::make_unique<c64::ExecutableImage>();
  c64::BuildExecutable(block, *mci, *executable);
  const auto file = c64::ProgramFileBytes(*executable);
  return {Bytes(mci->begin(), mci->end()), Bytes(file.begin(), file.end()), fields.even};
}

Bytes EncodeBmp24(const bitmap::Bitmap& picture) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) &
  // ~3 gives 16.
  const std::uint32_t stride = (static_cast<std::uint32_t>(picture.Width()) * 3 + 3) & ~3u;
  const std::uint32_t imageBytes = stride * static_cast<std::uint32_t>(picture.Height());
  Bytes file;
  auto put16 = [&](std::uint32_t v) {
    file.push_back(static_cast<std::uint8_t>(v));
    file.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  // Low half first, and put16 writes its low byte first, so 0x12345678 becomes 78 56 34 12.
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  file.push_back('B');
  file.push_back('M');
  put32(14 + 40 + imageBytes);
  put32(0);
  put32(14 + 40);
  put32(40);
  put32(static_cast<std::uint32_t>(picture.Width()));
  put32(static_cast<std::uint32_t>(picture.Height()));  // positive: bottom-up
  put16(1);
  put16(24);
  put32(0);  // BI_RGB
  put32(imageBytes);
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  // The positive height in the header promises the bottom row first, so the picture is walked
  // upwards.
  for (int y = picture.Height() - 1; y >= 0; --y) {
    const std::size_t start = file.size();
    for (int x = 0; x < picture.Width(); ++x) {
      const bitmap::Pixel p = picture.At(x, y);
      file.push_back(bitmap::Blue(p));
      file.push_back(bitmap::Green(p));
      file.push_back(bitmap::Red(p));
    }
    // Zero-fills up to the stride: at a width of 5, one byte follows the 15 of pixels.
    file.resize(start + stride, 0);
  }
  return file;
}

namespace {

// Fixture writers are only given valid input; an error here is a broken test.
[[noreturn]] void FixtureFailed(const char* what) {
  std::fprintf(stderr, "test fixture failed: %s\n", what);
  std::abort();
}

// libpng requires that an error handler does not return. FixtureFailed ends the process, which is
// why EncodePng needs no setjmp.
void PngFixtureError(png_structp, png_const_charp message) { FixtureFailed(message); }

void PngAppend(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void PngFlush(png_structp) {}

// libjpeg would also carry on with a broken state if this returned.
void JpegFixtureError(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  FixtureFailed(message);
}

}  // namespace

// `rows` must hold spec.height rows, already packed for the colour type and bit depth. Interlaced
// pictures are passed as full rows too, and libpng picks out the pixels of each pass.
Bytes EncodePng(const PngSpec& spec, const std::vector<Bytes>& rows) {
  Bytes out;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFixtureError, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngAppend, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width),
               static_cast<png_uint_32>(spec.height), spec.bitDepth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // Three bytes make one entry, and an incomplete last one is dropped: 7 bytes give 2 colours.
  for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3)
    palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!spec.trans.empty()) {
    // With a palette, `trans` is one alpha byte per entry. Otherwise it is one transparent colour
    // in 16-bit words, high byte first: 2 bytes for grey, 6 for RGB, so 01 02 reads as 258.
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, spec.trans.data(), static_cast<int>(spec.trans.size()), nullptr);
    } else {
      auto word = [&](std::size_t i) {
        return static_cast<png_uint_16>(spec.trans[2 * i] << 8 | spec.trans[2 * i + 1]);
      };
      png_color_16 key{};
      if (spec.colorType == PNG_COLOR_TYPE_GRAY) {
        key.gray = word(0);
      } else {
        key.red = word(0);
        key.green = word(1);
        key.blue = word(2);
      }
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  png_write_info(png, info);
  // libpng takes pointers to non-const rows, so it gets a copy that must live until the image is
  // written.
  std::vector<Bytes> copy = rows;
  std::vector<png_bytep> pointers;
  for (Bytes& row : copy) pointers.push_back(row.data());
  png_set_interlace_handling(png);
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes EncodeRgbPng(const bitmap::Bitmap& picture, bool interlaced) {
  std::vector<Bytes> rows;
  for (int y = 0; y < picture.Height(); ++y) {
    Bytes row;
    for (int x = 0; x < picture.Width(); ++x) {
      const bitmap::Pixel p = picture.At(x, y);
      row.insert(row.end(), {bitmap::Red(p), bitmap::Green(p), bitmap::Blue(p)});
    }
    rows.push_back(std::move(row));
  }
  return EncodePng({picture.Width(), picture.Height(), PNG_COLOR_TYPE_RGB, 8, interlaced, {}, {}},
                   rows);
}

Bytes EncodeJpeg(const bitmap::Bitmap& picture, bool grey, bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  errors.error_exit = JpegFixtureError;
  jpeg_create_compress(&cinfo);
  // Starting from null and zero makes libjpeg allocate the buffer itself, so it is released with
  // free below.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.Width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.Height());
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; quality, sampling and progression
  // come after, or this call would overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  // 4:4:4: chroma at full resolution, so that flat colour blocks come back flat.
  for (int c = 0; c < cinfo.num_components; ++c)
    cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Sized for three samples a pixel; a grey picture fills just the first third.
  Bytes row(static_cast<std::size_t>(picture.Width()) * 3);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const bitmap::Pixel p = picture.At(x, y);
      if (grey) {
        row[static_cast<std::size_t>(x)] = bitmap::Blue(p);
      } else {
        row[3 * static_cast<std::size_t>(x)] = bitmap::Red(p);
        row[3 * static_cast<std::size_t>(x) + 1] = bitmap::Green(p);
        row[3 * static_cast<std::size_t>(x) + 2] = bitmap::Blue(p);
      }
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&cinfo, &pointer, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The buffer pointer and size are final only after jpeg_finish_compress, so the copy waits for
  // it.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

bitmap::Bitmap DecodePngForTest(std::span<const std::uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    throw std::runtime_error(image.message);
  // Set after the header is read, which stores the file's own format here, and before
  // PNG_IMAGE_SIZE, which depends on it.
  image.format = PNG_FORMAT_RGB;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  bitmap::Bitmap picture(static_cast<int>(image.width), static_cast<int>(image.height));
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      // Rows are packed without padding, as the stride of 0 asked: at width 4, pixel (1, 2) starts
      // at (2 * 4 + 1) * 3 = 27.
      const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
      picture.Set(x, y, bitmap::Rgb(p[0], p[1], p[2]));
    }
  return picture;
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in this string itself, so the path is taken from it after the call.
  std::string pattern = (fs::temp_directory_path() / "quellmoor-cli-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A directory left without owner permissions could not be emptied, so they are added back first.
  // Errors go to `ignored` because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Catches a failed open as well, since writing to an unopened stream leaves it in a failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream buffer iterators skip no whitespace, so binary content arrives byte for byte; an empty
  // file gives empty Bytes.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quellmoor::cli::testing
