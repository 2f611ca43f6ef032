// The BMP reader on arbitrary bytes. Besides crashes and sanitizer reports it checks that the
// result never exceeds the limits and that tighter limits keep the top-left of the same
// picture, or fail with the same message.

#include "bitmap/BmpReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

namespace {

using quellmoor::bitmap::Bitmap;
using quellmoor::bitmap::BitmapError;
using quellmoor::bitmap::DecodeLimits;

struct Outcome {
  std::optional<Bitmap> picture;
  std::string message;
};

Outcome Decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  try {
    return {quellmoor::bitmap::DecodeBmp(bytes, limits), {}};
  } catch (const BitmapError& e) {
    return {std::nullopt, e.what()};
  }
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Small limits keep every run short; headers that claim more still cost nothing.
  const DecodeLimits wide{64, 48, std::uint64_t{1} << 26};
  const DecodeLimits narrow{7, 5, std::uint64_t{1} << 26};
  const Outcome a = Decode(bytes, wide);
  const Outcome b = Decode(bytes, narrow);
  Check(a.picture.has_value() == b.picture.has_value() && a.message == b.message);
  if (!a.picture) return 0;
  const Bitmap& big = *a.picture;
  const Bitmap& small = *b.picture;
  Check(big.Width() <= wide.keepWidth && big.Height() <= wide.keepHeight);
  Check(small.Width() == std::min(big.Width(), narrow.keepWidth));
  Check(small.Height() == std::min(big.Height(), narrow.keepHeight));
  for (int y = 0; y < small.Height(); ++y)
    for (int x = 0; x < small.Width(); ++x) Check(small.At(x, y) == big.At(x, y));
  for (quellmoor::bitmap::Pixel p : big.Pixels()) Check((p >> 24) == 0);
  return 0;
}
