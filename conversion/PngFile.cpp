/*
 * Encodes a bitmap as an 8-bit PNG in memory, grey or RGB, and picks for any format whether its
 * file is such a PNG or the conversion's own bytes. The PNG paths meet in EncodePng, which owns
 * the buffers and the libpng structs and hands them to WriteRows for the calls that can fail. A
 * libpng error jumps back into WriteRows, which returns false, and EncodePng turns that into an
 * exception carrying the saved message.
 */
#include "conversion/PngFile.h"

#include "bitmap/Bitmap.h"

#include <stdexcept>

#include <cstdio>
#include <png.h>
#include <string>

namespace quellmoor::conversion {

namespace {

// Reached by the callbacks through both the error pointer and the write pointer. It holds plain
// pointers and a fixed array, so a longjmp past it skips no destructor.
struct PngOutput {
  std::vector<std::uint8_t>* bytes;
  std::vector<png_byte>* row;
  char message[200];
};

// libpng requires that an error handler does not return, hence the jump. The message is copied
// first, cut to 199 characters and a null, for EncodePng to report.
void Fail(png_structp png, png_const_charp message) {
  auto* output = static_cast<PngOutput*>(png_get_error_ptr(png));
  std::snprintf(output->message, sizeof output->message, "%s", message);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// A vector that cannot grow throws std::bad_alloc through libpng; write_fn must not do that.
void Append(png_structp png, png_bytep data, std::size_t length) {
  auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
  try {
    output->bytes->insert(output->bytes->end(), data, data + length);
  } catch (...) {
    png_error(png, "out of memory");
  }
}

void Flush(png_structp) {}

// Nothing in this frame may have a destructor: libpng leaves it by longjmp.
// `colour`: RGB rows, else grey rows of the blue byte.
bool WriteRows(png_structp png, png_infop info, const bitmap::Bitmap& picture, bool colour,
               PngOutput& output) {
  // Comes before the other libpng calls here, as a failure in one of them resumes at this line
  // with a non-zero value.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &output, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()),
               static_cast<png_uint_32>(picture.Height()), 8,
               colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_byte* row = output.row->data();
  for (int y = 0; y < picture.Height(); ++y) {
    const bitmap::Pixel* in = picture.ScanLine(y);
    if (colour) {
      for (int x = 0; x < picture.Width(); ++x) {
        row[3 * x] = bitmap::Red(in[x]);
        row[3 * x + 1] = bitmap::Green(in[x]);
        row[3 * x + 2] = bitmap::Blue(in[x]);
      }
    } else {
      for (int x = 0; x < picture.Width(); ++x) row[x] = bitmap::Blue(in[x]);
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

std::vector<std::uint8_t> EncodePng(const bitmap::Bitmap& picture, bool colour) {
  // PNG allows no zero width or height.
  if (picture.Empty()) throw std::runtime_error("cannot write an empty picture as PNG");
  std::vector<std::uint8_t> bytes;
  // Allocated here because WriteRows may own nothing. A row 320 pixels wide takes 960 bytes in
  // colour and 320 in grey.
  std::vector<png_byte> row(static_cast<std::size_t>(picture.Width()) * (colour ? 3 : 1));
  PngOutput output{&bytes, &row, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, Fail, IgnoreWarning);
  if (png == nullptr) throw std::runtime_error("out of memory");
  png_infop info = png_create_info_struct(png);
  // Frees the structs on return and on every throw below. The members are references, and info may
  // still be null when its creation failed, in which case only the write struct is freed.
  struct Destroy {
    png_structp& png;
    png_infop& info;
    ~Destroy() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
  } destroy{png, info};
  if (info == nullptr) throw std::runtime_error("out of memory");
  if (!WriteRows(png, info, picture, colour, output))
    throw std::runtime_error(std::string("cannot write PNG: ") + output.message);
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> EncodeGreyPng(const bitmap::Bitmap& picture) {
  return EncodePng(picture, false);
}

std::vector<std::uint8_t> EncodeRgbPng(const bitmap::Bitmap& picture) {
  return EncodePng(picture, true);
}

std::vector<std::uint8_t> ScreenPng(Conversion& conversion, const FileOptions& options) {
  return EncodeRgbPng(bitmap::Enlarged(conversion.ColourView(options.palette), options.scale));
}

std::vector<std::uint8_t> FileBytes(Conversion& conversion, Format format,
                                    const FileOptions& options) {
  if (Info(format).screen) return ScreenPng(conversion, options);
  const std::span<const std::uint8_t> bytes = conversion.Bytes(format, options);
  // The copy belongs to the caller, whatever is done with the conversion afterwards.
  return {bytes.begin(), bytes.end()};
}

}  // namespace quellmoor::conversion
