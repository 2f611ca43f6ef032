#pragma once
// Reading Windows bitmap (BMP) files into a Bitmap.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "bitmap/Bitmap.h"

namespace quellmoor::bitmap {

// A file that could not be loaded. what() is the message the user sees.
class BitmapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How much of a picture the reader keeps. A picture is only ever shown cut to its top-left
// 320 x 200, so the reader keeps no more than that: memory and time follow what survives, not
// what the header claims.
struct DecodeLimits {
  int keepWidth = 320;
  int keepHeight = 200;
  std::uint64_t maxPixels = std::uint64_t{1} << 28;  // larger headers: too little memory
};

// Decodes a BMP file held in memory. The result has min(width, keepWidth) x
// min(height, keepHeight) pixels, top row first, colours at 8 bits a channel.
// Throws BitmapError.
Bitmap DecodeBmp(std::span<const std::uint8_t> file, const DecodeLimits& limits = {});

// Loads the file at `path` (named in messages as given) into `target`, replacing its picture.
// On failure throws BitmapError and leaves `target` unchanged.
void LoadFromFile(Bitmap& target, const std::string& path, const DecodeLimits& limits = {});

}  // namespace quellmoor::bitmap
