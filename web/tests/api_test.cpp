// The module's C interface (web/Api.h) built natively, so that the sanitizers see it: what the
// page relies on beyond the bytes the browser tests compare.

#include "Api.h"

#include "c64/ColourProgram.h"
#include "c64/DiskImage.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Exercises the C interface the way a page does: set a picture, convert it with a row of table
// indices and settings, then read back files or RGBA views. The interface keeps the current
// picture, its conversion and the last error between calls, so tests that convert set their own
// picture first, and the helpers copy returned bytes before a later call. The enumerators are the
// table numbers passed to qm_count, qm_name and qm_default, from 0 to 9, so their order must stay
// that of the interface.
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

// Compares text, not pointers, and gives the first match. A missing name yields -1, which callers
// pass on unchecked as an index.
int Find(int table, std::string_view name) {
  for (int i = 0; i < qm_count(table); ++i)
    if (name == qm_name(table, i)) return i;
  return -1;
}

// A width x height RGBA picture: a ramp, half of it transparent at the right.
std::vector<std::uint8_t> Rgba(int width, int height) {
  // Red and green keep only the low eight bits of x and y, so a wide picture repeats its ramp
  // every 256 pixels: x = 300 gives red 44. At width 40, columns 0 to 19 are opaque and 20 to 39
  // transparent.
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 99,
                                 static_cast<std::uint8_t>(x < width / 2 ? 255 : 0)});
  return bytes;
}

// Matches the whole option text, so "-f drazlace" does not find "-f drazlace --pack".
int FindFormat(std::string_view option) {
  for (int i = 0; i < qm_count(kFormats); ++i)
    if (option == qm_format_option(i)) return i;
  return -1;
}

// The size is asked for after qm_output, since it belongs to the output just made. The copy lets a
// test hold one conversion's file while it makes another; an empty vector stands for a refusal.
std::vector<std::uint8_t> Output(std::string_view option) {
  const std::uint8_t* bytes = qm_output(FindFormat(option), "x");
  if (bytes == nullptr) return {};
  return {bytes, bytes + qm_output_size()};
}

// A view is 320 x 200 pixels of four bytes, 256000 in all. Copying it lets several views be
// compared side by side.
std::vector<std::uint8_t> View(int kind, int palette) {
  const std::uint8_t* bytes = qm_view(kind, palette);
  if (bytes == nullptr) return {};
  return {bytes, bytes + 4 * 320 * 200};
}

// Everything but scheme and framing stays at a default or neutral value, so tests differ only in
// what they name. Returns 0 on success and -1 on failure.
int Convert(int scheme, int framing) {
  return qm_convert(qm_default(kDithers), scheme, framing, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0,
                    qm_default(kFlickers));
}

TEST(WebApi, TablesNameTheConvertersValues) {
  EXPECT_EQ(std::string(qm_name(kDithers, qm_default(kDithers))), "floyd-steinberg");
  EXPECT_EQ(Find(kSchemes, "greyscale"), 0);
  // Other tests take the last scheme as the colour one, which this line secures.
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
  // Scheme 1 stands for the grey conversions, the last scheme for colour.
  for (const int scheme : {1, colour}) {
    ASSERT_EQ(Convert(scheme, Find(kFramings, "fit")), 0) << qm_error();
    for (const Case& c : cases) {
      const int expected = scheme == colour ? c.colour : c.grey;
      const int format = Find(kFormats, c.format);
      const std::uint8_t* bytes = qm_output(format, "photo");
      SCOPED_TRACE(std::string(c.format) + " scheme " + std::to_string(scheme));
      EXPECT_EQ(bytes != nullptr, expected != 0) << qm_error();
      // Bit 1 marks a format that holds grey, bit 2 one that holds colour. For koala the expected
      // sizes are 0 and 10003, so only bit 2 may be set; for mci only bit 1.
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
  // A finished conversion comes first, so that the checks after the failure can show that both
  // picture and output are gone.
  ASSERT_EQ(Convert(0, 0), 0);
  // Begins with "BM", so it is taken for a BMP and fails further on, unlike the text in the next
  // test.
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
  // With a valid picture in place, a refusal below comes from the one setting that is out of range
  // in each call.
  ASSERT_EQ(qm_set_rgba(rgba.data(), 40, 30), 0);
  const int medium = qm_default(kFlickers);
  EXPECT_EQ(qm_convert(qm_count(kDithers), 0, 0, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0, medium), -1);
  EXPECT_EQ(qm_convert(0, 0, 0, 0, 0, 0, 0, 101, 0, 1.0, 0, 0, 0, medium), -1);
  EXPECT_EQ(qm_convert(0, 0, 0, 0, 0, 0, 0, 0, 0, 5.5, 0, 0, 0, medium), -1);
  // 0x1000000 is one more than 24 bits can hold.
  EXPECT_EQ(qm_convert(0, 0, 0, 0, 0x1000000, 0, 0, 0, 0, 1.0, 0, 0, 0, medium), -1);
  EXPECT_EQ(qm_convert(0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0, qm_count(kFlickers)), -1);
  EXPECT_EQ(qm_convert(0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0, -1), -1);
  EXPECT_EQ(qm_output(0, "x"), nullptr) << "nothing converted since the picture";
  EXPECT_EQ(qm_set_rgba(rgba.data(), 0, 30), -1);
}

TEST(WebApi, APackedFileIsNamedSoAndPixelAspectsAreTheFramings) {
  EXPECT_EQ(std::string(qm_extension(FindFormat("-f drazlace"))), ".drl");
  EXPECT_EQ(std::string(qm_extension(FindFormat("-f drazlace --pack"))), ".packed.drl");
  EXPECT_NEAR(qm_aspect_ratio(Find(kAspects, "pal")), 0.936, 0.001);
  EXPECT_NEAR(qm_aspect_ratio(Find(kAspects, "ntsc")), 0.75, 0.001);
  EXPECT_EQ(qm_aspect_ratio(Find(kAspects, "square")), 1.0);
  EXPECT_EQ(qm_aspect_ratio(qm_count(kAspects)), 0.0);
}

TEST(WebApi, ADiskOfSeveralPicturesOpensEachByName) {
  // Two grey programs of two pictures, on one disk.
  std::vector<std::vector<std::uint8_t>> programs;
  // The two widths stretch to different pictures. The programs must differ, or the comparison at
  // the end could not tell which one was chosen.
  for (const int width : {40, 200}) {
    const std::vector<std::uint8_t> rgba = Rgba(width, 30);
    ASSERT_EQ(qm_set_rgba(rgba.data(), width, 30), 0);
    ASSERT_EQ(Convert(1, Find(kFramings, "stretch")), 0) << qm_error();
    programs.push_back(Output("-f prg"));
  }
  ASSERT_NE(programs[0], programs[1]);
  const std::vector<std::string> stems = {"one", "two"};
  const std::vector<std::uint8_t> disk = quellmoor::c64::BuildPictureDisk(stems, programs);
  const int size = static_cast<int>(disk.size());
  ASSERT_EQ(qm_set_c64(disk.data(), size, "pictures.d64"), 0) << qm_error();
  ASSERT_EQ(qm_disk_pictures(), 2);
  EXPECT_EQ(std::string(qm_disk_picture(0)), "ONE");
  EXPECT_EQ(std::string(qm_disk_picture(1)), "TWO");
  EXPECT_EQ(std::string(qm_disk_picture(2)), "");
  // Opened without a name, the disk gives its first program.
  EXPECT_EQ(std::string(qm_program_name()), "ONE");
  // The name is given in lower case and still finds the entry listed as "TWO".
  ASSERT_EQ(qm_set_c64_program(disk.data(), size, "pictures.d64", "two"), 0) << qm_error();
  EXPECT_EQ(std::string(qm_program_name()), "TWO");
  EXPECT_NE(std::string(qm_description()).find("\"TWO\""), std::string::npos);
  // Scheme 0 is not the scheme 1 that made the programs, so equal bytes show that the program was
  // passed through and not converted again.
  ASSERT_EQ(Convert(0, 0), 0) << qm_error();
  EXPECT_EQ(Output("-f prg"), programs[1]) << "the program chosen moves as it is";
  // A name the disk does not hold fails and leaves nothing; a picture that is no disk has no
  // programs to choose.
  EXPECT_EQ(qm_set_c64_program(disk.data(), size, "pictures.d64", "three"), -1);
  EXPECT_EQ(qm_disk_pictures(), 0);
  ASSERT_EQ(qm_set_c64(programs[0].data(), static_cast<int>(programs[0].size()), "one.prg"), 0);
  EXPECT_EQ(qm_disk_pictures(), 0);
  EXPECT_EQ(std::string(qm_program_name()), "");
}

TEST(WebApi, FramesAndTheFlickerMapShowWhatAlternates) {
  const std::vector<std::uint8_t> rgba = Rgba(320, 200);
  ASSERT_EQ(qm_set_rgba(rgba.data(), 320, 200), 0);
  EXPECT_EQ(qm_seen_flicker(0), -1) << "nothing converted";
  const int colour = qm_count(kSchemes) - 1;
  ASSERT_EQ(Convert(colour, 0), 0) << qm_error();
  // Saved now because the grey case converts the picture again; the last case opens these bytes.
  const std::vector<std::uint8_t> koala = Output("-f koala");
  struct Case {
    const char* what;
    int scheme;  // -1: the Koala file, opened
    bool alternates;
  } const cases[] = {{"grey", 1, true}, {"colour", colour, true}, {"a Koala picture", -1, false}};
  // The Koala case must stay last: opening it replaces the RGBA picture that the first two cases
  // convert.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.scheme < 0) {
      ASSERT_EQ(qm_set_c64(koala.data(), static_cast<int>(koala.size()), "x.kla"), 0);
    }
    ASSERT_EQ(Convert(c.scheme < 0 ? 0 : c.scheme, 0), 0) << qm_error();
    for (int palette = 0; palette < qm_count(kPalettes); ++palette) {
      // Kinds 3 and 4 are the two alternating frames, and 5 is the flicker map. The frames are
      // equal and the seen flicker is not above 0 exactly when nothing alternates.
      const std::vector<std::uint8_t> a = View(3, palette);
      const std::vector<std::uint8_t> b = View(4, palette);
      const std::vector<std::uint8_t> map = View(5, palette);
      ASSERT_FALSE(a.empty() || b.empty() || map.empty()) << qm_error();
      EXPECT_EQ(a != b, c.alternates);
      EXPECT_EQ(qm_seen_flicker(palette) > 0, c.alternates);
      EXPECT_NE(map, View(2, palette)) << "the map is dimmed";
    }
    // A palette one past the end gives no view, and one below the start gives -1, the same answer
    // as before a conversion.
    EXPECT_EQ(qm_view(3, qm_count(kPalettes)), nullptr);
    EXPECT_EQ(qm_seen_flicker(-1), -1);
  }
}

}  // namespace
