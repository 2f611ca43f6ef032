#include "picture/PictureReader.h"

#include "picture/Decode.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>

namespace quellmoor::picture {

namespace {

// Larger than any 320 x 200 BMP (256,138 bytes at 32 bits a pixel with a large header).
constexpr off_t kWholeBmpBytes = 1 << 20;
// A BMP's whole is read in bands of about this many pixels (16 MiB).
constexpr std::uint64_t kBmpBandPixels = std::uint64_t{1} << 22;

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kHeadBytes = 12;

}  // namespace

PictureKind DetectKind(const std::uint8_t* head, std::size_t size) {
  if (size >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0)
    return PictureKind::kPng;
  if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureKind::kJpeg;
  if (size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0))
    return PictureKind::kGif;
  if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
    return PictureKind::kWebp;
  return PictureKind::kBmp;
}

ReadOptions OptionsFor(imaging::Framing framing, const bitmap::DecodeLimits& limits) {
  const bool none = framing == imaging::Framing::kNone;
  return ReadOptions{.corner = none, .whole = !none, .limits = limits};
}

Picture ReadPicture(const std::string& path, const ReadOptions& options) {
  return PictureReader().Read(path, options);
}

Picture PictureReader::Read(const std::string& path, const ReadOptions& options) {
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
  PictureKind kind = PictureKind::kBmp;
  if (file != nullptr) {
    std::uint8_t head[kHeadBytes];
    kind = DetectKind(head, std::fread(head, 1, sizeof head, file.get()));
  }
  switch (kind) {
    case PictureKind::kPng:
      std::rewind(file.get());
      return DecodePng(file.get(), options);
    case PictureKind::kJpeg:
      std::rewind(file.get());
      return DecodeJpeg(file.get(), options);
    case PictureKind::kGif:
      std::rewind(file.get());
      return DecodeGif(file.get(), options);
    case PictureKind::kWebp:
      std::rewind(file.get());
      return DecodeWebp(file.get(), options);
    case PictureKind::kBmp:
      break;
  }
  // A small BMP is read in one piece: the reader's file path reads only the kept rows, one call
  // each, which is right for large files but costs more than the whole file when it is small.
  // DecodeBmp gives the same picture and messages as LoadFromFile for the same bytes.
  bool inMemory = false;
  struct stat status {};
  if (file != nullptr && ::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size <= kWholeBmpBytes) {
    buffer_.resize(static_cast<std::size_t>(status.st_size));
    std::rewind(file.get());
    inMemory = std::fread(buffer_.data(), 1, buffer_.size(), file.get()) == buffer_.size() &&
               std::fgetc(file.get()) == EOF;
  }
  // Otherwise (also for a file that cannot be opened, or one that changed while read) the BMP
  // reader's own file path decides, with its messages.
  file.reset();
  const auto decode = [&](const bitmap::DecodeLimits& limits) {
    if (inMemory) return bitmap::DecodeBmp(buffer_, limits);
    bitmap::Bitmap picture;
    bitmap::LoadFromFile(picture, path, limits);
    return picture;
  };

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
  detail::Gather gather = detail::PlainGather(width, height, wholeOnly);
  band.keepHeight = static_cast<int>(std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(kBmpBandPixels / std::uint64_t(width), std::uint64_t(height))));
  for (int y = 0; y < height; y += band.keepHeight) {
    band.firstRow = y;
    const bitmap::Bitmap rows = decode(band);
    for (int r = 0; r < rows.Height(); ++r) gather.Row(y + r, rows.ScanLine(r));
  }
  picture.whole = gather.TakeWhole();
  return picture;
}

}  // namespace quellmoor::picture
