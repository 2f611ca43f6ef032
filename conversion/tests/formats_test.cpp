/*
 * Checks the table of formats and the lookups built on it: by name, by a file name's extension,
 * and the extension a written file gets. The first test goes through every entry, the others
 * through chosen names.
 */
#include "conversion/Formats.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>

namespace quellmoor::conversion {
namespace {

TEST(Formats, EachEntryIsWhereItsFormatSaysAndCanBeWritten) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    const FormatInfo& info = kFormats[i];
    SCOPED_TRACE(info.name);
    // The enumerators must stand in the table's order, so that a Format's value is also its index;
    // a new format goes in at the same place in both.
    EXPECT_EQ(static_cast<std::size_t>(info.format), i);
    // insert() reports false for a name already in the set.
    EXPECT_TRUE(names.insert(info.name).second) << "a name used twice";
    EXPECT_EQ(FormatByName(info.name), info.format);
    EXPECT_FALSE(info.extensions[0].empty());
    EXPECT_FALSE(info.caption.empty());
    EXPECT_TRUE(info.grey != nullptr || info.colour != nullptr || info.screen);
  }
  EXPECT_EQ(FormatByName("gif"), std::nullopt);
}

// Case is ignored, and only the last path component counts: dir/A.PRG is a program, but a.prg/b
// has no format. Nor has a bare "prg", which has no dot.
TEST(Formats, NamesTellTheFormatByTheirLastExtension) {
  const struct {
    std::string_view name;
    std::optional<Format> format;
  } cases[] = {
      {"a.prg", Format::kPrg},      {"dir/A.PRG", Format::kPrg}, {"a.mci", Format::kMci},
      {"a.tp.mci", Format::kMci},  // the raw image's
      {"a.drl", Format::kDrazlace}, {"a.d64", Format::kD64},     {"a.kla", Format::kKoala},
      {"a.KOA", Format::kKoala},    {"a.png", Format::kPng},     {"prg", std::nullopt},
      {"a.prg/b", std::nullopt},    {"dir.prg/b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFromName(c.name), c.format) << c.name;
}

TEST(Formats, TruePaintWritesTpMciAndAcceptsMci) {
  EXPECT_EQ(FormatExtension(Format::kTruePaint), ".tp.mci");
  // Likewise the screen picture: never the name of the PNG it may have been made from.
  EXPECT_EQ(FormatExtension(Format::kPng), ".c64.png");
  EXPECT_EQ(FormatFromName("a.c64.png"), Format::kPng);
  EXPECT_TRUE(HasExtension("a.PNG", Format::kPng));
  // The plain .mci is accepted when the format is already known, though by name alone a.tp.mci is
  // taken for the raw image.
  EXPECT_TRUE(HasExtension("scene.MCI", Format::kTruePaint));
  EXPECT_TRUE(HasExtension("scene.tp.mci", Format::kTruePaint));
  EXPECT_FALSE(HasExtension("scene.drl", Format::kTruePaint));
  EXPECT_FALSE(HasExtension("mci", Format::kTruePaint));
}

TEST(Formats, APackedFileSaysSoInItsExtension) {
  EXPECT_EQ(FileExtension(Format::kDrazlace, true), ".packed.drl");
  EXPECT_EQ(FileExtension(Format::kDrazlace, false), ".drl");
  EXPECT_EQ(FileExtension(Format::kPrg, true), ".prg");  // a format that never packs
}

}  // namespace
}  // namespace quellmoor::conversion
