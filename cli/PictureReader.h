#pragma once
// The converter's reading of its INPUTs is the picture library's (picture/PictureReader.h).
// These are its corner-only reads, the classic top-left rule, by their older names.

#include "bitmap/Bitmap.h"
#include "bitmap/BmpReader.h"
#include "picture/PictureReader.h"

#include <cstdio>
#include <string>

namespace quellmoor::cli {

using picture::DetectKind;
using picture::PictureKind;

// The top-left min(width, keepWidth) x min(height, keepHeight) pixels of the upright picture.
// Throw bitmap::BitmapError for BMP files (and files that cannot be opened),
// picture::PictureError for the other kinds.
inline bitmap::Bitmap ReadPicture(const std::string& path,
                                  const bitmap::DecodeLimits& limits = {}) {
  return picture::ReadPicture(path, {.corner = true, .whole = false, .limits = limits}).corner;
}
inline bitmap::Bitmap DecodePng(std::FILE* file, const bitmap::DecodeLimits& limits = {}) {
  return picture::DecodePng(file, {.corner = true, .whole = false, .limits = limits}).corner;
}
inline bitmap::Bitmap DecodeJpeg(std::FILE* file, const bitmap::DecodeLimits& limits = {}) {
  return picture::DecodeJpeg(file, {.corner = true, .whole = false, .limits = limits}).corner;
}

}  // namespace quellmoor::cli
