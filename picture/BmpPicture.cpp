#include "picture/Decode.h"

#include <algorithm>
#include <limits>

namespace quellmoor::picture::detail {

namespace {

// A BMP's whole is read in bands of about this many pixels (16 MiB).
constexpr std::uint64_t kBmpBandPixels = std::uint64_t{1} << 22;

}  // namespace

Picture ReadBmpPicture(const BmpDecode& decode, const ReadOptions& options) {
  Picture picture;
  if (options.corner) picture.corner = decode(options.limits);
  // The size, from the headers alone: a picture kept 0 pixels wide (or tall) holds no pixels.
  bitmap::DecodeLimits band = options.limits;
  const auto wholeSize = [&] {
    band.keepWidth = 0;
    band.keepHeight = std::numeric_limits<int>::max();
    picture.height = decode(band).Height();
    band.keepWidth = std::numeric_limits<int>::max();
    band.keepHeight = 0;
    picture.width = decode(band).Width();
  };
  if (!options.whole) {
    picture.width = picture.corner.Width();
    picture.height = picture.corner.Height();
    // A corner cut by the limits may come from a larger picture: ask the headers.
    if (picture.width >= options.limits.keepWidth || picture.height >= options.limits.keepHeight)
      wholeSize();
    return picture;
  }
  wholeSize();
  const int width = picture.width;
  const int height = picture.height;
  // Then bands of full rows; the BMP reader reads only the rows of each (all of an RLE stream
  // up to them).
  const ReadOptions wholeOnly{.corner = false, .whole = true, .limits = options.limits};
  Gather gather = PlainGather(width, height, wholeOnly);
  band.keepHeight = static_cast<int>(std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(kBmpBandPixels / std::uint64_t(width), std::uint64_t(height))));
  for (int y = 0; y < height; y += band.keepHeight) {
    CheckStop(options);
    band.firstRow = y;
    const bitmap::Bitmap rows = decode(band);
    for (int r = 0; r < rows.Height(); ++r) gather.Row(y + r, rows.ScanLine(r));
  }
  picture.whole = gather.TakeWhole();
  return picture;
}

}  // namespace quellmoor::picture::detail
