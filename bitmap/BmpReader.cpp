#include "bitmap/BmpReader.h"

#include "bitmap/ByteSource.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>
#include <vector>

namespace quellmoor::bitmap {

namespace detail {

void Fail(BitmapFault fault, const std::string& path) {
  static constexpr char kNotValid[] = "Bitmap image is not valid";
  static constexpr char kStreamRead[] = "Stream read error";
  static constexpr char kBadParameter[] = "Win32 Error.  Code: 87.\nThe parameter is incorrect.";
  static constexpr char kNoMemory[] =
      "Win32 Error.  Code: 8.\nNot enough memory resources are available to process this "
      "command.";
  const char* message = kNotValid;
  switch (fault) {
    case BitmapFault::kCannotOpen:
      throw BitmapError(fault, "Cannot open file " + path);
    case BitmapFault::kShortFileHeader:
    case BitmapFault::kShortMasks:
    case BitmapFault::kShortColourTable:
    case BitmapFault::kReadFailed:
      message = kStreamRead;
      break;
    case BitmapFault::kUnspecified:
    case BitmapFault::kEmptyFile:
    case BitmapFault::kBadSignature:
    case BitmapFault::kBadHeaderSize:
    case BitmapFault::kShortInfoHeader:
    case BitmapFault::kBadPlanes:
    case BitmapFault::kMasksMissing:
      message = kNotValid;
      break;
    case BitmapFault::kBadWidth:
    case BitmapFault::kBadHeight:
    case BitmapFault::kBadBitCount:
    case BitmapFault::kBadCompression:
    case BitmapFault::kCompressionDepthMismatch:
    case BitmapFault::kTopDownRle:
    case BitmapFault::kBadMask:
      message = kBadParameter;
      break;
    case BitmapFault::kTooManyPixels:
    case BitmapFault::kOutOfMemory:
      message = kNoMemory;
      break;
  }
  throw BitmapError(fault, message);
}

}  // namespace detail

namespace {

using detail::ByteSource;
using detail::Fail;

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kMasksInHeaderSize = 52;  // masks at 40..51 of a header this long

constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// Exactly n bytes at `offset`, or the fault when the source has fewer.
std::span<const std::uint8_t> ReadExact(ByteSource& source, std::uint64_t offset, std::size_t n,
                                        std::vector<std::uint8_t>& scratch, BitmapFault fault) {
  const auto bytes = source.Read(offset, n, scratch);
  if (bytes.size() < n) Fail(fault);
  return bytes;
}

// One colour channel of a 16- or 32-bit pixel: a run of set bits, widened to 8 bits as
// round(v * 255 / max).
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;  // mask >> shift; 0 for an absent channel, which reads as 0

  static Channel FromMask(std::uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask != 0) {
      c.shift = std::countr_zero(mask);
      c.max = mask >> c.shift;
    }
    return c;
  }
  bool Contiguous() const { return (max & (max + 1)) == 0; }

  std::uint8_t Expand(std::uint32_t pixel) const {
    if (max == 0) return 0;
    const std::uint64_t v = (pixel & mask) >> shift;
    if (max == 255) return static_cast<std::uint8_t>(v);
    // max is odd (2^n - 1), so v * 255 / max never ends in exactly one half.
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

// Everything the headers say, before any of it is judged.
struct Header {
  std::uint64_t fileSize = 0;
  std::uint32_t dataOffset = 0;
  std::uint32_t headerSize = 0;
  bool core = false;
  std::int64_t width = 0;
  std::int64_t height = 0;  // number of rows, whatever their order
  bool topDown = false;
  std::uint32_t planes = 0;
  std::uint32_t bitCount = 0;
  std::uint32_t compression = kUncompressed;
  std::uint32_t imageSize = 0;
  bool hasMasks = false;
  std::array<std::uint32_t, 3> masks{};  // red, green, blue
  std::uint64_t tableEnd = 0;
  std::array<Pixel, 256> palette{};  // black where the table has no entry
};

// Reads the file header, the information header, the masks and the colour table. Faults here
// are those of the file's structure: a wrong signature, header size or plane count, or a file
// that ends within these parts.
Header ReadHeaders(ByteSource& source) {
  Header h;
  h.fileSize = source.Size();
  if (h.fileSize == 0) Fail(BitmapFault::kEmptyFile);
  if (h.fileSize < kFileHeaderSize) Fail(BitmapFault::kShortFileHeader);

  std::vector<std::uint8_t> scratch;
  auto bytes = ReadExact(source, 0, kFileHeaderSize, scratch, BitmapFault::kShortFileHeader);
  if (bytes[0] != 'B' || bytes[1] != 'M') Fail(BitmapFault::kBadSignature);
  h.dataOffset = U32(bytes, 10);

  bytes = ReadExact(source, kFileHeaderSize, 4, scratch, BitmapFault::kShortInfoHeader);
  h.headerSize = U32(bytes, 0);
  h.core = h.headerSize == kCoreHeaderSize;
  if (!h.core && h.headerSize < kInfoHeaderSize) Fail(BitmapFault::kBadHeaderSize);
  if (kFileHeaderSize + h.headerSize > h.fileSize) Fail(BitmapFault::kShortInfoHeader);
  // Of a longer header only the masks are used; the rest is passed over.
  bytes = ReadExact(source, kFileHeaderSize, std::min(h.headerSize, kMasksInHeaderSize), scratch,
                    BitmapFault::kShortInfoHeader);
  if (h.core) {
    h.width = U16(bytes, 4);
    h.height = U16(bytes, 6);
    h.planes = U16(bytes, 8);
    h.bitCount = U16(bytes, 10);
  } else {
    h.width = static_cast<std::int32_t>(U32(bytes, 4));
    const std::int64_t height = static_cast<std::int32_t>(U32(bytes, 8));
    h.topDown = height < 0;
    h.height = h.topDown ? -height : height;
    h.planes = U16(bytes, 12);
    h.bitCount = U16(bytes, 14);
    h.compression = U32(bytes, 16);
    h.imageSize = U32(bytes, 20);
  }
  const std::uint32_t coloursUsed = h.core ? 0 : U32(bytes, 32);
  if (h.planes != 1) Fail(BitmapFault::kBadPlanes);

  std::uint64_t tableStart = kFileHeaderSize + h.headerSize;
  if (h.compression == kBitFields && (h.bitCount == 16 || h.bitCount == 32)) {
    std::span<const std::uint8_t> masks;
    if (h.headerSize == kInfoHeaderSize) {
      masks = ReadExact(source, tableStart, 12, scratch, BitmapFault::kShortMasks);
      tableStart += 12;
    } else if (h.headerSize >= kMasksInHeaderSize) {
      masks = bytes.subspan(40, 12);
    } else {
      Fail(BitmapFault::kMasksMissing);
    }
    h.hasMasks = true;
    for (std::size_t i = 0; i < 3; ++i) h.masks[i] = U32(masks, 4 * i);
  }

  std::uint64_t entries = coloursUsed;
  if (entries == 0 && (h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8))
    entries = std::uint64_t{1} << h.bitCount;
  const std::uint64_t entrySize = h.core ? 3 : 4;
  // An OS/2 header gives no entry count: the table its depth implies may run past the pixel
  // data's offset, and then the table is the entries that fit before the offset.
  if (h.core && h.dataOffset >= tableStart && tableStart + entries * entrySize > h.dataOffset)
    entries = (h.dataOffset - tableStart) / entrySize;
  h.tableEnd = tableStart + entries * entrySize;
  if (h.tableEnd > h.fileSize) Fail(BitmapFault::kShortColourTable);
  // No index reaches past 255, so a longer table is only passed over.
  const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(entries, 256));
  bytes = ReadExact(source, tableStart, kept * entrySize, scratch, BitmapFault::kShortColourTable);
  for (std::size_t i = 0; i < kept; ++i) {
    const std::size_t at = i * entrySize;
    h.palette[i] = Rgb(bytes[at + 2], bytes[at + 1], bytes[at]);
  }
  return h;
}

// The header values no picture can be made of.
void Validate(const Header& h, const DecodeLimits& limits) {
  switch (h.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      Fail(BitmapFault::kBadBitCount);
  }
  switch (h.compression) {
    case kUncompressed:
      break;
    case kRle8:
      if (h.bitCount != 8) Fail(BitmapFault::kCompressionDepthMismatch);
      break;
    case kRle4:
      if (h.bitCount != 4) Fail(BitmapFault::kCompressionDepthMismatch);
      break;
    case kBitFields:
      if (h.bitCount != 16 && h.bitCount != 32) Fail(BitmapFault::kCompressionDepthMismatch);
      break;
    default:
      Fail(BitmapFault::kBadCompression);
  }
  if (h.topDown && (h.compression == kRle8 || h.compression == kRle4))
    Fail(BitmapFault::kTopDownRle);
  if (h.width <= 0) Fail(BitmapFault::kBadWidth);
  if (h.height == 0) Fail(BitmapFault::kBadHeight);
  if (h.hasMasks) {
    const std::uint64_t pixelMax = (std::uint64_t{1} << h.bitCount) - 1;
    for (std::uint32_t mask : h.masks)
      if (!Channel::FromMask(mask).Contiguous() || mask > pixelMax) Fail(BitmapFault::kBadMask);
  }
  // Both are below 2^32, so the product cannot overflow.
  if (static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height) > limits.maxPixels)
    Fail(BitmapFault::kTooManyPixels);
}

// How the bytes of one row become pixels.
struct PixelFormat {
  std::uint32_t bitCount = 0;
  const std::array<Pixel, 256>* palette = nullptr;
  std::array<Channel, 3> channels;  // 16 and 32 bits
  bool plain32 = false;             // 32 bits with the 8-8-8 masks of an uncompressed picture

  explicit PixelFormat(const Header& h) : bitCount(h.bitCount), palette(&h.palette) {
    std::array<std::uint32_t, 3> masks = h.masks;
    if (!h.hasMasks) {
      if (h.bitCount == 16) masks = {0x7C00, 0x03E0, 0x001F};
      if (h.bitCount == 32) masks = {0xFF0000, 0xFF00, 0xFF};
    }
    for (std::size_t i = 0; i < 3; ++i) channels[i] = Channel::FromMask(masks[i]);
    plain32 = h.bitCount == 32 && masks == std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
  }

  Pixel FromMasks(std::uint32_t v) const {
    return Rgb(channels[0].Expand(v), channels[1].Expand(v), channels[2].Expand(v));
  }

  // Fills out[0, n) from `bytes`, the start of a row, for the n pixels whose bits it holds
  // whole; n is at most `width`. Pixels beyond n are left as they are.
  void DecodeRow(std::span<const std::uint8_t> bytes, int width, Pixel* out) const {
    const std::uint8_t* b = bytes.data();
    const std::size_t size = bytes.size();
    const auto limit = [&](std::size_t available) {
      return static_cast<int>(std::min<std::size_t>(available, static_cast<std::size_t>(width)));
    };
    const std::array<Pixel, 256>& pal = *palette;
    switch (bitCount) {
      case 1: {
        const int n = limit(size * 8);
        for (int x = 0; x < n; ++x) out[x] = pal[(b[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      }
      case 4: {
        const int n = limit(size * 2);
        for (int x = 0; x < n; ++x) out[x] = pal[(x & 1) ? (b[x >> 1] & 0x0F) : (b[x >> 1] >> 4)];
        break;
      }
      case 8: {
        const int n = limit(size);
        for (int x = 0; x < n; ++x) out[x] = pal[b[x]];
        break;
      }
      case 16: {
        const int n = limit(size / 2);
        for (int x = 0; x < n; ++x) out[x] = FromMasks(U16(bytes, 2 * x));
        break;
      }
      case 24: {
        const int n = limit(size / 3);
        for (int x = 0; x < n; ++x, b += 3) out[x] = Rgb(b[2], b[1], b[0]);
        break;
      }
      case 32: {
        const int n = limit(size / 4);
        if (plain32) {
          for (int x = 0; x < n; ++x) out[x] = U32(bytes, 4 * x) & 0x00FFFFFF;
        } else {
          for (int x = 0; x < n; ++x) out[x] = FromMasks(U32(bytes, 4 * x));
        }
        break;
      }
      default:
        break;
    }
  }
};

// Uncompressed and bit-field data: only the rows that are kept are read, and of each only the
// bytes of the kept columns, so time follows the kept picture however large the file is.
void DecodeRows(ByteSource& source, const Header& h, std::uint64_t dataStart,
                std::uint64_t dataLength, std::int64_t bottom, Bitmap& out) {
  const PixelFormat format(h);
  const std::uint64_t stride = (static_cast<std::uint64_t>(h.width) * h.bitCount + 31) / 32 * 4;
  const std::uint64_t keptRowBytes = (static_cast<std::uint64_t>(out.Width()) * h.bitCount + 7) / 8;
  std::vector<std::uint8_t> scratch;
  const std::int64_t first = h.height - out.Height() - bottom;  // the first kept row
  for (int y = 0; y < out.Height(); ++y) {
    const std::uint64_t fileRow = h.topDown ? first + y : h.height - 1 - (first + y);
    const std::uint64_t rowStart = SaturatingMul(fileRow, stride);
    if (rowStart >= dataLength) continue;
    const auto n = static_cast<std::size_t>(std::min(keptRowBytes, dataLength - rowStart));
    format.DecodeRow(source.Read(dataStart + rowStart, n, scratch), out.Width(), out.ScanLine(y));
  }
}

// RLE8 and RLE4, always bottom-up. The stream cannot be entered in the middle, so all of it up
// to the end of the picture is read; every instruction takes at least two bytes and each kept
// pixel is written at most once per instruction that reaches it, so time follows the stream's
// length plus the kept picture. Pixels beyond the end of a row or above the top row are dropped.
void DecodeRle(ByteSource& source, const Header& h, std::uint64_t dataStart,
               std::uint64_t dataLength, std::int64_t bottom, Bitmap& out) {
  detail::ByteStream in(source, dataStart, dataStart + dataLength);
  const std::array<Pixel, 256>& pal = h.palette;
  const bool four = h.compression == kRle4;
  const std::int64_t width = out.Width();
  const std::int64_t firstKept = bottom;  // rows count from the bottom
  const std::int64_t lastKept = bottom + out.Height() - 1;
  const std::int64_t top = h.height - 1 - lastKept;  // the picture row shown as out's row 0
  std::int64_t x = 0;
  std::int64_t y = 0;
  for (;;) {
    const int count = in.Next();
    const int value = in.Next();
    if (value < 0) return;
    if (y > lastKept) return;
    Pixel* row = y >= firstKept ? out.ScanLine(static_cast<int>(h.height - 1 - y - top)) : nullptr;
    if (count > 0) {
      if (row != nullptr && x < width) {
        const std::int64_t stop = std::min(x + count, width);
        if (four) {
          const Pixel colours[2] = {pal[value >> 4], pal[value & 0x0F]};
          for (std::int64_t i = x; i < stop; ++i) row[i] = colours[(i - x) & 1];
        } else {
          std::fill(row + x, row + stop, pal[value]);
        }
      }
      x += count;
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        if (++y >= h.height) return;
        break;
      case 1:  // end of bitmap
        return;
      case 2: {  // delta: right and up
        const int dx = in.Next();
        const int dy = in.Next();
        if (dy < 0) return;
        x += dx;
        y += dy;
        if (y >= h.height) return;
        break;
      }
      default: {  // absolute run of `value` pixels, padded to a 16-bit boundary
        const int n = value;
        const int bytes = four ? (n + 1) / 2 : n;
        if (row == nullptr || x >= width) {
          in.Skip(bytes + (bytes & 1));
          x += n;
          break;
        }
        int packed = 0;
        for (int i = 0; i < n; ++i) {
          int index;
          if (four) {
            if ((i & 1) == 0 && (packed = in.Next()) < 0) return;
            index = (i & 1) ? (packed & 0x0F) : (packed >> 4);
          } else if ((index = in.Next()) < 0) {
            return;
          }
          if (x + i < width) row[x + i] = pal[index];
        }
        if (bytes & 1) in.Skip(1);
        x += n;
        break;
      }
    }
  }
}

Bitmap Decode(ByteSource& source, const DecodeLimits& limits) {
  const Header h = ReadHeaders(source);
  Validate(h, limits);
  try {
    const int width =
        static_cast<int>(std::min<std::int64_t>(h.width, std::max(limits.keepWidth, 0)));
    const std::int64_t firstRow = std::min<std::int64_t>(std::max(limits.firstRow, 0), h.height);
    const int height = static_cast<int>(
        std::min<std::int64_t>(h.height - firstRow, std::max(limits.keepHeight, 0)));
    // Rows below the kept ones: rows count from the bottom of the picture.
    const std::int64_t bottom = h.height - firstRow - height;
    Bitmap out(width, height);
    std::fill(out.Pixels().begin(), out.Pixels().end(), kBlack);
    if (out.Empty()) return out;

    // The file header's offset is trusted only where it cannot point into the headers or the
    // colour table, nor past the end; otherwise the pixels follow the table.
    const std::uint64_t dataStart =
        h.dataOffset >= h.tableEnd && h.dataOffset < h.fileSize ? h.dataOffset : h.tableEnd;
    const std::uint64_t stride = (static_cast<std::uint64_t>(h.width) * h.bitCount + 31) / 32 * 4;
    const std::uint64_t imageSize =
        h.imageSize != 0 ? h.imageSize
                         : SaturatingMul(stride, static_cast<std::uint64_t>(h.height));
    const std::uint64_t dataLength = std::min(imageSize, h.fileSize - dataStart);

    if (h.compression == kRle8 || h.compression == kRle4) {
      DecodeRle(source, h, dataStart, dataLength, bottom, out);
    } else {
      DecodeRows(source, h, dataStart, dataLength, bottom, out);
    }
    return out;
  } catch (const std::bad_alloc&) {
    Fail(BitmapFault::kOutOfMemory);
  }
}

}  // namespace

Bitmap DecodeBmp(std::span<const std::uint8_t> file, const DecodeLimits& limits) {
  detail::MemorySource source(file);
  return Decode(source, limits);
}

void LoadFromFile(Bitmap& target, const std::string& path, const DecodeLimits& limits) {
  detail::FileSource source(path);
  target = Decode(source, limits);
}

}  // namespace quellmoor::bitmap
