#pragma once
// Writing a picture, such as the simulated previews, as a PNG file in memory.

#include "bitmap/Bitmap.h"

#include <cstdint>
#include <vector>

namespace quellmoor::cli {

// An 8-bit greyscale PNG of `picture`, taking the blue byte of each pixel as its grey: exact for
// pictures whose pixels all have blue = green = red, as the preview's do. Throws ConvertError.
std::vector<std::uint8_t> EncodeGreyPng(const bitmap::Bitmap& picture);

// An 8-bit RGB PNG of `picture`, such as the colour preview. Throws ConvertError.
std::vector<std::uint8_t> EncodeRgbPng(const bitmap::Bitmap& picture);

}  // namespace quellmoor::cli
