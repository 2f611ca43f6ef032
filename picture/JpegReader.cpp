// JPEG through libjpeg, row by row into a Gather, with DCT scaling for the reduced whole and the
// Exif orientation read by libexif.

#include "picture/Decode.h"
#include "picture/MemoryBudget.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

// clang-format off
#include <jpeglib.h>  // needs <cstdio> first
#include <jerror.h>
#include <libexif/exif-data.h>
// clang-format on

namespace quellmoor::picture {

namespace {

using detail::Gather;
using detail::Orientation;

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

// libjpeg goes on past data it cannot decode, with a warning, and fills in what is missing
// (grey, or the blocks before repeated): a picture that is not the file's. Those warnings refuse
// the file, as a PNG that ends early is refused. The others are let through, unprinted: an
// unknown JFIF or Adobe version, a bad ICC profile (ignored anyway), and bytes between two
// segments, which lose nothing and would otherwise be refused or not depending on how much of the
// file the kept rows need.
bool DamagesPixels(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

void JpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && DamagesPixels(cinfo->err->msg_code)) (*cinfo->err->error_exit)(cinfo);
}

// A single-scan JPEG needs no whole-picture buffer; this bounds what libjpeg may take for one
// anyway, and libjpeg then fails with JERR_NO_BACKING_STORE instead of taking more.
constexpr long kJpegMemoryLimit = 512L << 20;
// A multi-scan JPEG holds every coefficient until the last scan, in a buffer drawn from the
// process's budget; libjpeg may take this much beside it for its rows and tables.
constexpr std::uint64_t kJpegWorkingBytes = std::uint64_t{64} << 20;

// libjpeg's whole-picture coefficient buffer for a multi-scan JPEG (jdcoefct.c): each
// component's blocks, rounded up to whole MCUs, 64 coefficients of 2 bytes a block. Valid once
// the header is read.
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
  std::uint64_t bytes = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    const auto roundUp = [](std::uint64_t v, std::uint64_t m) { return (v + m - 1) / m * m; };
    bytes += roundUp(c.width_in_blocks, std::max(c.h_samp_factor, 1)) *
             roundUp(c.height_in_blocks, std::max(c.v_samp_factor, 1)) * sizeof(JBLOCK);
  }
  return bytes;
}

constexpr int kApp1 = JPEG_APP0 + 1;
constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// The orientation tag of the first Exif APP1 segment, 1 when there is none or it is not 1-8.
Orientation ExifOrientation(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker != kApp1 || m->data_length < sizeof kExifHeader ||
        std::memcmp(m->data, kExifHeader, sizeof kExifHeader) != 0)
      continue;
    ExifData* exif = exif_data_new_from_data(m->data, m->data_length);
    if (exif == nullptr) return {};
    int value = 1;
    if (ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
        entry->size >= 2)
      value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    exif_data_unref(exif);
    return Orientation{value >= 1 && value <= 8 ? value : 1};
  }
  return {};
}

// One pass over the file: the parts `options` asks for, at 1/scale.
struct JpegJob {
  std::FILE* file = nullptr;
  const ReadOptions* options = nullptr;
  bool cmyk = false;
  bool tooLarge = false;
  bool stopped = false;
  jpeg_progress_mgr* progress = nullptr;  // sees stop requests while libjpeg takes in scans
  std::uint64_t coefficientBytes = 0;     // a multi-scan JPEG's whole-picture buffer
  bool overBudget = false;
  Reservation held;
  bool scaled = false;  // whether to decode the whole at the DCT scale it allows
  int denominator = 1;  // the DCT scale chosen
  Orientation orientation;
  std::uint64_t uprightWidth = 0;  // the full picture's, before any scaling
  std::uint64_t uprightHeight = 0;
  std::vector<JSAMPLE> row;
  std::vector<bitmap::Pixel> pixels;
  std::optional<Gather> gather;
};

// As ReadPngRows: nothing with a destructor in this frame.
bool ReadJpegRows(jpeg_decompress_struct& cinfo, JpegErrors& errors, JpegJob& job) {
  if (setjmp(errors.jump)) return false;

  jpeg_create_decompress(&cinfo);
  cinfo.progress = job.progress;  // after creating: that clears it
  cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
  jpeg_stdio_src(&cinfo, job.file);
  jpeg_save_markers(&cinfo, kApp1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    job.cmyk = true;
    return false;
  }
  if (std::uint64_t{cinfo.image_width} * cinfo.image_height > job.options->limits.maxPixels) {
    job.tooLarge = true;
    return false;
  }
  // Decided on the header alone, before anything is allocated, so that every framing (whatever
  // the scale and the part kept) gets the same verdict.
  if (jpeg_has_multiple_scans(&cinfo)) {
    job.coefficientBytes = CoefficientBytes(cinfo);
    job.held = detail::BudgetOf(*job.options).Reserve(job.coefficientBytes, job.options->stop);
    if (!job.held) {
      job.stopped = detail::Stopped(*job.options);
      job.overBudget = !job.stopped;
      return false;
    }
    cinfo.mem->max_memory_to_use = static_cast<long>(job.coefficientBytes + kJpegWorkingBytes);
  }
  job.orientation = ExifOrientation(cinfo);
  const bool swap = job.orientation.SwapsAxes();
  job.uprightWidth = swap ? cinfo.image_height : cinfo.image_width;
  job.uprightHeight = swap ? cinfo.image_width : cinfo.image_height;
  int factor = detail::WholeFactor(*job.options, job.uprightWidth, job.uprightHeight);
  if (job.scaled) {
    // The largest DCT scale within the reduction factor; the rest of it is done by the Gather.
    while (job.denominator < 8 && job.denominator * 2 <= factor) job.denominator *= 2;
    factor = std::max(1, factor / job.denominator);
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(job.denominator);
  }
  cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);

  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  const unsigned channels = static_cast<unsigned>(cinfo.output_components);
  job.row.resize(std::size_t{cinfo.output_width} * channels);
  job.pixels.resize(cinfo.output_width);
  // A scaled decode has no full-size corner to give.
  const bool corner = job.denominator == 1;
  job.gather.emplace(width, height, job.orientation, corner ? detail::KeepWidth(*job.options) : -1,
                     corner ? detail::KeepHeight(*job.options) : -1, factor);
  Gather& gather = *job.gather;
  JSAMPROW row = job.row.data();
  bitmap::Pixel* const pixels = job.pixels.data();
  for (int y = 0; y < gather.RowsNeeded(); ++y) {
    if (detail::Stopped(*job.options)) {
      job.stopped = true;
      return false;
    }
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;  // only when a data source suspends
    if (channels == 1) {
      for (int x = 0; x < width; ++x) pixels[x] = bitmap::Grey(row[x]);
    } else {
      const JSAMPLE* sample = row;
      for (int x = 0; x < width; ++x, sample += 3)
        pixels[x] = bitmap::Rgb(sample[0], sample[1], sample[2]);
    }
    gather.Row(y, pixels);
  }
  // Rows after the needed ones are not decoded; jpeg_destroy_decompress ends the decoder early.
  return true;
}

// libjpeg's progress monitor, called between scans and rows while it takes in a multi-scan
// picture (all of it within jpeg_start_decompress): a stop request ends the read there.
struct JpegProgress {
  jpeg_progress_mgr manager;  // first: libjpeg hands back a pointer to it
  JpegJob* job;
};

void JpegCheckStop(j_common_ptr cinfo) {
  auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
  if (!detail::Stopped(*progress->job->options)) return;
  progress->job->stopped = true;
  (*cinfo->err->error_exit)(cinfo);
}

// One pass; throws for what it refuses.
void ReadPass(std::FILE* file, JpegJob& job) {
  JpegErrors errors{};
  jpeg_decompress_struct cinfo{};
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegFail;
  errors.manager.emit_message = JpegMessage;
  JpegProgress progress{};
  progress.manager.progress_monitor = JpegCheckStop;
  progress.job = &job;
  job.progress = &progress.manager;
  // The budget's bytes return once the decoder is gone, not before: a second pass reserves
  // them again.
  struct Release {
    Reservation& held;
    ~Release() { held.Release(); }
  } release{job.held};
  struct Destroy {
    jpeg_decompress_struct& cinfo;
    ~Destroy() { jpeg_destroy_decompress(&cinfo); }  // harmless on a struct never created
  } destroy{cinfo};

  job.file = file;
  if (!ReadJpegRows(cinfo, errors, job)) {
    if (job.stopped) throw ReadStopped();
    if (job.cmyk) throw PictureError("CMYK JPEG images are not supported");
    if (job.tooLarge) throw detail::TooLarge("JPEG", cinfo.image_width, cinfo.image_height);
    if (job.overBudget) throw detail::NeedsTooMuchMemory("JPEG");
    if (errors.manager.msg_code == JERR_NO_BACKING_STORE ||
        errors.manager.msg_code == JERR_OUT_OF_MEMORY)
      throw PictureError("JPEG image needs too much memory to decode");
    if (errors.manager.msg_code == JWRN_JPEG_EOF)
      throw PictureError("JPEG image is not valid: the file ends early");
    throw PictureError(std::string("JPEG image is not valid: ") + errors.message);
  }
}

}  // namespace

Picture DecodeJpeg(std::FILE* file, const ReadOptions& options) {
  const long start = std::ftell(file);
  JpegJob first;
  first.options = &options;
  first.scaled = options.whole;  // the whole at the DCT scale it allows
  ReadPass(file, first);
  Picture picture;
  picture.width = static_cast<int>(first.uprightWidth);
  picture.height = static_cast<int>(first.uprightHeight);
  picture.whole = first.gather->TakeWhole();
  picture.corner = first.gather->TakeCorner();
  // A scaled pass has no full-size corner: a second pass reads it, stopping after its rows.
  if (options.corner && first.denominator > 1) {
    if (start < 0 || std::fseek(file, start, SEEK_SET) != 0)
      throw PictureError("JPEG image cannot be read twice");
    ReadOptions cornerOnly = options;
    cornerOnly.whole = false;
    JpegJob second;
    second.options = &cornerOnly;
    ReadPass(file, second);
    picture.corner = second.gather->TakeCorner();
  }
  return picture;
}

}  // namespace quellmoor::picture
