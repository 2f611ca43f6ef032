/*
 * Checks the encoder that turns a 320 x 200 grey plane into two interlaced multicolour bitmaps:
 * even columns go to the frame at 0, odd columns to the one at 8192, and each pixel becomes a
 * two-bit code. The tests build a plane, encode it into either a zeroed image or one full of a
 * sentinel, then compare bytes. The zeroed image shows where a pixel lands; the sentinel shows
 * which bytes are written at all. The expected positions are worked out here, apart from the
 * encoder.
 */
#include "c64/Mci.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quellmoor::c64 {
namespace {

using imaging::GreyPlane;

// None of the uniform frame bytes expected below (00, 55, AA, FF) equals this, so a frame byte the
// encoder skipped cannot pass for a written one.
constexpr std::uint8_t kSentinel = 0xA5;

std::unique_ptr<GreyPlane> Plane(std::uint8_t fill) {
  auto plane = std::make_unique<GreyPlane>();
  plane->fill(fill);
  return plane;
}

// An MCI image full of a sentinel, so that bytes the encoder leaves alone stand out.
std::unique_ptr<MciImage> Dirty() {
  auto mci = std::make_unique<MciImage>();
  mci->fill(kSentinel);
  return mci;
}

// The two stretches are what follows each 8000-byte bitmap in its 8192-byte half. Call it only on
// an image that began as Dirty(); a zeroed one fails at once.
void ExpectGapAndTailUntouched(const MciImage& mci) {
  for (std::size_t i = 8000; i < 8192; ++i) ASSERT_EQ(mci[i], kSentinel) << "gap byte " << i;
  for (std::size_t i = 16192; i < kMciBytes; ++i) ASSERT_EQ(mci[i], kSentinel) << "tail " << i;
}

TEST(EncodeMci, SinglePixelLandsInItsFrameByteAndBitPair) {
  struct Case {
    int x, y;
    std::size_t byte;
    std::uint8_t at64, at128, at192;
  };
  const Case cases[] = {
      {0, 0, 0, 0x40, 0x80, 0xC0},
      {1, 0, 8192, 0x40, 0x80, 0xC0},
      {6, 0, 0, 0x01, 0x02, 0x03},
      {7, 0, 8192, 0x01, 0x02, 0x03},
      {8, 0, 8, 0x40, 0x80, 0xC0},
      {0, 1, 1, 0x40, 0x80, 0xC0},
      {0, 8, 320, 0x40, 0x80, 0xC0},
      {319, 199, 16191, 0x01, 0x02, 0x03},
      {2, 0, 0, 0x10, 0x20, 0x30},
      {5, 0, 8192, 0x04, 0x08, 0x0C},
      {17, 9, 8192 + 320 + 16 + 1, 0x40, 0x80, 0xC0},
  };
  for (const Case& c : cases) {
    const std::uint8_t levels[] = {64, 128, 192};
    const std::uint8_t want[] = {c.at64, c.at128, c.at192};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(::testing::Message() << "(" << c.x << "," << c.y << ") = " << int(levels[i]));
      auto plane = Plane(0);
      (*plane)[static_cast<std::size_t>(c.y) * 320 + static_cast<std::size_t>(c.x)] = levels[i];
      // make_unique zeroes the image, so a pixel that also touched another byte shows as a
      // non-zero there.
      auto mci = std::make_unique<MciImage>();
      EncodeMci(*plane, *mci);
      for (std::size_t b = 0; b < kMciBytes; ++b)
        ASSERT_EQ((*mci)[b], b == c.byte ? want[i] : 0) << "byte " << b;
    }
  }
}

TEST(EncodeMci, UniformPlanesFillBothFramesAndNeverTheGapOrTail) {
  struct Case {
    std::uint8_t grey;
    std::uint8_t frameByte;
  };
  // Only exact levels count: everything else, however close, is background (00).
  const Case cases[] = {{0, 0x00},  {64, 0x55},  {128, 0xAA}, {192, 0xFF}, {65, 0x00}, {255, 0x00},
                        {63, 0x00}, {127, 0x00}, {191, 0x00}, {193, 0x00}, {1, 0x00},  {129, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.grey));
    // The fill covers the margin rows too, so a spill of them into the tail would overwrite the
    // sentinel.
    auto plane = Plane(c.grey);
    auto mci = Dirty();
    EncodeMci(*plane, *mci);
    for (std::size_t i = 0; i < kFrameBytes; ++i) {
      ASSERT_EQ((*mci)[kFrameAOffset + i], c.frameByte) << "frame A byte " << i;
      ASSERT_EQ((*mci)[kFrameBOffset + i], c.frameByte) << "frame B byte " << i;
    }
    ExpectGapAndTailUntouched(*mci);
  }
}

TEST(EncodeMci, IgnoresTheMarginRows) {
  auto plane = Plane(0);
  std::fill(plane->begin() + imaging::kPictureBytes, plane->end(), 192);
  auto mci = std::make_unique<MciImage>();
  EncodeMci(*plane, *mci);
  for (std::size_t i = 0; i < kMciBytes; ++i) ASSERT_EQ((*mci)[i], 0) << i;
}

// Every pixel read back out of the frames the way the VIC-II fetches it, for planes that put
// every byte value, level or not, at every place in a run of eight and next to every neighbour.
TEST(EncodeMci, EveryPixelReadsBackAsItsLevelCode) {
  auto random = Plane(0);
  std::uint32_t seed = 12345;
  // The top bit of the seed picks, about half the time, an exact level; otherwise an arbitrary
  // byte, which is mostly no level. Unsigned overflow wraps, so the sequence is the same on each
  // run.
  for (std::size_t i = 0; i < imaging::kPictureBytes; ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::uint8_t level = static_cast<std::uint8_t>(64 * ((seed >> 16) % 4));
    (*random)[i] = (seed >> 31) != 0 ? level : static_cast<std::uint8_t>(seed >> 20);
  }
  auto ramp = Plane(0);
  for (std::size_t y = 0; y < 200; ++y)
    for (std::size_t x = 0; x < 320; ++x)
      (*ramp)[y * 320 + x] = static_cast<std::uint8_t>(x + 37 * y);

  for (const GreyPlane* plane : {random.get(), ramp.get()}) {
    auto mci = Dirty();
    EncodeMci(*plane, *mci);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const std::uint8_t grey = (*plane)[static_cast<std::size_t>(y) * 320 + x];
        const int code = grey == 64 ? 1 : grey == 128 ? 2 : grey == 192 ? 3 : 0;
        const std::size_t frame = x % 2 == 0 ? 0 : 8192;
        // For (13, 10): 8192 + 320 + 8 + 2 = 8522, and the pair is shifted down by 6 - 2 * (5 / 2)
        // = 2.
        const std::size_t byte = frame + std::size_t(y / 8) * 320 + std::size_t(x / 8) * 8 + y % 8;
        const int pair = ((*mci)[byte] >> (6 - 2 * ((x % 8) / 2))) & 3;
        ASSERT_EQ(pair, code) << "(" << x << "," << y << ") = " << int(grey);
      }
    }
    ExpectGapAndTailUntouched(*mci);
  }
}

// The SSE2 encoder (EncodeMci on this machine) and the portable one give the same image, byte
// for byte, on planes with every byte value at every place of a run and levels in every mix.
TEST(EncodeMci, PortableAndSimdAgree) {
  std::vector<std::unique_ptr<GreyPlane>> planes;
  std::uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a short period, so they are dropped before r %
    // 4 is taken.
    return seed >> 8;
  };
  for (int kind = 0; kind < 4; ++kind) {
    auto plane = Plane(0);
    for (std::size_t i = 0; i < imaging::kPlaneBytes; ++i) {
      const std::uint32_t r = next();
      (*plane)[i] = kind == 0   ? static_cast<std::uint8_t>(r)                // anything
                    : kind == 1 ? static_cast<std::uint8_t>(64 * (r % 4))     // levels only
                    : kind == 2 ? static_cast<std::uint8_t>(i * 7 + i / 320)  // every value
                                : static_cast<std::uint8_t>(r % 2 ? 64 * (r % 4) : r % 4);
    }
    planes.push_back(std::move(plane));
  }
  for (std::uint8_t flat : {0, 64, 128, 192, 255}) planes.push_back(Plane(flat));
  for (const auto& plane : planes) {
    auto simd = Dirty();
    EncodeMci(*plane, *simd);
    // Both images start from the same sentinel, so the whole-image comparison also catches a gap
    // or tail byte that just one encoder writes.
    auto scalar = Dirty();
    portable::EncodeMci(*plane, *scalar);
    ASSERT_TRUE(*simd == *scalar) << "plane " << (&plane - planes.data());
  }
}

TEST(EncodeMci, RewritesEveryFrameByteOfAnEarlierPicture) {
  auto mci = std::make_unique<MciImage>();
  EncodeMci(*Plane(192), *mci);
  // Code 00 has to be stored like the others: an encoder that merged bits into the old byte would
  // leave FF from the first picture.
  EncodeMci(*Plane(0), *mci);
  for (std::size_t i = 0; i < kMciBytes; ++i) ASSERT_EQ((*mci)[i], 0) << i;
}

}  // namespace
}  // namespace quellmoor::c64
