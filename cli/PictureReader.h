#pragma once
// Reading the pictures the converter accepts: BMP through our own reader, PNG and JPEG through
// libpng and libjpeg. The kind is told by the file's first bytes, never by its name.
//
// What a PNG or JPEG becomes, at 8 bits a channel:
//   - grey, palette and low-bit-depth PNGs are expanded to RGB; 16-bit channels are scaled to
//     8 bits with rounding (v * 255 / 65535); gamma and colour-profile chunks are ignored, as the
//     BMP reader ignores them, so the samples are taken as the sRGB values they almost always are;
//   - transparency (an alpha channel or a tRNS chunk) is composited over white, the colour the
//     picture is extended with: a fully transparent pixel converts like the white around a
//     small picture;
//   - Adam7-interlaced PNGs are decoded pass by pass into the kept pixels;
//   - a PNG that ends early or fails a checksum in the part that is read is refused;
//   - grey and colour JPEGs, baseline or progressive, are decoded by libjpeg with its accurate
//     integer DCT; CMYK and YCCK JPEGs are refused; a JPEG that ends early loads with what it
//     has (libjpeg fills the rest), as a BMP whose pixel data ends early does; an Exif
//     orientation tag is not applied: the picture is taken as stored.
// Only the top-left keepWidth x keepHeight pixels are kept. PNG and JPEG rows are decoded one at a
// time and decoding stops after the last kept row where the format allows, so memory follows the
// kept picture plus one file row, not the size the header claims (a progressive JPEG also needs
// libjpeg's whole-picture coefficient buffer, which is capped at 512 MiB: past that it is refused
// as needing too much memory).

#include "bitmap/Bitmap.h"
#include "bitmap/BmpReader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quellmoor::cli {

enum class PictureKind { kBmp, kPng, kJpeg };

// PNG for the eight-byte PNG signature, JPEG for FF D8 FF, BMP for anything else (the BMP reader
// then refuses what is not a bitmap with its own message).
PictureKind DetectKind(const std::uint8_t* head, std::size_t size);

// Loads the picture at `path` (named in messages as given): min(width, keepWidth) x
// min(height, keepHeight) pixels, top row first. A picture of more than limits.maxPixels pixels
// is refused. Throws bitmap::BitmapError for BMP files (and files that cannot be opened),
// ConvertError for PNG and JPEG files.
bitmap::Bitmap ReadPicture(const std::string& path, const bitmap::DecodeLimits& limits = {});

// ReadPicture for a batch: keeps its file buffer from one picture to the next, so that a batch
// does not allocate and free (and the system map and unmap) that memory for every file.
class PictureReader {
 public:
  bitmap::Bitmap Read(const std::string& path, const bitmap::DecodeLimits& limits = {});

 private:
  std::vector<std::uint8_t> buffer_;
};

// Decode an open file from its current position. Throw ConvertError.
bitmap::Bitmap DecodePng(std::FILE* file, const bitmap::DecodeLimits& limits = {});
bitmap::Bitmap DecodeJpeg(std::FILE* file, const bitmap::DecodeLimits& limits = {});

}  // namespace quellmoor::cli
