/*
 * Checks the converter against the window's own core calls, byte for byte. Each test makes a
 * repeatable picture from a seed, passes it to Convert, then reads the results through Output and
 * Preview. The expected values come from WindowSaves or from a second, unused converter. Convert
 * has to come first, since Output and Preview take no picture.
 */
#include "cli/Converter.h"

#include "Fixtures.h"

#include "c64/Viewer.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quellmoor::cli {
namespace {

using bitmap::Bitmap;
using testing::Bytes;
using testing::WindowResult;
using testing::WindowSaves;

// Copies the view into a vector, because std::span has no == and the copy stays unchanged whatever
// the converter does next.
Bytes AsBytes(std::span<const std::uint8_t> span) { return Bytes(span.begin(), span.end()); }

TEST(Converter, GivesTheWindowsBytesForEveryDitherAndScheme) {
  const Bitmap picture = testing::PhotoLike(320, 200, 5);
  Converter converter;
  for (const imaging::DitherInfo& dither : imaging::kDitherMethods) {
    // One conversion serves all schemes of this dither, since the scheme is passed only to Output.
    converter.Convert(picture, dither.method);
    for (std::size_t scheme = 0; scheme < c64::kColourSchemes.size(); ++scheme) {
      SCOPED_TRACE(std::string(dither.name) + " " + std::string(c64::kColourSchemes[scheme].name));
      const WindowResult window = WindowSaves(picture, dither.method, scheme);
      const Bytes prg = AsBytes(converter.Output(OutputFormat::kPrg, scheme));
      // ASSERT rather than EXPECT: a wrong size ends the test before bytes 69 and 95 are indexed.
      ASSERT_EQ(prg.size(), 16641u);
      EXPECT_EQ(prg, window.prg);
      EXPECT_EQ(prg[69], c64::kColourSchemes[scheme].screenByte);
      EXPECT_EQ(prg[95], c64::kColourSchemes[scheme].colourRamByte);
      const Bytes mci = AsBytes(converter.Output(OutputFormat::kMci, scheme));
      ASSERT_EQ(mci.size(), 16384u);
      EXPECT_EQ(mci, window.mci);
      EXPECT_EQ(converter.Preview(), window.preview);
    }
  }
}

// The window fits every picture the same way: top-left kept, white added.
TEST(Converter, FitsSmallerAndLargerPicturesLikeTheWindow) {
  // Covers extending both sides, cutting both sides, a single full-width row and an empty picture.
  for (const auto& [width, height] : {std::pair{100, 50}, {640, 400}, {320, 1}, {0, 0}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Bitmap picture = testing::PhotoLike(width, height, 6);
    Converter converter;
    converter.Convert(picture, imaging::DitherMethod::kStucki);
    const WindowResult window = WindowSaves(picture, imaging::DitherMethod::kStucki, 0);
    EXPECT_EQ(AsBytes(converter.Output(OutputFormat::kPrg, 0)), window.prg);
  }
}

// A converter reused for a batch must give each picture the bytes a fresh one gives it: nothing
// of the previous picture (plane margin, preview fields, program image) may show through.
TEST(Converter, ReuseForABatchLeavesNoTrace) {
  Converter batch;
  for (unsigned seed = 10; seed < 14; ++seed) {
    const Bitmap picture = testing::PhotoLike(320, 200, seed);
    // Seeds 10 to 13 pick dither indices 2, 3, 0 and 1, so the reused converter changes method
    // with each picture.
    const auto dither = imaging::kDitherMethods[seed % 4].method;
    batch.Convert(picture, dither);
    Converter fresh;
    fresh.Convert(picture, dither);
    EXPECT_EQ(AsBytes(batch.Output(OutputFormat::kPrg, seed % 3)),
              AsBytes(fresh.Output(OutputFormat::kPrg, seed % 3)));
    EXPECT_EQ(batch.Preview(), fresh.Preview());
  }
}

}  // namespace
}  // namespace quellmoor::cli
