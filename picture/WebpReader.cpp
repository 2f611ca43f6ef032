// WebP through libwebp: the file read as far as its RIFF header says, the corner by libwebp's
// cropping and the reduced whole by its scaling.

#include "picture/Decode.h"
#include "picture/MemoryBudget.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>
#include <webp/decode.h>

namespace quellmoor::picture {

namespace {

// A WebP file is held whole; a larger one is refused rather than read into memory.
constexpr std::uint64_t kMaxWebpFileBytes = std::uint64_t{256} << 20;
// "RIFF", the chunk size, "WEBP".
constexpr std::size_t kRiffHead = 12;
// WebPBitstreamFeatures::format.
constexpr int kLossy = 1;

PictureError Invalid(const char* reason) {
  return PictureError(std::string("WebP image is not valid: ") + reason);
}

const char* Reason(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "suspended";
    case VP8_STATUS_USER_ABORT:
      return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the file ends early";
    case VP8_STATUS_OK:
      break;
  }
  return "unknown error";
}

struct DeleteDecoder {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// Decodes `bytes` cropped to [0, cropWidth) x [0, cropHeight) and scaled to width x height,
// composited over white. With `inSlices`, libwebp's incremental decoder takes the bytes a slice at
// a time, so that a stop request is seen between slices; it decodes every row of a lossy picture,
// though, where WebPDecode stops after the cropped ones: for the whole, not for the corner.
bitmap::Bitmap Decode(std::span<const std::uint8_t> bytes, int cropWidth, int cropHeight, int width,
                      int height, bool inSlices, const ReadOptions& options) {
  bitmap::Bitmap picture(width, height);
  if (picture.Empty()) return picture;
  std::vector<std::uint8_t> rgba(std::size_t{4} * width * height);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw Invalid("library version mismatch");
  config.options.use_cropping = 1;
  config.options.crop_left = 0;
  config.options.crop_top = 0;
  config.options.crop_width = cropWidth;
  config.options.crop_height = cropHeight;
  if (width != cropWidth || height != cropHeight) {
    config.options.use_scaling = 1;
    config.options.scaled_width = width;
    config.options.scaled_height = height;
  }
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = rgba.data();
  config.output.u.RGBA.stride = 4 * width;
  config.output.u.RGBA.size = rgba.size();
  VP8StatusCode status = VP8_STATUS_OUT_OF_MEMORY;
  if (!inSlices) {
    detail::CheckStop(options);
    status = WebPDecode(bytes.data(), bytes.size(), &config);
  } else {
    const std::unique_ptr<WebPIDecoder, DeleteDecoder> decoder(WebPIDecode(nullptr, 0, &config));
    if (decoder != nullptr) {
      constexpr std::size_t kSlice = std::size_t{1} << 18;
      std::size_t given = 0;
      do {
        detail::CheckStop(options);
        given = std::min(bytes.size(), given + kSlice);
        status = WebPIUpdate(decoder.get(), bytes.data(), given);
      } while (status == VP8_STATUS_SUSPENDED && given < bytes.size());
    }
  }
  WebPFreeDecBuffer(&config.output);
  if (status == VP8_STATUS_SUSPENDED) status = VP8_STATUS_NOT_ENOUGH_DATA;
  if (status != VP8_STATUS_OK) throw Invalid(Reason(status));
  const std::uint8_t* in = rgba.data();
  for (bitmap::Pixel& p : picture.Pixels()) {
    p = detail::OverWhite(in[0], in[1], in[2], in[3]);
    in += 4;
  }
  return picture;
}

// The size the RIFF header gives the whole file: its chunk size and the 8 bytes before it.
std::uint64_t DeclaredBytes(const std::uint8_t* head) {
  return 8 + (std::uint64_t{head[4]} | std::uint64_t{head[5]} << 8 | std::uint64_t{head[6]} << 16 |
              std::uint64_t{head[7]} << 24);
}

PictureError TooLargeFile(std::uint64_t bytes) {
  return PictureError("WebP file is too large (" + std::to_string(bytes) + " bytes)");
}

}  // namespace

Picture DecodeWebp(std::FILE* file, const ReadOptions& options) {
  // Only as much as the RIFF header declares: a header claiming more than the cap is refused
  // before anything is read, and a file ending before the size it claims is cut short.
  std::vector<std::uint8_t> bytes(kRiffHead);
  bytes.resize(std::fread(bytes.data(), 1, kRiffHead, file));
  std::uint64_t declared = bytes.size();
  if (bytes.size() == kRiffHead) {
    declared = DeclaredBytes(bytes.data());
    if (declared > kMaxWebpFileBytes) throw TooLargeFile(declared);
  }
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  while (bytes.size() < declared) {
    detail::CheckStop(options);
    const std::size_t have = bytes.size();
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(declared, have + kChunk)));
    const std::size_t n = std::fread(bytes.data() + have, 1, bytes.size() - have, file);
    bytes.resize(have + n);
    if (n == 0) break;
  }
  if (std::ferror(file)) throw PictureError("WebP image cannot be read: read error");
  return detail::DecodeWebpBytes(bytes, options);
}

namespace detail {

Picture DecodeWebpBytes(std::span<const std::uint8_t> bytes, const ReadOptions& options) {
  if (bytes.size() >= kRiffHead) {
    const std::uint64_t declared = DeclaredBytes(bytes.data());
    if (declared > kMaxWebpFileBytes) throw TooLargeFile(declared);
    if (declared > bytes.size()) throw Invalid(Reason(VP8_STATUS_NOT_ENOUGH_DATA));
    bytes = bytes.first(static_cast<std::size_t>(declared));
  }
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) throw Invalid(Reason(status));
  if (features.width <= 0 || features.height <= 0) throw Invalid("an empty picture");
  const int width = features.width;
  const int height = features.height;
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  if (pixels > options.limits.maxPixels)
    throw detail::TooLarge("WebP", std::uint64_t(width), std::uint64_t(height));

  // libwebp decodes lossy pictures a few rows at a time, but holds a lossless picture's pixels
  // whole (4 bytes each), and a lossy picture's alpha plane whole (1 byte a pixel, and up to 4
  // more while its lossless stream is decoded). Those come from the process's budget.
  const std::uint64_t whole = features.has_animation      ? 0  // refused by libwebp before decoding
                              : features.format == kLossy ? (features.has_alpha ? 5 * pixels : 0)
                                                          : 4 * pixels;
  const Reservation held = detail::BudgetOf(options).Reserve(whole, options.stop);
  if (!held) {
    detail::CheckStop(options);
    throw detail::NeedsTooMuchMemory("WebP");
  }

  Picture picture;
  picture.width = width;
  picture.height = height;
  if (options.corner) {
    const int w = std::min(width, detail::KeepWidth(options));
    const int h = std::min(height, detail::KeepHeight(options));
    picture.corner = Decode(bytes, w, h, w, h, false, options);
  }
  if (options.whole) {
    const int factor = detail::ReductionFactor(std::uint64_t(width), std::uint64_t(height));
    picture.whole = Decode(bytes, width, height, (width + factor - 1) / factor,
                           (height + factor - 1) / factor, true, options);
  }
  return picture;
}

}  // namespace detail
}  // namespace quellmoor::picture
