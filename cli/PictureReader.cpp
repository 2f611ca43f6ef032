#include "cli/PictureReader.h"

#include "cli/ConvertError.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

// clang-format off
#include <png.h>
#include <jpeglib.h>  // needs <cstdio> first
#include <jerror.h>
// clang-format on

namespace quellmoor::cli {

namespace {

// Larger than any 320 x 200 BMP (256,138 bytes at 32 bits a pixel with a large header).
constexpr off_t kWholeBmpBytes = 1 << 20;

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Library messages are copied here before the jump, so nothing with a destructor is live in the
// frames that longjmp leaves.
constexpr std::size_t kMessageBytes = 200;

// The top-left part a picture of width x height keeps: white, filled in row by row.
bitmap::Bitmap KeptPicture(std::uint64_t width, std::uint64_t height,
                           const bitmap::DecodeLimits& limits) {
  const auto keep = [](std::uint64_t size, int limit) {
    return static_cast<int>(
        std::min<std::uint64_t>(size, static_cast<unsigned>(std::max(limit, 0))));
  };
  return bitmap::Bitmap(keep(width, limits.keepWidth), keep(height, limits.keepHeight));
}

ConvertError TooLarge(const char* format, std::uint64_t width, std::uint64_t height) {
  return ConvertError(std::string(format) + " image is too large (" + std::to_string(width) +
                      " x " + std::to_string(height) + " pixels)");
}

// ---- PNG ----

struct PngJob {
  std::FILE* file = nullptr;
  const bitmap::DecodeLimits* limits = nullptr;
  char message[kMessageBytes] = {};
  // A refusal of ours (too large) rather than a libpng error; thrown after the jump.
  bool tooLarge = false;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<png_byte> row;
  bitmap::Bitmap picture;
};

void PngFail(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  png_longjmp(png, 1);
}

void PngIgnoreWarning(png_structp, png_const_charp) {}

void PngReadData(png_structp png, png_bytep data, std::size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, job->file) != length)
    png_error(png, std::ferror(job->file) ? "read error" : "the file ends early");
}

// Over white: the colour the picture is extended with.
bitmap::Pixel OverWhite(const png_byte* rgba) {
  const unsigned alpha = rgba[3];
  if (alpha == 255) return bitmap::Rgb(rgba[0], rgba[1], rgba[2]);
  auto blend = [alpha](unsigned c) {
    return static_cast<std::uint8_t>((c * alpha + 255 * (255 - alpha) + 127) / 255);
  };
  return bitmap::Rgb(blend(rgba[0]), blend(rgba[1]), blend(rgba[2]));
}

// Nothing in this frame may have a destructor: libpng leaves it by longjmp. What must outlive
// an error lives in `job`.
bool ReadPngRows(png_structp png, png_infop info, PngJob& job) {
  if (setjmp(png_jmpbuf(png))) return false;

  png_read_info(png, info);
  job.width = png_get_image_width(png, info);
  job.height = png_get_image_height(png, info);
  if (std::uint64_t{job.width} * job.height > job.limits->maxPixels) {
    job.tooLarge = true;
    return false;
  }
  // Every layout becomes 8-bit RGBA: see the header for what each one turns into.
  png_set_scale_16(png);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{job.width} * 4)
    png_error(png, "unexpected row layout");

  job.row.resize(png_get_rowbytes(png, info));
  job.picture = KeptPicture(job.width, job.height, *job.limits);
  const png_uint_32 keepWidth = static_cast<png_uint_32>(job.picture.Width());
  const png_uint_32 keepHeight = static_cast<png_uint_32>(job.picture.Height());
  png_byte* const row = job.row.data();

  if (!interlaced) {
    // Rows below the kept ones are never needed: stop reading there.
    for (png_uint_32 y = 0; y < keepHeight; ++y) {
      png_read_row(png, row, nullptr);
      bitmap::Pixel* out = job.picture.ScanLine(static_cast<int>(y));
      for (png_uint_32 x = 0; x < keepWidth; ++x) out[x] = OverWhite(row + 4 * x);
    }
    return true;
  }
  // Without libpng's own de-interlacing, each pass arrives as a small image of its own; placing
  // its pixels here keeps memory at one row instead of the whole picture. libpng skips the
  // passes that are empty for this size, and so does this loop.
  for (int pass = 0; pass < 7; ++pass) {
    const png_uint_32 columns = PNG_PASS_COLS(job.width, pass);
    const png_uint_32 rows = PNG_PASS_ROWS(job.height, pass);
    if (columns == 0 || rows == 0) continue;
    for (png_uint_32 r = 0; r < rows; ++r) {
      png_read_row(png, row, nullptr);
      const png_uint_32 y = PNG_ROW_FROM_PASS_ROW(r, pass);
      if (y >= keepHeight) continue;
      bitmap::Pixel* out = job.picture.ScanLine(static_cast<int>(y));
      for (png_uint_32 c = 0; c < columns; ++c) {
        const png_uint_32 x = PNG_COL_FROM_PASS_COL(c, pass);
        if (x >= keepWidth) break;
        out[x] = OverWhite(row + 4 * c);
      }
    }
  }
  return true;
}

// ---- JPEG ----

struct JpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegFail(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// A file that ends early is decoded with what it has, as the BMP reader does; libjpeg's
// warnings about it are not printed.
void JpegIgnoreMessage(j_common_ptr) {}

struct JpegJob {
  std::FILE* file = nullptr;
  const bitmap::DecodeLimits* limits = nullptr;
  bool cmyk = false;
  bool tooLarge = false;
  std::vector<JSAMPLE> row;
  bitmap::Bitmap picture;
};

// Progressive JPEGs hold every coefficient until the last scan; this bounds that buffer, and
// libjpeg then fails with JERR_NO_BACKING_STORE instead of taking more.
constexpr long kJpegMemoryLimit = 512L << 20;

// As ReadPngRows: nothing with a destructor in this frame.
bool ReadJpegRows(jpeg_decompress_struct& cinfo, JpegErrors& errors, JpegJob& job) {
  if (setjmp(errors.jump)) return false;

  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
  jpeg_stdio_src(&cinfo, job.file);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    job.cmyk = true;
    return false;
  }
  if (std::uint64_t{cinfo.image_width} * cinfo.image_height > job.limits->maxPixels) {
    job.tooLarge = true;
    return false;
  }
  cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);

  const unsigned channels = static_cast<unsigned>(cinfo.output_components);
  job.row.resize(std::size_t{cinfo.output_width} * channels);
  job.picture = KeptPicture(cinfo.output_width, cinfo.output_height, *job.limits);
  const int keepWidth = job.picture.Width();
  JSAMPROW row = job.row.data();
  for (int y = 0; y < job.picture.Height(); ++y) {
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;  // only when a data source suspends
    bitmap::Pixel* out = job.picture.ScanLine(y);
    for (int x = 0; x < keepWidth; ++x) {
      const JSAMPLE* sample = row + static_cast<std::size_t>(x) * channels;
      out[x] =
          channels == 1 ? bitmap::Grey(sample[0]) : bitmap::Rgb(sample[0], sample[1], sample[2]);
    }
  }
  // Rows below the kept ones are not decoded; jpeg_destroy_decompress ends the decoder early.
  return true;
}

}  // namespace

PictureKind DetectKind(const std::uint8_t* head, std::size_t size) {
  if (size >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0)
    return PictureKind::kPng;
  if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureKind::kJpeg;
  return PictureKind::kBmp;
}

bitmap::Bitmap DecodePng(std::FILE* file, const bitmap::DecodeLimits& limits) {
  PngJob job;
  job.file = file;
  job.limits = &limits;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngFail, PngIgnoreWarning);
  if (png == nullptr) throw ConvertError("out of memory");
  png_infop info = png_create_info_struct(png);
  struct Destroy {
    png_structp& png;
    png_infop& info;
    ~Destroy() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
  } destroy{png, info};
  if (info == nullptr) throw ConvertError("out of memory");
  png_set_read_fn(png, &job, PngReadData);
  png_set_user_limits(png, PNG_USER_WIDTH_MAX, PNG_USER_HEIGHT_MAX);

  if (!ReadPngRows(png, info, job)) {
    if (job.tooLarge) throw TooLarge("PNG", job.width, job.height);
    throw ConvertError(std::string("PNG image is not valid: ") + job.message);
  }
  return std::move(job.picture);
}

bitmap::Bitmap DecodeJpeg(std::FILE* file, const bitmap::DecodeLimits& limits) {
  JpegErrors errors{};
  jpeg_decompress_struct cinfo{};
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegFail;
  errors.manager.output_message = JpegIgnoreMessage;
  struct Destroy {
    jpeg_decompress_struct& cinfo;
    ~Destroy() { jpeg_destroy_decompress(&cinfo); }  // harmless on a struct never created
  } destroy{cinfo};

  JpegJob job;
  job.file = file;
  job.limits = &limits;
  if (!ReadJpegRows(cinfo, errors, job)) {
    if (job.cmyk) throw ConvertError("CMYK JPEG images are not supported");
    if (job.tooLarge) throw TooLarge("JPEG", cinfo.image_width, cinfo.image_height);
    if (errors.manager.msg_code == JERR_NO_BACKING_STORE ||
        errors.manager.msg_code == JERR_OUT_OF_MEMORY)
      throw ConvertError("JPEG image needs too much memory to decode");
    throw ConvertError(std::string("JPEG image is not valid: ") + errors.message);
  }
  return std::move(job.picture);
}

bitmap::Bitmap ReadPicture(const std::string& path, const bitmap::DecodeLimits& limits) {
  return PictureReader().Read(path, limits);
}

bitmap::Bitmap PictureReader::Read(const std::string& path, const bitmap::DecodeLimits& limits) {
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
  PictureKind kind = PictureKind::kBmp;
  if (file != nullptr) {
    std::uint8_t head[8];
    kind = DetectKind(head, std::fread(head, 1, sizeof head, file.get()));
  }
  switch (kind) {
    case PictureKind::kPng:
      std::rewind(file.get());
      return DecodePng(file.get(), limits);
    case PictureKind::kJpeg:
      std::rewind(file.get());
      return DecodeJpeg(file.get(), limits);
    case PictureKind::kBmp:
      break;
  }
  // A small BMP is read in one piece: the reader's file path reads only the kept rows, one call
  // each, which is right for large files but costs more than the whole file when it is small.
  // DecodeBmp gives the same picture and messages as LoadFromFile for the same bytes.
  struct stat status {};
  if (file != nullptr && ::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size <= kWholeBmpBytes) {
    buffer_.resize(static_cast<std::size_t>(status.st_size));
    std::rewind(file.get());
    if (std::fread(buffer_.data(), 1, buffer_.size(), file.get()) == buffer_.size() &&
        std::fgetc(file.get()) == EOF)
      return bitmap::DecodeBmp(buffer_, limits);
  }
  // Also for a file that cannot be opened, or one that changed while read: the BMP reader's
  // own file path decides, with its messages.
  file.reset();
  bitmap::Bitmap picture;
  bitmap::LoadFromFile(picture, path, limits);
  return picture;
}

}  // namespace quellmoor::cli
