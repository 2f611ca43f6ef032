#pragma once
// A contact sheet for looking: pictures side by side at twice their size on a dark ground, each
// under a small label, so a C64 artist's eye can compare them pixel for pixel.

#include "bitmap/Bitmap.h"

#include <string>
#include <vector>

namespace quellmoor::bench {

struct Panel {
  bitmap::Bitmap picture;  // 320 x 200; an empty bitmap leaves its place dark
  std::string label;       // lower-case letters, digits, '.', '-' and spaces; others show blank
};

bitmap::Bitmap ContactSheet(const std::vector<Panel>& panels);

}  // namespace quellmoor::bench
