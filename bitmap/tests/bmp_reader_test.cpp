/*
 * Checks BMP decoding against pictures worked out separately from the decoder. A typical test
 * describes a file in a BmpSpec, turns it into bytes with BuildBmp, decodes those with DecodeBmp
 * and compares the result, through SamePicture, with a picture from Expected, TopLeft or Drawn.
 * Failure tests compare the fault and the text of the thrown BitmapError instead, and the file
 * tests go through LoadFromFile and a temporary directory. Expected pictures have y = 0 at the
 * top, while stored rows and RLE streams begin with the bottom row unless a negative height says
 * otherwise.
 */
#include "bitmap/BmpReader.h"
#include "bitmap/tests/BmpBuilder.h"
#include "bitmap/tests/SamePicture.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quellmoor::bitmap {
namespace {

namespace fs = std::filesystem;
using test::BmpSpec;
using test::BuildBmp;
using test::kBiBitFields;
using test::kBiRgb;
using test::kBiRle4;
using test::kBiRle8;
using test::PackRows;
using test::SamePicture;

// These texts are compared in full with what() of the error, so the double space and the line
// break in the longer ones matter as much as the words.
constexpr char kNotValid[] = "Bitmap image is not valid";
constexpr char kStreamRead[] = "Stream read error";
constexpr char kBadParameter[] = "Win32 Error.  Code: 87.\nThe parameter is incorrect.";
constexpr char kNoMemory[] =
    "Win32 Error.  Code: 8.\nNot enough memory resources are available to process this command.";

// The picture's colour at (x, y) and the value a file stores for it.
struct Swatch {
  // The pixel as one number, which lies in the file lowest byte first: a 16-bit 0x7C00 is stored
  // as 00 7C.
  std::uint32_t stored;
  Pixel colour;
};

// Stored values whose colours are worked out by hand, channel by channel.
const std::vector<Swatch> k555 = {
    {0x0000, Rgb(0, 0, 0)},   {0x7FFF, Rgb(255, 255, 255)}, {0x7C00, Rgb(255, 0, 0)},
    {0x03E0, Rgb(0, 255, 0)}, {0x001F, Rgb(0, 0, 255)},     {0x4210, Rgb(132, 132, 132)},
    {0x0421, Rgb(8, 8, 8)},   {0x8000, Rgb(0, 0, 0)},  // the top bit is not a colour
};
// Each channel is scaled to 255 by its own maximum and rounded. In 0x8410 red and blue are 16 of
// 31, which gives 132, but green has six bits and is 32 of 63, which gives 130.
const std::vector<Swatch> k565 = {
    {0xF800, Rgb(255, 0, 0)},     {0x07E0, Rgb(0, 255, 0)}, {0x001F, Rgb(0, 0, 255)},
    {0x8410, Rgb(132, 130, 132)}, {0x0020, Rgb(0, 4, 0)},   {0xFFFF, Rgb(255, 255, 255)},
};
const std::vector<Swatch> k888 = {
    // 32 bits with the fourth byte set in the file
    {0xAB123456, Rgb(0x12, 0x34, 0x56)},
    {0x00FFFFFF, Rgb(255, 255, 255)},
    {0xFF000000, Rgb(0, 0, 0)},
    {0x00800102, Rgb(0x80, 0x01, 0x02)},
};
// The lowest byte lies outside all three masks, so the FF at the end of 0xFF0000FF must not reach
// the blue channel.
const std::vector<Swatch> kXbgr = {
    // masks ff000000 / ff0000 / ff00
    {0x12345600, Rgb(0x12, 0x34, 0x56)},
    {0xFF0000FF, Rgb(255, 0, 0)},
    {0x00FF0000, Rgb(0, 255, 0)},
    {0x0000FF00, Rgb(0, 0, 255)},
};
// The small values tell rounding from dropping bits: 2 * 255 / 1023 is 0.498 and becomes 0, while
// 3 * 255 / 1023 is 0.75 and becomes 1. Keeping just the top eight of the ten bits would turn 3
// into 0.
const std::vector<Swatch> k101010 = {
    // masks 3ff00000 / ffc00 / 3ff
    {0x3FFFFFFF, Rgb(255, 255, 255)}, {0x20000000, Rgb(128, 0, 0)}, {0x00080000, Rgb(0, 128, 0)},
    {0x00000001, Rgb(0, 0, 0)},       {0x00000002, Rgb(0, 0, 0)},   {0x00000003, Rgb(0, 0, 1)},
};
const std::vector<Swatch> k24 = {
    {0x123456, Rgb(0x12, 0x34, 0x56)}, {0xFFFFFF, Rgb(255, 255, 255)}, {0x000000, Rgb(0, 0, 0)},
    {0xFF0000, Rgb(255, 0, 0)},        {0x00FF00, Rgb(0, 255, 0)},     {0x0000FF, Rgb(0, 0, 255)},
};

// Red and green of an entry add up to 255, so no entry is black and a pixel that wrongly decodes
// as missing can't pass for a palette colour. The casts wrap beyond 255: entry 256 has the colour
// of entry 0, so entries are distinct only within the first 256.
std::vector<Pixel> Palette(int entries) {
  std::vector<Pixel> p;
  for (int i = 0; i < entries; ++i)
    p.push_back(Rgb(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(i * 7 + 3)));
  return p;
}

// The index or swatch number of pixel (x, y), chosen so that neighbours differ.
int Pattern(int x, int y, int n) { return (x * 3 + y * 5 + x * y) % n; }

// Calls colour(x, y) once for each pixel before it returns, so callers may pass lambdas that
// capture locals by reference.
Bitmap Expected(int width, int height, const std::function<Pixel(int, int)>& colour) {
  Bitmap b(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.Set(x, y, colour(x, y));
  return b;
}

// Clips the wanted size to the picture, so a request larger than the picture gives the whole of it
// instead of reading outside.
Bitmap TopLeft(const Bitmap& b, int width, int height) {
  Bitmap out(std::min(width, b.Width()), std::min(height, b.Height()));
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) out.Set(x, y, b.At(x, y));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Layouts: every depth, compression, header kind and row order decodes to the same picture.

struct LayoutCase {
  const char* name;
  // Selects the header kind. With 12 bytes the colour table has three bytes per entry instead of
  // four; from 52 bytes on the colour masks lie inside the header, and with 40 they follow it.
  std::uint32_t headerSize;
  std::uint16_t bitCount;
  std::uint32_t compression;
  bool topDown;
  // Set just for the bit-field cases; empty leaves the reader to the fixed layout of the depth.
  std::optional<std::array<std::uint32_t, 3>> masks;
  const std::vector<Swatch>* swatches;  // for 16, 24 and 32 bits; palette depths use Palette()
};

// Describes one case as a file and puts the picture it must decode to in `expected`. Both come
// from the same index or swatch formula, so the two can differ only through encoding and decoding.
BmpSpec LayoutFile(const LayoutCase& c, int width, int height, Bitmap& expected) {
  BmpSpec s;
  s.headerSize = c.headerSize;
  s.width = width;
  // A negative height marks a file whose first stored row is the top one. PackRows gets the same
  // flag below, since header and row order have to agree.
  s.height = c.topDown ? -height : height;
  s.bitCount = c.bitCount;
  s.compression = c.compression;
  s.masks = c.masks;
  if (c.bitCount <= 8) {
    const int entries = 1 << c.bitCount;
    s.palette = Palette(entries);
    // Right for the uncompressed palette cases; the RLE branch replaces it because it picks its
    // indices differently.
    expected =
        Expected(width, height, [&](int x, int y) { return s.palette[Pattern(x, y, entries)]; });
    if (c.compression == kBiRle8 || c.compression == kBiRle4) {
      // Indexed with the top row first, like the expected picture. With 16 entries, row 3 starts
      // 3, 3, 11, 1, 7, 3, 3: the pairs come from y % entries and the values between them from
      // Pattern.
      std::vector<std::vector<std::uint8_t>> rows(height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          // Stretches of equal indices too, so that encoded and absolute runs both occur.
          rows[y].push_back(
              static_cast<std::uint8_t>(x % 5 < 2 ? y % entries : Pattern(x, y, entries)));
      expected = Expected(width, height, [&](int x, int y) { return s.palette[rows[y][x]]; });
      s.pixels = test::EncodeRle(rows, c.compression == kBiRle4);
      // The length of an RLE stream can't be worked out from width and height, so the header
      // states it.
      s.imageSize = static_cast<std::uint32_t>(s.pixels.size());
    } else {
      s.pixels = PackRows(width, height, c.bitCount, c.topDown, [&](int x, int y) {
        return static_cast<std::uint32_t>(Pattern(x, y, entries));
      });
    }
  } else {
    // Depths above 8 bits need a swatch list in their table row; a null pointer there would be
    // dereferenced here.
    const std::vector<Swatch>& sw = *c.swatches;
    const int n = static_cast<int>(sw.size());
    expected = Expected(width, height, [&](int x, int y) { return sw[Pattern(x, y, n)].colour; });
    s.pixels = PackRows(width, height, c.bitCount, c.topDown,
                        [&](int x, int y) { return sw[Pattern(x, y, n)].stored; });
  }
  return s;
}

const std::array<std::uint32_t, 3> kMasks565 = {0xF800, 0x07E0, 0x001F};
const std::array<std::uint32_t, 3> kMasksXbgr = {0xFF000000, 0x00FF0000, 0x0000FF00};
const std::array<std::uint32_t, 3> kMasks101010 = {0x3FF00000, 0x000FFC00, 0x000003FF};

// A row's masks and swatches belong together, since the colours in a swatch list hold only for its
// own masks. RLE rows stay bottom-up because a top-down RLE file is refused, as the failure table
// checks.
const LayoutCase kLayouts[] = {
    {"pal1_core", 12, 1, kBiRgb, false, {}, nullptr},
    {"pal1_info", 40, 1, kBiRgb, false, {}, nullptr},
    {"pal1_info_topdown", 40, 1, kBiRgb, true, {}, nullptr},
    {"pal4_core", 12, 4, kBiRgb, false, {}, nullptr},
    {"pal4_v4", 108, 4, kBiRgb, false, {}, nullptr},
    {"pal4_info_topdown", 40, 4, kBiRgb, true, {}, nullptr},
    {"pal4_rle4", 40, 4, kBiRle4, false, {}, nullptr},
    {"pal4_rle4_v5", 124, 4, kBiRle4, false, {}, nullptr},
    {"pal8_core", 12, 8, kBiRgb, false, {}, nullptr},
    {"pal8_info", 40, 8, kBiRgb, false, {}, nullptr},
    {"pal8_v5_topdown", 124, 8, kBiRgb, true, {}, nullptr},
    {"pal8_rle8", 40, 8, kBiRle8, false, {}, nullptr},
    {"pal8_rle8_v4", 108, 8, kBiRle8, false, {}, nullptr},
    {"rgb16_555", 40, 16, kBiRgb, false, {}, &k555},
    {"rgb16_555_topdown_v5", 124, 16, kBiRgb, true, {}, &k555},
    {"rgb16_565_masks_after_header", 40, 16, kBiBitFields, false, kMasks565, &k565},
    {"rgb16_565_masks_in_v2_header", 52, 16, kBiBitFields, true, kMasks565, &k565},
    {"rgb16_565_masks_in_v5_header", 124, 16, kBiBitFields, false, kMasks565, &k565},
    {"rgb24_core", 12, 24, kBiRgb, false, {}, &k24},
    {"rgb24_info", 40, 24, kBiRgb, false, {}, &k24},
    {"rgb24_v4_topdown", 108, 24, kBiRgb, true, {}, &k24},
    {"rgb32_plain", 40, 32, kBiRgb, false, {}, &k888},
    {"rgb32_plain_topdown", 40, 32, kBiRgb, true, {}, &k888},
    {"rgb32_xbgr", 40, 32, kBiBitFields, false, kMasksXbgr, &kXbgr},
    {"rgb32_xbgr_topdown_v3", 56, 32, kBiBitFields, true, kMasksXbgr, &kXbgr},
    {"rgb32_101010", 124, 32, kBiBitFields, false, kMasks101010, &k101010},
};

// In a 1-bit row 13 pixels take one byte and five bits of the next, and in a 4-bit row six bytes
// and a half, so a decoder that counts whole bytes would go wrong at the row's end. 13 x 7 is also
// small enough for the default limits to keep all of it.
TEST(BmpLayouts, EveryDepthCompressionHeaderAndRowOrderDecodes) {
  // 13 x 7: rows need padding at every depth, and 1- and 4-bit rows end inside a byte.
  for (const LayoutCase& c : kLayouts) {
    // All the cases share one test, so the name in the trace is what tells a failing one apart.
    SCOPED_TRACE(c.name);
    Bitmap want;
    // LayoutFile fills `want` as a side effect, so this statement has to come before the
    // comparison.
    const auto file = BuildBmp(LayoutFile(c, 13, 7, want));
    EXPECT_TRUE(SamePicture(DecodeBmp(file), want));
  }
}

// In a bottom-up file the rows to keep are the last ones stored. An RLE stream has no fixed row
// length either, so it must be followed through the rows below before the kept ones are reached.
TEST(BmpLayouts, KeepsOnlyTheTopLeftWhateverTheRowOrder) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    Bitmap want;
    const auto file = BuildBmp(LayoutFile(c, 40, 30, want));
    // A small corner, a single full row and a single full column, so that width and height are
    // each limited alone as well as together.
    for (const auto& [w, h] : {std::pair{5, 3}, std::pair{40, 1}, std::pair{1, 30}}) {
      SCOPED_TRACE(testing::Message() << "keep " << w << "x" << h);
      EXPECT_TRUE(SamePicture(DecodeBmp(file, {w, h}), TopLeft(want, w, h)));
    }
    // Keeping nothing is a valid request: it gives a picture without pixels and raises no error.
    EXPECT_EQ(DecodeBmp(file, {0, 0}).Pixels().size(), 0u);
  }
}

// ---------------------------------------------------------------------------------------------
// RLE instructions, written out by hand. Pictures are rows top first: '.' black, '0'-'3' the
// palette entry.

const std::vector<Pixel> kFourColours = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255),
                                         Rgb(255, 255, 255)};

// Needs at least one row, rows of equal length, and no characters but '.' and '0' to '3', because
// c - '0' indexes the palette unchecked. None of the four colours is black, so '.' can't be
// mistaken for an entry.
Bitmap Drawn(const std::vector<std::string>& rows) {
  Bitmap b(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const char c = rows[y][x];
      b.Set(x, y, c == '.' ? kBlack : kFourColours[c - '0']);
    }
  return b;
}

struct RleCase {
  const char* name;
  std::uint32_t compression;
  // Instruction bytes alone, without headers. They draw from the bottom row up, so the first bytes
  // here make the last string of `picture`.
  std::vector<std::uint8_t> stream;
  std::vector<std::string> picture;
};

// A pair (n, v) draws n pixels; after a 0 come 0 for end of line, 1 for end of bitmap, 2 for a
// move, or a count of literal pixels padded to an even number of bytes. In
// rle8_delta_skips_pixels, {1, 1} draws one pixel at the bottom left and leaves x at 1; {0, 2, 2,
// 1} moves two right and one up, to x = 3 in the middle row; {1, 3} draws there. In RLE4 the two
// nibbles take turns: {3, 0x30} draws 3, 0, 3.
const RleCase kRleCases[] = {
    {"rle8_runs_and_end_of_line",
     kBiRle8,
     {3, 0, 1, 1, 0, 0, /**/ 2, 2, 2, 3, 0, 0, /**/ 4, 1, 0, 1},
     {"1111", "2233", "0001"}},
    {"rle8_early_end_of_line_leaves_black",
     kBiRle8,
     {1, 2, 0, 0, 2, 1, 0, 1},
     {"....", "11..", "2..."}},
    {"rle8_early_end_of_bitmap_leaves_black",
     kBiRle8,
     {1, 2, 0, 1, 4, 3},
     {"....", "....", "2..."}},
    {"rle8_delta_skips_pixels", kBiRle8, {1, 1, 0, 2, 2, 1, 1, 3, 0, 1}, {"....", "...3", "1..."}},
    {"rle8_delta_past_the_top_ends",
     kBiRle8,
     {4, 1, 0, 2, 0, 9, 4, 2, 0, 1},
     {"....", "....", "1111"}},
    {"rle8_absolute_odd_length_is_padded",
     kBiRle8,
     {0, 3, 1, 2, 3, 0xEE, 1, 0, 0, 0, 0, 1},
     {"....", "....", "1230"}},
    {"rle8_absolute_even_length", kBiRle8, {0, 4, 3, 2, 1, 0, 0, 1}, {"....", "....", "3210"}},
    {"rle8_run_past_row_end_is_dropped",
     kBiRle8,
     {6, 1, 0, 0, 2, 2, 0, 1},
     {"....", "22..", "1111"}},
    {"rle8_absolute_past_row_end_is_dropped",
     kBiRle8,
     {2, 3, 0, 3, 1, 2, 1, 0, 0, 0, 1, 0, 0, 1},
     {"....", "0...", "3312"}},
    {"rle8_rows_past_the_top_are_ignored",
     kBiRle8,
     {4, 0, 0, 0, 4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 4, 3, 0, 1},
     {"2222", "1111", "0000"}},
    {"rle8_stream_without_end_of_bitmap", kBiRle8, {4, 1, 0, 0, 2, 2}, {"....", "22..", "1111"}},
    {"rle8_stream_cut_inside_an_instruction", kBiRle8, {4, 1, 0, 0, 2}, {"....", "....", "1111"}},
    {"rle8_stream_cut_inside_an_absolute_run", kBiRle8, {0, 5, 1, 2}, {"....", "....", "12.."}},
    {"rle8_index_beyond_the_table_is_black",
     kBiRle8,
     {2, 200, 2, 1, 0, 1},
     {"....", "....", "..11"}},
    {"rle4_runs_alternate_nibbles",
     kBiRle4,
     {4, 0x12, 0, 0, 3, 0x30, 0, 1},
     {"....", "303.", "1212"}},
    {"rle4_absolute_odd_length_without_padding",
     kBiRle4,
     {0, 3, 0x12, 0x30, 1, 0x11, 0, 0, 0, 1},
     {"....", "....", "1231"}},
    {"rle4_absolute_five_is_padded",
     kBiRle4,
     {0, 5, 0x01, 0x23, 0x10, 0xEE, 0, 1},
     {".....", ".....", "01231"}},
    {"rle4_delta_and_run_past_row_end",
     kBiRle4,
     {0, 2, 2, 1, 9, 0x23, 0, 1},
     {".....", "..232", "....."}},
};

TEST(BmpRle, InstructionsDrawWhatTheySay) {
  for (const RleCase& c : kRleCases) {
    SCOPED_TRACE(c.name);
    const Bitmap want = Drawn(c.picture);
    BmpSpec s;
    s.width = want.Width();
    s.height = want.Height();
    s.bitCount = c.compression == kBiRle8 ? 8 : 4;
    s.compression = c.compression;
    s.palette = kFourColours;
    // Shortens the table to four entries, which is what makes index 200 in one of the cases lie
    // beyond it.
    s.coloursUsed = 4;
    s.pixels = c.stream;
    // States the exact length, so the streams that are cut short end there by both the header and
    // the file.
    s.imageSize = static_cast<std::uint32_t>(c.stream.size());
    EXPECT_TRUE(SamePicture(DecodeBmp(BuildBmp(s)), want));
  }
}

// The stated size cuts the stream before the second row's {4, 2}, although those bytes are in the
// file. With 0 the limit is 4 bytes a row times 2 rows, and the first 8 bytes draw 1, 1, 2, 2 and
// end the line; the {4, 3} after them would fill the top row if it were read.
TEST(BmpRle, StreamEndsAtTheStatedOrTheUncompressedImageSize) {
  BmpSpec s;
  s.width = 4;
  s.height = 2;
  s.bitCount = 8;
  s.compression = kBiRle8;
  s.palette = kFourColours;
  s.coloursUsed = 4;
  s.pixels = {4, 1, 0, 0, 4, 2, 0, 1};
  s.imageSize = 4;  // the first row only
  EXPECT_TRUE(SamePicture(DecodeBmp(BuildBmp(s)), Drawn({"....", "1111"})));
  // A size of 0 means the uncompressed size, here 8 bytes: a longer stream is cut there.
  s.imageSize = 0;
  s.pixels = {1, 1, 1, 1, 2, 2, 0, 0, 4, 3, 0, 1};
  EXPECT_TRUE(SamePicture(DecodeBmp(BuildBmp(s)), Drawn({"....", "1122"})));
}

// ---------------------------------------------------------------------------------------------
// Where the pixels are, and how many there are.

// A 4 x 2 8-bit picture: top row palette 1, bottom row palette 2.
BmpSpec TwoRows() {
  BmpSpec s;
  s.width = 4;
  s.height = 2;
  s.bitCount = 8;
  s.palette = kFourColours;
  s.coloursUsed = 4;
  // Bottom row first, as stored. Four 8-bit pixels fill a row exactly, so there are no padding
  // bytes and tests can count bytes as pixels.
  s.pixels = {2, 2, 2, 2, 1, 1, 1, 1};
  return s;
}

TEST(BmpPixelData, OffsetAfterTheColourTableIsHonoured) {
  BmpSpec s = TwoRows();
  s.gap = 10;  // pixels 10 bytes after the table, as the file header says
  EXPECT_TRUE(SamePicture(DecodeBmp(BuildBmp(s)), Drawn({"1111", "2222"})));
}

TEST(BmpPixelData, OffsetInsideTheHeadersOrTableOrPastTheEndMeansRightAfterTheTable) {
  // File header, info header and four 4-byte entries: 70. With 8 pixel bytes the file is 78 long,
  // so tableEnd + 8 is the first offset with no byte behind it, and tableEnd - 1 the last one
  // still inside the table.
  const std::size_t tableEnd = 14 + 40 + 4 * 4;
  for (std::uint32_t offset : {0u, 14u, static_cast<std::uint32_t>(tableEnd - 1),
                               static_cast<std::uint32_t>(tableEnd + 8), 0xFFFFFFFFu}) {
    SCOPED_TRACE(offset);
    BmpSpec s = TwoRows();
    s.dataOffset = offset;
    EXPECT_TRUE(SamePicture(DecodeBmp(BuildBmp(s)), Drawn({"1111", "2222"})));
  }
}

TEST(BmpPixelData, DataThatEndsEarlyLoadsWithMissingPixelsBlack) {
  BmpSpec s = TwoRows();
  s.pixels.resize(6);  // bottom row and half the top row
  EXPECT_TRUE(SamePicture(DecodeBmp(BuildBmp(s)), Drawn({"11..", "2222"})));

  // With no pixel data at all the file still loads, as a black picture of the stated size.
  s.pixels.clear();
  EXPECT_TRUE(SamePicture(DecodeBmp(BuildBmp(s)), Drawn({"....", "...."})));

  // A 24-bit pixel with only some of its bytes is missing.
  BmpSpec rgb;
  rgb.width = 2;
  rgb.height = 1;
  // Two pixels need six bytes and five are there. Bytes come blue, green, red, so the first pixel
  // is complete, and the FF FF left for the second must not show up as a partly filled colour.
  rgb.pixels = {0x56, 0x34, 0x12, 0xFF, 0xFF};
  const Bitmap b = DecodeBmp(BuildBmp(rgb));
  EXPECT_EQ(b.At(0, 0), Rgb(0x12, 0x34, 0x56));
  EXPECT_EQ(b.At(1, 0), kBlack);
}

TEST(BmpPixelData, StatedImageSizeLimitsTheDataAndZeroMeansComputed) {
  BmpSpec s = TwoRows();
  // Four bytes are exactly the bottom row, so the top row counts as missing even though the file
  // contains it.
  s.imageSize = 4;
  EXPECT_TRUE(SamePicture(DecodeBmp(BuildBmp(s)), Drawn({"....", "2222"})));
  s.imageSize = 0x7FFFFFFF;  // more than the file holds
  EXPECT_TRUE(SamePicture(DecodeBmp(BuildBmp(s)), Drawn({"1111", "2222"})));
  s.imageSize = 0;
  s.pixels.push_back(3);  // trailing bytes after the computed size are ignored
  EXPECT_TRUE(SamePicture(DecodeBmp(BuildBmp(s)), Drawn({"1111", "2222"})));
}

// ---------------------------------------------------------------------------------------------
// Colour tables and masks.

TEST(BmpColourTable, DefaultSizeWhenTheHeaderGivesZero) {
  // coloursUsed is left alone here, so the table length has to come from the depth: 2, 16 or 256
  // entries.
  for (std::uint16_t bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    BmpSpec s;
    s.width = 1;
    s.height = 1;
    s.bitCount = bits;
    s.palette = Palette(1 << bits);
    // The highest index of the depth, for example 15 with 4 bits. A table read too short would
    // make this pixel black, and no Palette entry is black.
    const std::uint32_t last = (1u << bits) - 1;
    s.pixels = PackRows(1, 1, bits, false, [&](int, int) { return last; });
    EXPECT_EQ(DecodeBmp(BuildBmp(s)).At(0, 0), s.palette[last]);
  }
}

TEST(BmpColourTable, IndicesBeyondTheTableAreBlack) {
  BmpSpec s;
  s.width = 3;
  s.height = 1;
  s.bitCount = 8;
  s.coloursUsed = 2;
  s.palette = Palette(2);
  // Three indices and one padding byte. 2 is the first index past the two entries and 255 the
  // largest a byte can hold, so both ends of the missing range are tried.
  s.pixels = {1, 2, 255, 0};
  const Bitmap b = DecodeBmp(BuildBmp(s));
  EXPECT_EQ(b.At(0, 0), s.palette[1]);
  EXPECT_EQ(b.At(1, 0), kBlack);
  EXPECT_EQ(b.At(2, 0), kBlack);
}

TEST(BmpColourTable, LongerTableThanTheDepthNeedsIsPassedOver) {
  BmpSpec s;
  s.width = 2;
  s.height = 1;
  s.bitCount = 1;
  s.coloursUsed = 300;
  s.palette = Palette(300);
  // 0x40 is 01 followed by zeros. The highest bit is the leftmost pixel, so the first pixel takes
  // entry 0 and the second entry 1.
  s.pixels = {0x40, 0, 0, 0};
  const Bitmap b = DecodeBmp(BuildBmp(s));
  EXPECT_EQ(b.At(0, 0), s.palette[0]);
  EXPECT_EQ(b.At(1, 0), s.palette[1]);
}

TEST(BmpColourTable, TableBeforeTrueColourPixelsIsSkipped) {
  BmpSpec s;
  s.width = 1;
  s.height = 1;
  // A 24-bit pixel holds its own colour and needs no table, but the three entries still take up
  // room between header and pixels. If they were taken for pixels, the result would be a palette
  // colour.
  s.coloursUsed = 3;
  s.palette = Palette(3);
  s.pixels = {0x56, 0x34, 0x12, 0};
  EXPECT_EQ(DecodeBmp(BuildBmp(s)).At(0, 0), Rgb(0x12, 0x34, 0x56));
}

// The pixel is 0x1234, so red is 0x12 and green 0x34. A mask without bits has a maximum of 0,
// which can't serve as a divisor for scaling, and it has to be told apart from a malformed mask,
// which is refused.
TEST(BmpMasks, AZeroMaskGivesAChannelOfZero) {
  BmpSpec s;
  s.width = 1;
  s.height = 1;
  s.bitCount = 16;
  s.compression = kBiBitFields;
  s.masks = std::array<std::uint32_t, 3>{0xFF00, 0x00FF, 0};
  s.pixels = {0x34, 0x12, 0, 0};
  EXPECT_EQ(DecodeBmp(BuildBmp(s)).At(0, 0), Rgb(0x12, 0x34, 0));
}

// The two layouts give different colours for 0x7C00: with 5-5-5 red is 31 of 31, while the 5-6-5
// masks in the header would give red 15 of 31 and green 32 of 63.
TEST(BmpMasks, MasksInALongerHeaderAreIgnoredWithoutBitFieldCompression) {
  BmpSpec s;
  s.headerSize = 124;
  s.width = 1;
  s.height = 1;
  s.bitCount = 16;
  s.masks = std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F};
  s.pixels = {0x00, 0x7C, 0, 0};  // red in 5-5-5
  EXPECT_EQ(DecodeBmp(BuildBmp(s)).At(0, 0), Rgb(255, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// Every message of the failure table, and the fault behind it.

struct FailureCase {
  const char* name;
  std::vector<std::uint8_t> file;
  BitmapFault fault;
  const char* message;
};

// The starting point of the failure cases, which must decode without error so that a case fails
// for its one change and nothing else. Two 24-bit pixels are 6 bytes, padded to 8 a row, hence 16
// bytes for two rows.
BmpSpec Valid() {
  BmpSpec s;
  s.width = 2;
  s.height = 2;
  s.bitCount = 24;
  s.pixels.assign(16, 0x80);
  return s;
}

// Applies `change` before the bytes are built, so the altered field goes through the builder like
// any other.
template <typename Change>
std::vector<std::uint8_t> ValidWith(Change change) {
  BmpSpec s = Valid();
  change(s);
  return BuildBmp(s);
}

// Takes the file by value, so the caller's copy stays whole. The size must not exceed the file's,
// since resize would then append zeros instead of cutting.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> file, std::size_t size) {
  file.resize(size);
  return file;
}

// The cases follow the order in which a file is read: signature, header, masks and table first,
// then the values. A new case should break one thing only, because the earliest check decides the
// reported fault.
std::vector<FailureCase> FailureCases() {
  std::vector<FailureCase> cases = {
      {"jpeg",
       {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0},
       BitmapFault::kBadSignature,
       kNotValid},
      {"os2_bitmap_array", ValidWith([](BmpSpec&) {}), BitmapFault::kBadSignature, kNotValid},
      {"header_size_11", ValidWith([](BmpSpec& s) { s.headerSize = 11; }),
       BitmapFault::kBadHeaderSize, kNotValid},
      {"header_size_16", ValidWith([](BmpSpec& s) { s.headerSize = 16; }),
       BitmapFault::kBadHeaderSize, kNotValid},
      {"header_size_39", ValidWith([](BmpSpec& s) { s.headerSize = 39; }),
       BitmapFault::kBadHeaderSize, kNotValid},
      {"file_ends_in_header_size", Cut(BuildBmp(Valid()), 16), BitmapFault::kShortInfoHeader,
       kNotValid},
      {"file_ends_in_info_header", Cut(BuildBmp(Valid()), 40), BitmapFault::kShortInfoHeader,
       kNotValid},
      {"header_longer_than_file", ValidWith([](BmpSpec& s) { s.headerSize = 0xFFFFFFF0; }),
       BitmapFault::kShortInfoHeader, kNotValid},
      {"planes_0", ValidWith([](BmpSpec& s) { s.planes = 0; }), BitmapFault::kBadPlanes, kNotValid},
      {"planes_2_core", ValidWith([](BmpSpec& s) {
         s.planes = 2;
         s.headerSize = 12;
       }),
       BitmapFault::kBadPlanes, kNotValid},
      {"bitfields_header_44", ValidWith([](BmpSpec& s) {
         // 44 bytes is longer than the plain 40-byte header but too short for the 12 bytes of
         // masks that would end at 52.
         s.headerSize = 44;
         s.bitCount = 16;
         s.compression = kBiBitFields;
       }),
       BitmapFault::kMasksMissing, kNotValid},
      {"file_ends_in_masks",
       Cut(ValidWith([](BmpSpec& s) {
             // Three masks take 12 bytes after the 40-byte header and the cut leaves 11 of them.
             s.bitCount = 32;
             s.compression = kBiBitFields;
             s.masks = std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
           }),
           14 + 40 + 11),
       BitmapFault::kShortMasks, kStreamRead},
      {"file_ends_in_colour_table",
       Cut(ValidWith([](BmpSpec& s) {
             // 256 entries of four bytes make 1024, and the cut leaves 1023.
             s.bitCount = 8;
             s.palette = Palette(256);
           }),
           14 + 40 + 1023),
       BitmapFault::kShortColourTable, kStreamRead},
      {"colour_count_beyond_the_file", ValidWith([](BmpSpec& s) {
         // The table would take more than a gigabyte. The expected fault is a short table, so the
         // count has to be held against the file's size.
         s.bitCount = 8;
         s.coloursUsed = 0x12345678;
       }),
       BitmapFault::kShortColourTable, kStreamRead},
      {"core_table_cut",
       Cut(ValidWith([](BmpSpec& s) {
             // Entries are three bytes in this header kind, so 16 of them take 48 bytes and the
             // cut leaves 47. Counting four bytes an entry would set the limit in the wrong place.
             s.headerSize = 12;
             s.bitCount = 4;
             s.palette = Palette(16);
           }),
           14 + 12 + 47),
       BitmapFault::kShortColourTable, kStreamRead},
      {"width_0", ValidWith([](BmpSpec& s) { s.width = 0; }), BitmapFault::kBadWidth,
       kBadParameter},
      {"width_negative", ValidWith([](BmpSpec& s) { s.width = -2; }), BitmapFault::kBadWidth,
       kBadParameter},
      {"core_width_0", ValidWith([](BmpSpec& s) {
         s.headerSize = 12;
         s.width = 0;
       }),
       BitmapFault::kBadWidth, kBadParameter},
      {"height_0", ValidWith([](BmpSpec& s) { s.height = 0; }), BitmapFault::kBadHeight,
       kBadParameter},
      {"bit_count_0", ValidWith([](BmpSpec& s) { s.bitCount = 0; }), BitmapFault::kBadBitCount,
       kBadParameter},
      {"bit_count_2", ValidWith([](BmpSpec& s) { s.bitCount = 2; }), BitmapFault::kBadBitCount,
       kBadParameter},
      {"bit_count_64", ValidWith([](BmpSpec& s) { s.bitCount = 64; }), BitmapFault::kBadBitCount,
       kBadParameter},
      {"compression_jpeg", ValidWith([](BmpSpec& s) { s.compression = 4; }),
       BitmapFault::kBadCompression, kBadParameter},
      {"compression_png", ValidWith([](BmpSpec& s) { s.compression = 5; }),
       BitmapFault::kBadCompression, kBadParameter},
      {"compression_alpha_bitfields", ValidWith([](BmpSpec& s) {
         s.bitCount = 32;
         s.compression = 6;
       }),
       BitmapFault::kBadCompression, kBadParameter},
      {"compression_unknown", ValidWith([](BmpSpec& s) { s.compression = 0x80000000; }),
       BitmapFault::kBadCompression, kBadParameter},
      {"rle8_with_4_bits", ValidWith([](BmpSpec& s) {
         s.bitCount = 4;
         s.compression = kBiRle8;
         s.palette = Palette(16);
       }),
       BitmapFault::kCompressionDepthMismatch, kBadParameter},
      {"rle4_with_8_bits", ValidWith([](BmpSpec& s) {
         s.bitCount = 8;
         s.compression = kBiRle4;
         s.palette = Palette(256);
       }),
       BitmapFault::kCompressionDepthMismatch, kBadParameter},
      {"bitfields_with_24_bits", ValidWith([](BmpSpec& s) { s.compression = kBiBitFields; }),
       BitmapFault::kCompressionDepthMismatch, kBadParameter},
      {"rle_top_down", ValidWith([](BmpSpec& s) {
         // The palette is complete, so row order is the only thing wrong with this file.
         s.height = -2;
         s.bitCount = 8;
         s.compression = kBiRle8;
         s.palette = Palette(256);
       }),
       BitmapFault::kTopDownRle, kBadParameter},
      {"mask_with_a_hole", ValidWith([](BmpSpec& s) {
         // 0x0A00 has bits 9 and 11 set and bit 10 clear, so its bits don't form one run.
         s.bitCount = 16;
         s.compression = kBiBitFields;
         s.masks = std::array<std::uint32_t, 3>{0xF000, 0x0A00, 0x001F};
       }),
       BitmapFault::kBadMask, kBadParameter},
      {"mask_beyond_16_bits", ValidWith([](BmpSpec& s) {
         // Each mask is one run of bits, but 0xFF0000 starts at bit 16, above the highest bit of a
         // 16-bit pixel.
         s.bitCount = 16;
         s.compression = kBiBitFields;
         s.masks = std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
       }),
       BitmapFault::kBadMask, kBadParameter},
      {"more_than_2_28_pixels", ValidWith([](BmpSpec& s) {
         // 16385 * 16384 is 2^28 + 16384, the smallest step over the default limit with this
         // height.
         s.width = 16385;
         s.height = 16384;
       }),
       BitmapFault::kTooManyPixels, kNoMemory},
      {"huge_top_down", ValidWith([](BmpSpec& s) {
         // INT32_MIN has no positive counterpart in 32 bits, and the product is close to 2^62, so
         // both the row count and the pixel count need 64-bit arithmetic.
         s.width = 0x7FFFFFFF;
         s.height = INT32_MIN;
       }),
       BitmapFault::kTooManyPixels, kNoMemory},
  };
  // Goes by position: entry 1 must stay os2_bitmap_array, so new cases belong after it.
  cases[1].file[1] = 'A';  // "BA": an OS/2 bitmap array
  return cases;
}

// The fault and message of decoding `file`; a test failure when it decodes.
std::pair<BitmapFault, std::string> FailureOf(std::span<const std::uint8_t> file,
                                              const DecodeLimits& limits = {}) {
  try {
    DecodeBmp(file, limits);
  } catch (const BitmapError& e) {
    return {e.Fault(), e.what()};
  }
  // ADD_FAILURE records the failure but doesn't leave the function, so a value still has to be
  // returned.
  ADD_FAILURE() << "decoded";
  return {};
}

TEST(BmpFailures, EachFaultGivesItsMessage) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf(c.file), std::pair(c.fault, std::string(c.message)));
  }
}

TEST(BmpFailures, FilesOf1To13BytesAreAStreamReadError) {
  // Whatever the first bytes are: the file header is read whole before it is looked at.
  for (const auto& file : {BuildBmp(Valid()), std::vector<std::uint8_t>(13, 0xFF)}) {
    // 13 is one byte less than the 14-byte file header. The second file starts with FF FF, which
    // would be a bad signature if it were looked at before the length.
    for (std::size_t size = 1; size <= 13; ++size) {
      SCOPED_TRACE(size);
      EXPECT_EQ(FailureOf(std::span(file).first(size)),
                std::pair(BitmapFault::kShortFileHeader, std::string(kStreamRead)));
    }
  }
}

// An empty file has a fault and a message of its own, unlike files of 1 to 13 bytes, which report
// a read error.
TEST(BmpFailures, ZeroByteFileIsRefusedInsteadOfLoadingAsEmpty) {
  EXPECT_EQ(FailureOf({}), std::pair(BitmapFault::kEmptyFile, std::string(kNotValid)));
}

TEST(BmpFailures, TruncatedTableWinsOverImpossibleValues) {
  // The structure is read before the values are judged.
  auto file = ValidWith([](BmpSpec& s) {
    s.width = 0;
    s.bitCount = 8;
    s.palette = Palette(256);
  });
  // The table runs from byte 54 to 1078, so 46 bytes of it are left. Width 0 is wrong as well, but
  // would be reported as kBadWidth only if it were checked first.
  file.resize(100);
  EXPECT_EQ(FailureOf(file).first, BitmapFault::kShortColourTable);
}

TEST(BmpLimits, PixelCountLimitIsTheCallers) {
  const auto file = BuildBmp(Valid());  // 2 x 2
  // The third limit counts the pixels the header claims and is inclusive: 4 lets a 2 x 2 file
  // through and 3 refuses it, although both would fit the 320 x 200 to be kept.
  EXPECT_NO_THROW(DecodeBmp(file, {320, 200, 4}));
  EXPECT_EQ(FailureOf(file, {320, 200, 3}),
            std::pair(BitmapFault::kTooManyPixels, std::string(kNoMemory)));
}

TEST(BmpLimits, HugeHeaderWithLittleDataCostsOnlyTheKeptPicture) {
  // Just under 2^28 pixels claimed, a few bytes present: 320 x 200 black pixels come back.
  for (std::uint32_t compression : {kBiRgb, kBiRle8}) {
    BmpSpec s;
    // 16383 * 16384 is 2^28 - 16384, so the default pixel limit accepts it.
    s.width = 16383;
    s.height = 16384;
    s.bitCount = 8;
    s.compression = compression;
    s.palette = kFourColours;
    s.coloursUsed = 4;
    // These bytes belong to the bottom row, far below the 200 rows kept, so they must leave no
    // trace. The palette has no black, so a pixel drawn in the wrong place would be noticed.
    s.pixels = {1, 1, 1, 1};
    const Bitmap b = DecodeBmp(BuildBmp(s));
    EXPECT_EQ(b.Width(), 320);
    EXPECT_EQ(b.Height(), 200);
    // ASSERT_EQ stops at the first wrong pixel; EXPECT_EQ could report 64,000 of them.
    for (Pixel p : b.Pixels()) ASSERT_EQ(p, kBlack);
  }
}

// ---------------------------------------------------------------------------------------------
// Files on disk.

class BmpFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time in separate
    // directories.
    dir_ =
        fs::temp_directory_path() / ("bmp_reader_test_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The overloads with an error code don't throw, which matters because locked.bmp exists in
    // just one of the tests.
    std::error_code ignored;
    fs::permissions(dir_ / "locked.bmp", fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is returned. An empty vector leaves an empty file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path dir_;
};

// A 24-bit picture whose pixels name their position (see NumberedAt).
BmpSpec Numbered(int width, int height) {
  BmpSpec s;
  s.width = width;
  s.height = height;
  s.pixels = PackRows(width, height, 24, false, [](int x, int y) {
    // The cast uses the pixel as a stored 24-bit value, so it relies on red being in the highest
    // of the three bytes, as in k24. Coordinates wrap at 256, so x = 256 looks the same as x = 0
    // in the same row.
    return static_cast<std::uint32_t>(Rgb(static_cast<std::uint8_t>(x),
                                          static_cast<std::uint8_t>(y),
                                          static_cast<std::uint8_t>(x ^ y)));
  });
  return s;
}

// Must stay the same formula as in Numbered, or the file tests compare against the wrong picture.
Pixel NumberedAt(int x, int y) {
  return Rgb(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
             static_cast<std::uint8_t>(x ^ y));
}

TEST_F(BmpFileTest, LoadsTheSameAsDecodingTheBytes) {
  const auto bytes = BuildBmp(Numbered(100, 50));
  Bitmap b;
  LoadFromFile(b, Write("numbered.bmp", bytes));
  EXPECT_TRUE(SamePicture(b, DecodeBmp(bytes)));
}

TEST_F(BmpFileTest, TheContentDecidesNotTheName) {
  const auto bytes = BuildBmp(Numbered(3, 2));
  for (const char* name : {"picture.txt", "picture", "picture.jpg"}) {
    SCOPED_TRACE(name);
    Bitmap b;
    LoadFromFile(b, Write(name, bytes));
    // The bottom right pixel of the 3 x 2 picture, red 2, green 1, blue 3. It differs from the
    // other five, so a flipped or shifted picture fails here.
    EXPECT_EQ(b.At(2, 1), NumberedAt(2, 1));
  }
  // 18 bytes is more than the 14-byte file header, so the signature is what gets it refused and
  // not its length.
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I',
                                          'F',  0,    1,    1,    0, 0,  1,   0,   1};
  Bitmap b;
  try {
    LoadFromFile(b, Write("photo.bmp", jpeg));
    ADD_FAILURE() << "loaded";
  } catch (const BitmapError& e) {
    EXPECT_STREQ(e.what(), kNotValid);
  }
}

TEST_F(BmpFileTest, FileThatCannotBeOpenedNamesTheFullPath) {
  // A directory and a device exist but aren't regular files, and they are to be reported like a
  // missing file.
  std::vector<std::string> paths = {(dir_ / "missing.bmp").string(), dir_.string(), "/dev/null"};
  const std::string locked = Write("locked.bmp", BuildBmp(Valid()));
  if (::geteuid() != 0) {  // root reads whatever the permissions say
    fs::permissions(locked, fs::perms::none);
    paths.push_back(locked);
  }
  const std::string fifo = (dir_ / "fifo.bmp").string();
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
  // blocking open would hang this test. Where a FIFO can't be created, the case is left out.
  if (::mkfifo(fifo.c_str(), 0600) == 0) paths.push_back(fifo);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    try {
      Bitmap b;
      LoadFromFile(b, path);
      ADD_FAILURE() << "loaded";
    } catch (const BitmapError& e) {
      EXPECT_EQ(e.Fault(), BitmapFault::kCannotOpen);
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
    }
  }
}

TEST_F(BmpFileTest, FailureLeavesTheTargetUnchanged) {
  // Each file fails at a different stage: opening, empty, file header, planes, width and pixel
  // limit. The last claims 2^15 * 2^15 = 2^30 pixels, four times the default limit.
  const std::vector<std::string> paths = {
      (dir_ / "missing.bmp").string(),
      Write("empty.bmp", {}),
      Write("short.bmp", {'B', 'M', 0}),
      Write("planes.bmp", ValidWith([](BmpSpec& s) { s.planes = 3; })),
      Write("width.bmp", ValidWith([](BmpSpec& s) { s.width = -1; })),
      Write("huge.bmp", ValidWith([](BmpSpec& s) { s.width = s.height = 1 << 15; })),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Bitmap target(3, 2);
    // One marked pixel in an unusual size, so that clearing, resizing or replacing the target
    // would all show.
    target.Set(1, 1, Rgb(1, 2, 3));
    const Bitmap before = target;
    EXPECT_THROW(LoadFromFile(target, path), BitmapError);
    EXPECT_EQ(target, before);
  }
}

TEST_F(BmpFileTest, LargePictureShowsItsTopLeftQuarter) {
  Bitmap b;
  LoadFromFile(b, Write("large.bmp", BuildBmp(Numbered(640, 400))));
  // Loading already keeps no more than 320 x 200, so Fit must leave the picture as it is.
  Fit(b, 320, 200);
  EXPECT_TRUE(SamePicture(b, Expected(320, 200, NumberedAt)));
}

TEST_F(BmpFileTest, SmallPictureIsExtendedWithWhite) {
  Bitmap b;
  LoadFromFile(b, Write("small.bmp", BuildBmp(Numbered(100, 50))));
  Fit(b, 320, 200);
  EXPECT_TRUE(SamePicture(b, Expected(320, 200, [](int x, int y) {
                            // The area outside the file's picture is white, unlike pixels missing
                            // inside it, which decode as black.
                            return x < 100 && y < 50 ? NumberedAt(x, y) : kWhite;
                          })));
}

TEST_F(BmpFileTest, LargeBottomUpFileIsReadFromItsLastRows) {
  // 6000 x 4000 at 24 bits, 72 MB: written sparse, with only the kept rows (the last 200 in
  // the file) filled in.
  constexpr int kWidth = 6000;
  constexpr int kHeight = 4000;
  // 18,000 bytes is a multiple of four, so rows need no padding and width times 3 is the true
  // distance between them.
  constexpr std::size_t kStride = kWidth * 3;
  BmpSpec s;
  s.width = kWidth;
  s.height = kHeight;
  // Without pixels in the spec the result is headers alone, so its size is also the offset where
  // the pixel data begins.
  const auto headers = BuildBmp(s);
  const std::string path = Write("sparse.bmp", headers);
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Growing the file this way makes the new bytes read as zero without writing them. If the
    // wrong rows were read, the picture would come out black.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(headers.size() + kStride * kHeight)), 0);
    // Can be reused without clearing, because each pass overwrites the same 320 pixels and the
    // rest stays zero.
    std::vector<std::uint8_t> row(kStride);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const Pixel p = NumberedAt(x, y);
        row[3 * x] = Blue(p);
        row[3 * x + 1] = Green(p);
        row[3 * x + 2] = Red(p);
      }
      // Rows are stored bottom first: y = 0 goes to stored row 3999, the last one, and y = 199 to
      // stored row 3800.
      const off_t at = static_cast<off_t>(headers.size() + kStride * (kHeight - 1 - y));
      ASSERT_EQ(::pwrite(fd, row.data(), row.size(), at), static_cast<ssize_t>(row.size()));
    }
    ::close(fd);
  }
  Bitmap b;
  LoadFromFile(b, path);
  EXPECT_TRUE(SamePicture(b, Expected(320, 200, NumberedAt)));
}

}  // namespace
}  // namespace quellmoor::bitmap
