// The module's C interface (web/Api.h) built natively, so that the sanitizers see it: what the
// page relies on beyond the bytes the browser tests compare.

#include "Api.h"

#include "c64/ColourProgram.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum Table {
  kDithers,
  kSchemes,
  kPalettes,
  kFormats,
  kFramings,
  kGravities,
  kAspects,
  kGreys,
  kLayouts,
  kFlickers,
};

int Find(int table, std::string_view name) {
  for (int i = 0; i < qm_count(table); ++i)
    if (name == qm_name(table, i)) return i;
  return -1;
}

// A width x height RGBA picture: a ramp, half of it transparent at the right.
std::vector<std::uint8_t> Rgba(int width, int height) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 99,
                                 static_cast<std::uint8_t>(x < width / 2 ? 255 : 0)});
  return bytes;
}

int Convert(int scheme, int framing) {
  return qm_convert(qm_default(kDithers), scheme, framing, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0,
                    qm_default(kFlickers));
}

TEST(WebApi, TablesNameTheConvertersValues) {
  EXPECT_EQ(std::string(qm_name(kDithers, qm_default(kDithers))), "floyd-steinberg");
  EXPECT_EQ(Find(kSchemes, "greyscale"), 0);
  EXPECT_EQ(Find(kSchemes, "colour"), qm_count(kSchemes) - 1);
  EXPECT_GE(Find(kFramings, "fill"), 0);
  EXPECT_GE(Find(kGravities, "southwest"), 0);
  EXPECT_GE(Find(kAspects, "ntsc"), 0);
  EXPECT_EQ(std::string(qm_name(kFlickers, qm_default(kFlickers))), "medium");
  EXPECT_GE(Find(kFlickers, "low"), 0);
  EXPECT_GE(Find(kFlickers, "high"), 0);
  EXPECT_GE(Find(kGreys, "luma"), 0);
  EXPECT_GE(Find(kPalettes, "pepto"), 0);
  EXPECT_EQ(std::string(qm_name(kDithers, qm_count(kDithers))), "");  // out of range
  EXPECT_EQ(std::string(qm_format_option(Find(kFormats, "d64"))), "-f d64");
}

TEST(WebApi, EveryFormatOfBothConversionsHasItsSize) {
  const std::vector<std::uint8_t> rgba = Rgba(700, 450);
  ASSERT_EQ(qm_set_rgba(rgba.data(), 700, 450), 0) << qm_error();
  const int colour = qm_count(kSchemes) - 1;
  struct Case {
    std::string_view format;
    int grey;    // the size of the grey conversion's file; 0: the format cannot hold it
    int colour;  // likewise for the colour conversion
  };
  const Case cases[] = {
      {"prg", 16641, static_cast<int>(quellmoor::c64::kColourProgramBytes)},
      {"mci", 16384, 0},
      {"drazlace", 18242, 18242},
      {"truepaint", 19434, 19434},
      {"d64", 174848, 174848},
      {"koala", 0, 10003},
  };
  for (const int scheme : {1, colour}) {
    ASSERT_EQ(Convert(scheme, Find(kFramings, "fit")), 0) << qm_error();
    for (const Case& c : cases) {
      const int expected = scheme == colour ? c.colour : c.grey;
      const int format = Find(kFormats, c.format);
      const std::uint8_t* bytes = qm_output(format, "photo");
      SCOPED_TRACE(std::string(c.format) + " scheme " + std::to_string(scheme));
      EXPECT_EQ(bytes != nullptr, expected != 0) << qm_error();
      EXPECT_EQ((qm_format_modes(format) & (scheme == colour ? 2 : 1)) != 0, expected != 0);
      if (bytes != nullptr) {
        EXPECT_EQ(qm_output_size(), expected);
      }
    }
    for (const int kind : {0, 2}) EXPECT_NE(qm_view(kind, 1), nullptr);
    EXPECT_EQ(qm_view(1, 0) != nullptr, scheme != colour);  // no grey simulation of colour
  }
}

TEST(WebApi, ABrokenBmpGivesTheReadersMessageAndKeepsNothing) {
  const std::vector<std::uint8_t> good = Rgba(40, 30);
  ASSERT_EQ(qm_set_rgba(good.data(), 40, 30), 0);
  ASSERT_EQ(Convert(0, 0), 0);
  const std::string text = "BM not a bitmap";
  ASSERT_EQ(
      qm_set_bmp(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size())),
      -1);
  EXPECT_FALSE(std::string(qm_error()).empty());
  EXPECT_EQ(qm_set_bmp(nullptr, 0), -1);
  EXPECT_EQ(Convert(0, 0), -1) << "the picture before the broken one must not be converted";
  EXPECT_EQ(qm_output(0, "x"), nullptr);
}

// Bytes the browser did not decode and that do not begin as a BMP: the converter's line.
TEST(WebApi, AFileOfNoKindSaysWhatItStartsWith) {
  const std::string text = "shopping list\n";
  ASSERT_EQ(
      qm_set_bmp(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size())),
      -1);
  EXPECT_EQ(std::string(qm_error()),
            "not a picture (starts with text; reads BMP, PNG, JPEG, GIF, WebP and C64 pictures)");
}

TEST(WebApi, SettingsOutOfRangeAreRefused) {
  const std::vector<std::uint8_t> rgba = Rgba(40, 30);
  ASSERT_EQ(qm_set_rgba(rgba.data(), 40, 30), 0);
  const int medium = qm_default(kFlickers);
  EXPECT_EQ(qm_convert(qm_count(kDithers), 0, 0, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0, medium), -1);
  EXPECT_EQ(qm_convert(0, 0, 0, 0, 0, 0, 0, 101, 0, 1.0, 0, 0, 0, medium), -1);
  EXPECT_EQ(qm_convert(0, 0, 0, 0, 0, 0, 0, 0, 0, 5.5, 0, 0, 0, medium), -1);
  EXPECT_EQ(qm_convert(0, 0, 0, 0, 0x1000000, 0, 0, 0, 0, 1.0, 0, 0, 0, medium), -1);
  EXPECT_EQ(qm_convert(0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0, qm_count(kFlickers)), -1);
  EXPECT_EQ(qm_convert(0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0, -1), -1);
  EXPECT_EQ(qm_output(0, "x"), nullptr) << "nothing converted since the picture";
  EXPECT_EQ(qm_set_rgba(rgba.data(), 0, 30), -1);
}

}  // namespace
