// WebP through libwebp: the file read whole, the corner by libwebp's cropping and the reduced
// whole by its scaling.

#include "picture/Decode.h"

#include <cstdio>
#include <vector>
#include <webp/decode.h>

namespace quellmoor::picture {

namespace {

// A WebP file is held whole; a larger one is refused rather than read into memory.
constexpr std::size_t kMaxWebpFileBytes = std::size_t{256} << 20;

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

// Decodes `bytes` cropped to [0, cropWidth) x [0, cropHeight) and scaled to width x height,
// composited over white.
bitmap::Bitmap Decode(const std::vector<std::uint8_t>& bytes, int cropWidth, int cropHeight,
                      int width, int height) {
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
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) throw Invalid(Reason(status));
  const std::uint8_t* in = rgba.data();
  for (bitmap::Pixel& p : picture.Pixels()) {
    p = detail::OverWhite(in[0], in[1], in[2], in[3]);
    in += 4;
  }
  return picture;
}

}  // namespace

Picture DecodeWebp(std::FILE* file, const ReadOptions& options) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    if (bytes.size() + n > kMaxWebpFileBytes) throw PictureError("WebP file is too large");
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (n < sizeof chunk) break;
  }
  if (std::ferror(file)) throw PictureError("WebP image cannot be read: read error");
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) throw Invalid(Reason(status));
  if (features.width <= 0 || features.height <= 0) throw Invalid("an empty picture");
  const int width = features.width;
  const int height = features.height;
  if (std::uint64_t(width) * std::uint64_t(height) > options.limits.maxPixels)
    throw detail::TooLarge("WebP", std::uint64_t(width), std::uint64_t(height));

  Picture picture;
  picture.width = width;
  picture.height = height;
  if (options.corner) {
    const int w = std::min(width, detail::KeepWidth(options));
    const int h = std::min(height, detail::KeepHeight(options));
    picture.corner = Decode(bytes, w, h, w, h);
  }
  if (options.whole) {
    const int factor = detail::ReductionFactor(std::uint64_t(width), std::uint64_t(height));
    picture.whole =
        Decode(bytes, width, height, (width + factor - 1) / factor, (height + factor - 1) / factor);
  }
  return picture;
}

}  // namespace quellmoor::picture
