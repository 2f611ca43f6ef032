// PNG through libpng, row by row into a Gather.

#include "picture/Decode.h"

#include <cstdio>
#include <optional>
#include <png.h>
#include <vector>

namespace quellmoor::picture {

namespace {

using detail::Gather;

struct PngJob {
  std::FILE* file = nullptr;
  const ReadOptions* options = nullptr;
  char message[detail::kMessageBytes] = {};
  // A refusal of ours (too large) rather than a libpng error; thrown after the jump.
  bool tooLarge = false;
  bool stopped = false;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<png_byte> row;
  std::vector<bitmap::Pixel> pixels;
  std::optional<Gather> gather;
};

void PngFail(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  png_longjmp(png, 1);
}

void PngIgnoreWarning(png_structp, png_const_charp) {}

void PngReadData(png_structp png, png_bytep data, std::size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  // Also here, for the chunks before the pixels, which png_read_info reads in one call.
  if (detail::Stopped(*job->options)) {
    job->stopped = true;
    png_error(png, "stopped");
  }
  if (std::fread(data, 1, length, job->file) != length)
    png_error(png, std::ferror(job->file) ? "read error" : "the file ends early");
}

bitmap::Pixel OverWhite(const png_byte* rgba) {
  return detail::OverWhite(rgba[0], rgba[1], rgba[2], rgba[3]);
}

bool Stop(PngJob& job) {
  job.stopped = true;
  return false;
}

// Nothing in this frame may have a destructor: libpng leaves it by longjmp. What must outlive
// an error lives in `job`.
bool ReadPngRows(png_structp png, png_infop info, PngJob& job) {
  if (setjmp(png_jmpbuf(png))) return false;

  png_read_info(png, info);
  job.width = png_get_image_width(png, info);
  job.height = png_get_image_height(png, info);
  if (std::uint64_t{job.width} * job.height > job.options->limits.maxPixels) {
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
  job.gather.emplace(
      detail::PlainGather(static_cast<int>(job.width), static_cast<int>(job.height), *job.options));
  Gather& gather = *job.gather;
  png_byte* const row = job.row.data();

  if (!interlaced) {
    job.pixels.resize(job.width);
    bitmap::Pixel* const pixels = job.pixels.data();
    // Rows after the last needed one are never read.
    const auto needed = static_cast<png_uint_32>(gather.RowsNeeded());
    for (png_uint_32 y = 0; y < needed; ++y) {
      if (detail::Stopped(*job.options)) return Stop(job);
      png_read_row(png, row, nullptr);
      for (png_uint_32 x = 0; x < job.width; ++x) pixels[x] = OverWhite(row + 4 * x);
      gather.Row(static_cast<int>(y), pixels);
    }
    return true;
  }
  // Without libpng's own de-interlacing, each pass arrives as a small image of its own; placing
  // its pixels keeps memory at one row instead of the whole picture. libpng skips the passes
  // that are empty for this size, and so does this loop.
  const auto needed = static_cast<png_uint_32>(gather.RowsNeeded());
  for (int pass = 0; pass < 7; ++pass) {
    const png_uint_32 columns = PNG_PASS_COLS(job.width, pass);
    const png_uint_32 rows = PNG_PASS_ROWS(job.height, pass);
    if (columns == 0 || rows == 0) continue;
    for (png_uint_32 r = 0; r < rows; ++r) {
      if (detail::Stopped(*job.options)) return Stop(job);
      png_read_row(png, row, nullptr);
      const png_uint_32 y = PNG_ROW_FROM_PASS_ROW(r, pass);
      if (y >= needed) continue;
      for (png_uint_32 c = 0; c < columns; ++c)
        gather.Put(static_cast<int>(PNG_COL_FROM_PASS_COL(c, pass)), static_cast<int>(y),
                   OverWhite(row + 4 * c));
    }
  }
  return true;
}

}  // namespace

Picture DecodePng(std::FILE* file, const ReadOptions& options) {
  PngJob job;
  job.file = file;
  job.options = &options;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngFail, PngIgnoreWarning);
  if (png == nullptr) throw PictureError("out of memory");
  png_infop info = png_create_info_struct(png);
  struct Destroy {
    png_structp& png;
    png_infop& info;
    ~Destroy() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
  } destroy{png, info};
  if (info == nullptr) throw PictureError("out of memory");
  png_set_read_fn(png, &job, PngReadData);
  png_set_user_limits(png, PNG_USER_WIDTH_MAX, PNG_USER_HEIGHT_MAX);

  if (!ReadPngRows(png, info, job)) {
    if (job.stopped) throw ReadStopped();
    if (job.tooLarge) throw detail::TooLarge("PNG", job.width, job.height);
    throw PictureError(std::string("PNG image is not valid: ") + job.message);
  }
  return detail::Collect(*job.gather, static_cast<int>(job.width), static_cast<int>(job.height));
}

}  // namespace quellmoor::picture
