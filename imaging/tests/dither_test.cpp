/*
 * Checks error-diffusion dithering of a grey plane, a 320 x 200 picture followed by spare margin
 * bytes, down to the four levels 0, 64, 128 and 192. Small cases call DiffusePixels on single
 * pixels and compare hand-worked shares, which pins down the rounding, the clamping and the
 * wrapping at row ends. The whole-picture functions are then held to that same definition:
 * DiffusePixels over the picture in linear order, then QuantiseGrey. The order matters, because a
 * pixel's error is taken from the value it has after earlier pixels added their shares. Planes are
 * dithered in place, so each comparison works on its own copy.
 */
#include "imaging/Dither.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quellmoor::imaging {
namespace {

// The margin defaults to 0 so that a share landing there shows up as a non-zero byte.
std::unique_ptr<GreyPlane> FlatPlane(std::uint8_t picture, std::uint8_t margin = 0) {
  auto plane = std::make_unique<GreyPlane>();
  std::fill_n(plane->begin(), kPictureBytes, picture);
  std::fill(plane->begin() + kPictureBytes, plane->end(), margin);
  return plane;
}

// Linear offset of a pixel. The kernels work on these offsets, so column 319 of one row is
// directly followed by column 0 of the next.
constexpr std::size_t At(int x, int y) { return static_cast<std::size_t>(y) * 320 + x; }

TEST(FloydSteinberg, FlatGrey120WalkThrough) {
  auto plane = FlatPlane(120);
  auto& p = *plane;

  // The range is half-open, so this handles pixel 0 alone. The error is 120 - 64 = 56 and e = 56 /
  // 16 = 3 in whole numbers; the weights 7, 3, 5 and 1 then add 21, 9, 15 and 3.
  DiffusePixels(p, kFloydSteinbergKernel, At(0, 0), At(1, 0));  // v 120, error 56, e 3
  EXPECT_EQ(p[At(1, 0)], 141);
  EXPECT_EQ(p[At(319, 0)], 129);  // down-left of column 0: the end of the same row
  EXPECT_EQ(p[At(0, 1)], 135);
  EXPECT_EQ(p[At(1, 1)], 123);
  EXPECT_EQ(p[At(0, 0)], 120);  // the pixel itself keeps its value during the pass

  const GreyPlane before = p;
  // 141 lies 13 above level 128, and 13 / 16 rounds down to 0. The remainder is dropped, not
  // carried on, so the whole plane must stay as it was.
  DiffusePixels(p, kFloydSteinbergKernel, At(1, 0), At(2, 0));  // v 141, error 13, e 0
  EXPECT_EQ(p, before);

  // Pixel 2 still holds 120, since pixel 1 gave it nothing, so e is 3 again. Its down-left share
  // adds 9 to the 123 that pixel 0 left at (1, 1), giving 132.
  DiffusePixels(p, kFloydSteinbergKernel, At(2, 0), At(3, 0));
  EXPECT_EQ(p[At(3, 0)], 141);
  EXPECT_EQ(p[At(1, 1)], 132);
  EXPECT_EQ(p[At(2, 1)], 135);
  EXPECT_EQ(p[At(3, 1)], 123);

  // The same values after quantising: 120, 141, 120, 141 drop to 64, 128, 64, 128.
  auto whole = FlatPlane(120);
  DitherFloydSteinberg(*whole);
  EXPECT_EQ((*whole)[0], 64);
  EXPECT_EQ((*whole)[1], 128);
  EXPECT_EQ((*whole)[2], 64);
  EXPECT_EQ((*whole)[3], 128);
}

// One pixel of value v amid zeros: what each kernel neighbour receives, in kernel order.
TEST(Dither, SinglePixelShares) {
  struct Case {
    const char* name;
    const DitherKernel& kernel;
    std::uint8_t v;
    std::vector<int> shares;
  };
  // The weights add up to 42 for Stucki, 48 for Jarvis and 16 for Floyd-Steinberg, and an error
  // below that sum spreads nothing. Thus 235, with error 43, gives Stucki e = 1 but Jarvis 0,
  // while 233, with error 41, gives Stucki 0 as well.
  const Case cases[] = {
      {"Stucki 235", kStuckiKernel, 235, {8, 4, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1}},
      {"Stucki 233", kStuckiKernel, 233, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Jarvis 235", kJarvisKernel, 235, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Jarvis 250", kJarvisKernel, 250, {7, 5, 3, 5, 7, 5, 3, 1, 3, 5, 3, 1}},
      {"Floyd-Steinberg 63", kFloydSteinbergKernel, 63, {21, 9, 15, 3}},
      {"Floyd-Steinberg 100", kFloydSteinbergKernel, 100, {14, 6, 10, 2}},
      {"Floyd-Steinberg 79", kFloydSteinbergKernel, 79, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plane = FlatPlane(0);
    // Far enough from the edges that no tap wraps or leaves the picture.
    const std::size_t i = At(100, 50);
    (*plane)[i] = c.v;
    DiffusePixels(*plane, c.kernel, i, i + 1);
    // Must stop the test on a mismatch, because the loop below indexes the taps by the number of
    // shares.
    ASSERT_EQ(c.kernel.taps.size(), c.shares.size());
    for (std::size_t t = 0; t < c.shares.size(); ++t)
      EXPECT_EQ((*plane)[i + c.kernel.taps[t].offset], c.shares[t]) << "tap " << t;
  }
}

TEST(Dither, EveryAdditionClampsAt255) {
  auto plane = FlatPlane(0);
  const std::size_t i = At(10, 10);
  (*plane)[i] = 100;  // error 36, e 2: the right-hand neighbour gets 14
  (*plane)[i + 1] = 250;
  (*plane)[i + 320] = 246;  // receives 10: exactly 256 clamps to 255, does not wrap to 0
  DiffusePixels(*plane, kFloydSteinbergKernel, i, i + 1);
  // 250 + 14 = 264, which would come out as 8 if the byte wrapped.
  EXPECT_EQ((*plane)[i + 1], 255);
  EXPECT_EQ((*plane)[i + 320], 255);
}

TEST(Dither, EdgeSharesWrapByLinearOffset) {
  struct Case {
    const char* name;
    const DitherKernel& kernel;
    int x, y;
    // Worked from the linear offset. Down-right is +321, so from (319, 5) it lands at 5 * 320 +
    // 640, which is (0, 7), two rows down; down-left is +319, so from (0, 5) it stays in row 5.
    std::size_t receiver;
    int share;
  };
  // v = 255: error 63, Floyd-Steinberg e 3, Stucki and Jarvis e 1.
  const Case cases[] = {
      {"FS down-left of column 0", kFloydSteinbergKernel, 0, 5, At(319, 5), 9},
      {"FS right of column 319", kFloydSteinbergKernel, 319, 5, At(0, 6), 21},
      {"FS down-right of column 319", kFloydSteinbergKernel, 319, 5, At(0, 7), 3},
      {"Stucki (-2,+1) of column 1", kStuckiKernel, 1, 5, At(319, 5), 2},
      {"Stucki (+2,0) of column 318", kStuckiKernel, 318, 5, At(0, 6), 4},
      {"Jarvis (+2,+2) of column 319", kJarvisKernel, 319, 5, At(1, 8), 1},
      {"Jarvis (-1,+2) of column 0", kJarvisKernel, 0, 5, At(319, 6), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plane = FlatPlane(0);
    const std::size_t i = At(c.x, c.y);
    (*plane)[i] = 255;
    DiffusePixels(*plane, c.kernel, i, i + 1);
    EXPECT_EQ((*plane)[c.receiver], c.share);
  }
}

struct Method {
  const char* name;
  void (*run)(GreyPlane&);
  std::size_t lastMarginByte;  // the furthest byte a dither may write
};
// The last picture byte is 63999. Floyd-Steinberg reaches one row down and one right, +321; Jarvis
// and Stucki reach two down and two right, +642.
const Method kMethods[] = {
    {"Floyd-Steinberg", DitherFloydSteinberg, 64320},
    {"Jarvis", DitherJarvis, 64641},
    {"Stucki", DitherStucki, 64641},
};

// Fills the margin with noise too. A fixed seed gives the same bytes on every run, as the standard
// defines the generator's sequence.
std::unique_ptr<GreyPlane> NoisePlane(unsigned seed) {
  auto plane = std::make_unique<GreyPlane>();
  std::mt19937 random(seed);
  for (auto& b : *plane) b = static_cast<std::uint8_t>(random());
  return plane;
}

TEST(Dither, MarginNeverReachesThePicture) {
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    auto clean = NoisePlane(1);
    std::fill(clean->begin() + kPictureBytes, clean->end(), 0);
    auto noisy = NoisePlane(2);
    // Both planes now share one picture and differ only in the margin, so a difference in the
    // pictures afterwards can only come from margin bytes having been read.
    std::copy_n(clean->begin(), kPictureBytes, noisy->begin());
    m.run(*clean);
    m.run(*noisy);
    EXPECT_TRUE(std::equal(clean->begin(), clean->begin() + kPictureBytes, noisy->begin()));
  }
}

TEST(Dither, WritesOnlyTheFirstMarginBytes) {
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    // Clamping holds picture pixels at 255 until they are quantised, so the error does not shrink
    // as shares arrive.
    auto plane = FlatPlane(255, 0);  // error 63 everywhere: every neighbour receives a share
    m.run(*plane);
    // The share here is as small as 1, so this also requires that quantising leaves the margin
    // alone; rounding it to a level would give 0.
    EXPECT_NE((*plane)[m.lastMarginByte], 0);
    for (std::size_t i = m.lastMarginByte + 1; i < kPlaneBytes; ++i) ASSERT_EQ((*plane)[i], 0) << i;
    // The low six bits are zero exactly for the levels 0, 64, 128 and 192.
    for (std::size_t i = 0; i < kPictureBytes; ++i) ASSERT_EQ((*plane)[i] & 0x3F, 0) << i;
  }
}

// Above 192 every pixel ends at 192 whatever is spread, so the margin tells whether anything was.
TEST(Dither, FlatGreysBelowTheThresholdSpreadNothing) {
  struct Case {
    const char* name;
    void (*run)(GreyPlane&);
    std::uint8_t grey;
    bool spreads;
  };
  // The Stucki and Jarvis pairs sit on either side of the first error that spreads: 234 - 192 = 42
  // and 240 - 192 = 48. Floyd-Steinberg needs only 16, so 233 with error 41 already spreads e = 2.
  const Case cases[] = {
      {"Stucki 233", DitherStucki, 233, false},
      {"Stucki 234", DitherStucki, 234, true},
      {"Jarvis 239", DitherJarvis, 239, false},
      {"Jarvis 240", DitherJarvis, 240, true},
      {"Floyd-Steinberg 233", DitherFloydSteinberg, 233, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dithered = FlatPlane(c.grey, 0);
    c.run(*dithered);
    auto plain = FlatPlane(c.grey, 0);
    QuantiseGrey(*plain);
    EXPECT_TRUE(std::equal(dithered->begin(), dithered->begin() + kPictureBytes, plain->begin()));
    const bool marginTouched =
        std::any_of(dithered->begin() + kPictureBytes, dithered->end(), [](auto b) { return b; });
    EXPECT_EQ(marginTouched, c.spreads);
  }
}

TEST(Dither, QuantisedPictureIsLeftAlone) {
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    auto plane = NoisePlane(3);
    // Every picture byte is now exactly a level, so each error is 0 and neither the picture nor
    // the margin may change.
    QuantiseGrey(*plane);
    const auto before = std::make_unique<GreyPlane>(*plane);
    m.run(*plane);
    EXPECT_EQ(*plane, *before);
  }
}

// The whole-picture dithers against their definition, DiffusePixels over every pixel followed by
// QuantiseGrey, on the whole plane (margin included), each with and without SSE2.
struct Picture {
  std::string name;
  std::unique_ptr<GreyPlane> plane;
};

std::vector<Picture> PictureTable() {
  std::vector<Picture> table;
  // Calls pixel in linear order and only for picture bytes, so a generator behind it yields the
  // same picture each time.
  auto add = [&](std::string name, auto pixel) {
    auto plane = std::make_unique<GreyPlane>();
    for (std::size_t i = 0; i < kPlaneBytes; ++i)
      (*plane)[i] = i < kPictureBytes ? static_cast<std::uint8_t>(pixel(static_cast<int>(i % 320),
                                                                        static_cast<int>(i / 320)))
                                      : static_cast<std::uint8_t>(i * 7);  // a margin not zero
    table.push_back({std::move(name), std::move(plane)});
  };
  // Includes values next to a boundary: 15 and 16 for the first Floyd-Steinberg spread, 63 and 64
  // for a level, 233 and 234 for Stucki.
  for (int grey : {0, 1, 15, 16, 63, 64, 100, 120, 127, 191, 200, 233, 234, 240, 250, 255})
    add("flat " + std::to_string(grey), [grey](int, int) { return grey; });
  for (unsigned seed : {1u, 2u, 3u}) {
    // Held through a pointer because a lambda that is not mutable cannot advance a generator it
    // captured by value.
    auto random = std::make_shared<std::mt19937>(seed);
    add("noise " + std::to_string(seed), [random](int, int) { return (*random)() & 0xFF; });
  }
  auto dark = std::make_shared<std::mt19937>(4);
  // Values stay below 40, so Jarvis and Stucki spread nothing here, while Floyd-Steinberg does
  // from 16 up.
  add("dark noise", [dark](int, int) { return (*dark)() % 40; });
  add("gradient across", [](int x, int) { return x * 255 / 319; });
  add("gradient down", [](int, int y) { return y * 255 / 199; });
  add("gradient diagonal", [](int x, int y) { return (x + y) * 255 / 518; });
  add("fine ramp", [](int x, int y) { return (x * 3 + y * 5) % 256; });
  add("checkerboard", [](int x, int y) { return (x + y) % 2 ? 250 : 10; });
  add("vertical edge", [](int x, int) { return x < 160 ? 30 : 220; });
  add("edge columns", [](int x, int) { return x == 0 || x == 319 ? 255 : 100; });
  add("bright last rows", [](int, int y) { return y >= 198 ? 255 : 60; });
  // Smaller pictures extended with white to 320 x 200, as the converter fits them.
  for (auto [width, height] :
       {std::pair{1, 1}, {17, 3}, {160, 100}, {319, 199}, {320, 1}, {1, 200}}) {
    auto random = std::make_shared<std::mt19937>(static_cast<unsigned>(width * 1000 + height));
    add("noise " + std::to_string(width) + "x" + std::to_string(height) + " in white",
        [=](int x, int y) { return x < width && y < height ? (*random)() & 0xFF : 255u; });
  }
  return table;
}

TEST(Dither, WholePictureEqualsPixelByPixel) {
  struct Kernel {
    const char* name;
    const DitherKernel& kernel;
    void (*fast)(GreyPlane&);
    void (*portable)(GreyPlane&);
  };
  const Kernel kernels[] = {
      {"Floyd-Steinberg", kFloydSteinbergKernel, DitherFloydSteinberg,
       portable::DitherFloydSteinberg},
      {"Jarvis", kJarvisKernel, DitherJarvis, portable::DitherJarvis},
      {"Stucki", kStuckiKernel, DitherStucki, portable::DitherStucki},
  };
  for (const Picture& picture : PictureTable()) {
    for (const Kernel& k : kernels) {
      SCOPED_TRACE(picture.name + ", " + k.name);
      auto expected = std::make_unique<GreyPlane>(*picture.plane);
      DiffusePixels(*expected, k.kernel, 0, kPictureBytes);
      QuantiseGrey(*expected);
      auto fast = std::make_unique<GreyPlane>(*picture.plane);
      k.fast(*fast);
      EXPECT_TRUE(*fast == *expected);
      auto portable = std::make_unique<GreyPlane>(*picture.plane);
      k.portable(*portable);
      EXPECT_TRUE(*portable == *expected);
    }
  }
}

TEST(Dither, MethodTableRunsTheNamedDither) {
  for (const DitherInfo& info : kDitherMethods) {
    SCOPED_TRACE(std::string(info.name));
    auto viaTable = FlatPlane(120);
    ApplyDither(info.method, *viaTable);
    auto direct = FlatPlane(120);
    // An entry without a function stands for no dithering, and ApplyDither must then leave the
    // plane at 120.
    if (info.run) info.run(*direct);
    EXPECT_EQ(*viaTable, *direct);
    // Compares addresses: Describe has to return the table's own entry, not a copy.
    EXPECT_EQ(&Describe(info.method), &info);
  }
  EXPECT_EQ(kDitherMethods[1].caption, "Floyd Steinberg");
}

}  // namespace
}  // namespace quellmoor::imaging
