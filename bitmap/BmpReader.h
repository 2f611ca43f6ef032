#pragma once
// Reading Windows bitmap (BMP) files into a Bitmap.
//
// Accepted: the "BM" signature; a 12-byte OS/2 core header or a Windows information header of
// 40 bytes or more (read whole); one plane; 1, 4, 8, 16, 24 or 32 bits per pixel; uncompressed,
// bit-field (16 and 32 bits), RLE8 (8 bits) and RLE4 (4 bits) pixel data; bottom-up rows, and
// top-down rows for uncompressed and bit-field pictures.
//
// The file layout the reader relies on:
//
//   offset 0    file header, 14 bytes: "BM", then nothing used but the pixel-data offset (10..13)
//   offset 14   information header: 12 bytes (OS/2) or its own size, 40 or more (Windows)
//               [three 32-bit colour masks, red, green, blue, after a 40-byte header with
//                bit-field compression; inside headers of 52 bytes or more]
//               colour table: the entry count the header gives, or 2, 16, 256 for 1, 4, 8 bits
//               when it gives 0 (for OS/2 no more than fit before the pixel-data offset);
//               3 bytes an entry (blue, green, red) for OS/2, 4 otherwise
//               pixel data: at the file header's offset when that lies at or after the end of
//               the colour table and inside the file, else right after the table
//
// Pixel data that ends early loads with what it has: missing pixels, and pixels an RLE stream
// skips, are black, as are palette indices beyond the colour table.

#include "bitmap/Bitmap.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace quellmoor::bitmap {

// Why a file could not be loaded. Several faults share one user message; the code tells them
// apart for tests and diagnostics.
enum class BitmapFault {
  kUnspecified,  // a BitmapError made from a message alone
  // "Cannot open file %s"
  kCannotOpen,  // missing, unreadable, or not a regular file
  // "Stream read error"
  kShortFileHeader,  // 1 to 13 bytes
  kShortMasks,       // the file ends within the three colour masks
  kShortColourTable,
  kReadFailed,  // the system reported an error while reading
  // "Bitmap image is not valid"
  kEmptyFile,
  kBadSignature,
  kBadHeaderSize,    // neither 12 nor at least 40
  kShortInfoHeader,  // the file ends within the information header
  kBadPlanes,
  kMasksMissing,  // bit-field compression with a header of 41 to 51 bytes
  // "Win32 Error.  Code: 87." -- impossible header values
  kBadWidth,   // zero or negative
  kBadHeight,  // zero
  kBadBitCount,
  kBadCompression,  // unknown, or not one of uncompressed, RLE8, RLE4, bit-field
  kCompressionDepthMismatch,
  kTopDownRle,
  kBadMask,  // not one run of set bits, or bits beyond the pixel
  // "Win32 Error.  Code: 8." -- too little memory
  kTooManyPixels,
  kOutOfMemory,
};

// A file that could not be loaded. what() is the message the user sees.
class BitmapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  BitmapError(BitmapFault fault, const std::string& message)
      : std::runtime_error(message), fault_(fault) {}

  BitmapFault Fault() const noexcept { return fault_; }

 private:
  BitmapFault fault_ = BitmapFault::kUnspecified;
};

// How much of a picture the reader keeps. A picture is only ever shown cut to its top-left
// 320 x 200, so the reader keeps no more than that: memory and time follow what survives, not
// what the header claims. Negative keep values count as 0.
struct DecodeLimits {
  int keepWidth = 320;
  int keepHeight = 200;
  std::uint64_t maxPixels = std::uint64_t{1} << 28;  // larger headers: too little memory
  int firstRow = 0;  // the first kept row (0 = top; negative counts as 0), for reading in bands
};

// Decodes a BMP file held in memory. The result has min(width, keepWidth) x
// min(height - firstRow, keepHeight) pixels (none below 0), rows firstRow onwards, top row first,
// colours at 8 bits a channel, the fourth byte 0. Throws BitmapError.
Bitmap DecodeBmp(std::span<const std::uint8_t> file, const DecodeLimits& limits = {});

// Loads the file at `path` (named in messages as given) into `target`, replacing its picture,
// with the same result as DecodeBmp of the file's bytes. Reads the headers and only the parts of
// the pixel data that are kept, never the whole of a large file.
// On failure throws BitmapError and leaves `target` unchanged.
void LoadFromFile(Bitmap& target, const std::string& path, const DecodeLimits& limits = {});

}  // namespace quellmoor::bitmap
