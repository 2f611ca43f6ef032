#pragma once
// The grey working plane of one conversion and the steps that work on it.
//
//   byte y*320 + x   pixel (x, y)
//   0      .. 63999  rows 0-199:   the picture, 0-255 after capture, 0/64/128/192 after quantising
//   64000  .. 79999  rows 200-249: margin; only absorbs error diffused below the last row and is
//                                  never read into any output (dithers reach at most byte 64641)

#include "bitmap/Bitmap.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quellmoor::imaging {

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;
inline constexpr int kPlaneRows = 250;
inline constexpr std::size_t kPictureBytes = std::size_t{kPictureWidth} * kPictureHeight;  // 64000
inline constexpr std::size_t kPlaneBytes = std::size_t{kPictureWidth} * kPlaneRows;        // 80000

// Zero when made (value-initialise it: `GreyPlane plane{};`).
using GreyPlane = std::array<std::uint8_t, kPlaneBytes>;

// Fills rows 0-199 with (red + green + blue) div 3 of the top-left 320 x 200 pixels of
// `picture`, which must be at least that large. The margin is left as it was.
void CaptureGrey(const bitmap::Bitmap& picture, GreyPlane& plane);

// Rounds every picture byte down to 0, 64, 128 or 192 (AND 0xC0). The margin is left alone.
void QuantiseGrey(GreyPlane& plane);

}  // namespace quellmoor::imaging
