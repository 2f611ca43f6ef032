#include "picture/Decode.h"

#include <algorithm>
#include <limits>
#include <string>

namespace quellmoor::picture {

namespace {

// The bytes of a file of no kind that DescribeStart shows.
constexpr std::size_t kShownBytes = 8;

// Printable ASCII, tabs and line ends, and well-formed UTF-8 (a sequence cut off by the end of
// the bytes looked at counts).
bool LooksLikeText(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t c = bytes[i];
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return false;
      ++i;
      continue;
    }
    const std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || c >= 0xF5) return false;
    for (std::size_t k = 1; k < length && i + k < bytes.size(); ++k)
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

}  // namespace

// What is not a BMP is told here, beside the BMP's own reading: the page reads it too, without
// the decoder libraries.
bool BeginsAsBmp(std::span<const std::uint8_t> head) {
  return head.size() >= 2 && head[0] == 'B' && head[1] == 'M';
}

std::string DescribeStart(std::span<const std::uint8_t> head) {
  if (head.empty()) return "it is empty";
  if (LooksLikeText(head.first(std::min(head.size(), detail::kStartBytes))))
    return "starts with text";
  std::string text = "starts with bytes";
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const std::uint8_t byte : head.first(std::min(head.size(), kShownBytes))) {
    text += ' ';
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

NotAPicture::NotAPicture(std::span<const std::uint8_t> head)
    : PictureError("not a picture (" + DescribeStart(head) +
                   "; reads BMP, PNG, JPEG, GIF, WebP and C64 pictures)") {}

}  // namespace quellmoor::picture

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
