#include "c64/Mci.h"

namespace quellmoor::c64 {

namespace {

// The bit pair of a level at position p (0 = leftmost) of a multicolor byte.
constexpr std::uint8_t Code(std::uint8_t grey, int p) {
  const int shift = 6 - 2 * p;
  switch (grey) {
    case 64: return static_cast<std::uint8_t>(1 << shift);
    case 128: return static_cast<std::uint8_t>(2 << shift);
    case 192: return static_cast<std::uint8_t>(3 << shift);
    default: return 0;
  }
}

}  // namespace

void EncodeMci(const imaging::GreyPlane& plane, MciImage& mci) {
  constexpr int kWidth = imaging::kPictureWidth;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 40; ++c) {
      std::size_t t = static_cast<std::size_t>(r) * 320 + static_cast<std::size_t>(c) * 8;
      std::size_t s = static_cast<std::size_t>(r) * 8 * kWidth + static_cast<std::size_t>(c) * 8;
      for (int l = 0; l < 8; ++l, ++t, s += kWidth) {
        const std::uint8_t* run = plane.data() + s;
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        for (int p = 0; p < 4; ++p) {
          a |= Code(run[2 * p], p);
          b |= Code(run[2 * p + 1], p);
        }
        mci[kFrameAOffset + t] = a;
        mci[kFrameBOffset + t] = b;
      }
    }
  }
}

}  // namespace quellmoor::c64
