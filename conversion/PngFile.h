#pragma once
// PNG files: the previews as pictures, and the screen format's files (FormatInfo::screen). Apart
// from conversion/Conversion.h as it needs libpng, which the page's module does without (the page
// draws the screen on its canvas).

#include "bitmap/Bitmap.h"
#include "conversion/Conversion.h"
#include "conversion/Formats.h"

#include <cstdint>
#include <vector>

namespace quellmoor::conversion {

// An 8-bit greyscale PNG of `picture`, taking the blue byte of each pixel as its grey: exact for
// pictures whose pixels all have blue = green = red, as the grey preview's do. Throws
// std::runtime_error.
std::vector<std::uint8_t> EncodeGreyPng(const bitmap::Bitmap& picture);

// An 8-bit RGB PNG of `picture`, such as the colour preview. Throws std::runtime_error.
std::vector<std::uint8_t> EncodeRgbPng(const bitmap::Bitmap& picture);

// What a PAL screen shows of the conversion (Conversion::ColourView in options.palette),
// enlarged options.scale times, as an RGB PNG.
std::vector<std::uint8_t> ScreenPng(Conversion& conversion, const FileOptions& options);

// The file of any format of the table: the screen's PNG for a screen format, else
// Conversion::Bytes.
std::vector<std::uint8_t> FileBytes(Conversion& conversion, Format format,
                                    const FileOptions& options = {});

}  // namespace quellmoor::conversion
