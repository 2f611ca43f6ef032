#pragma once
// Writing a grey picture, such as the simulated preview, as a PNG file in memory.

#include "bitmap/Bitmap.h"

#include <cstdint>
#include <vector>

namespace quellmoor::cli {

// An 8-bit greyscale PNG of `picture`, taking the blue byte of each pixel as its grey: exact for
// pictures whose pixels all have blue = green = red, as the preview's do. Throws ConvertError.
std::vector<std::uint8_t> EncodeGreyPng(const bitmap::Bitmap& picture);

}  // namespace quellmoor::cli
