// The C64 readers: every format we write read back to the frames and colours the conversion
// made, written again to the same bytes, told apart by content, and every damaged file refused
// with one line naming its format.

#include "colour_pictures.h"
#include "converted_pictures.h"

#include "c64/C64Picture.h"
#include "c64/ColourProgram.h"
#include "c64/DiskImage.h"
#include "c64/Drazlace.h"
#include "c64/Fli.h"
#include "c64/Koala.h"
#include "c64/ProgramFile.h"
#include "c64/ReadError.h"
#include "c64/TruePaint.h"
#include "c64/Viewer.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quellmoor::c64 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies a file of any type with begin() and end() into a vector, so that the formats, each with
// its own fixed-size array type, can share one table and be compared with ==.
template <typename File>
Bytes BytesOf(const File& file) {
  return Bytes(file.begin(), file.end());
}

Bytes KoalaBytes(const imaging::ColourPicture& p) {
  auto file = std::make_unique<KoalaFile>();
  BuildKoala(p, *file);
  return BytesOf(*file);
}
Bytes DrazlaceBytes(const imaging::ColourPicture& p) {
  auto file = std::make_unique<DrazlaceFile>();
  BuildDrazlace(p, *file);
  return BytesOf(*file);
}
// Packs the same plain file DrazlaceBytes gives, so the packed and plain rows of a table hold one
// picture in two encodings.
Bytes PackedDrazlaceBytes(const imaging::ColourPicture& p) {
  auto file = std::make_unique<DrazlaceFile>();
  BuildDrazlace(p, *file);
  return PackDrazlace(*file);
}
Bytes TruePaintBytes(const imaging::ColourPicture& p) {
  auto file = std::make_unique<TruePaintFile>();
  BuildTruePaint(p, *file);
  return BytesOf(*file);
}
// Works on a copy of kInitialViewerBlock, so the shared block keeps its Greyscale bytes. Only
// offsets 69 and 95 of the copy change; the rest of the viewer must stay as it is for the reader
// to know the program.
Bytes GreyProgramBytes(const MciImage& mci, const GreyColours& colours) {
  ViewerBlock block = kInitialViewerBlock;
  ApplyColourScheme(block, colours.screenByte, colours.colourRamByte);
  auto image = std::make_unique<ExecutableImage>();
  BuildExecutable(block, mci, *image);
  const auto file = ProgramFileBytes(*image);
  return Bytes(file.begin(), file.end());
}
// The editor formats hold colours per cell, not a scheme, so the scheme is first turned into one
// colour per plane level. Greyscale ($BC / $0F) gives levels 0 to 3 the colours 0, 11, 12 and 15.
Bytes GreyDrazlaceBytes(const MciImage& mci, const ColourScheme& scheme) {
  auto file = std::make_unique<DrazlaceFile>();
  BuildDrazlace(mci, SchemeLevelColours(scheme), *file);
  return BytesOf(*file);
}
Bytes GreyTruePaintBytes(const MciImage& mci, const ColourScheme& scheme) {
  auto file = std::make_unique<TruePaintFile>();
  BuildTruePaint(mci, SchemeLevelColours(scheme), *file);
  return BytesOf(*file);
}
Bytes FliGraphBytes(const imaging::ColourPicture& p) {
  auto file = std::make_unique<FliGraphFile>();
  BuildFliGraph(p, *file);
  return BytesOf(*file);
}
Bytes GunpaintBytes(const imaging::ColourPicture& p) {
  auto file = std::make_unique<GunpaintFile>();
  BuildGunpaint(p, *file);
  return BytesOf(*file);
}
// Stems and programs pair up by index. A stem comes back from the disk in capitals: "grey" is read
// as GREY.
Bytes Disk(const std::vector<std::string>& stems, const std::vector<Bytes>& programs) {
  return BuildPictureDisk(stems, programs);
}

GreyColours ColoursOf(const ColourScheme& scheme) {
  return {scheme.screenByte, scheme.colourRamByte};
}

// Gives the picture a grey file must read back to: the frames of `mci` with the colours spread
// over the screen and colour RAM. The caller owns it, and must keep it for as long as a RoundTrip
// points to it.
std::unique_ptr<imaging::ColourPicture> Grey(const MciImage& mci, const GreyColours& colours) {
  auto picture = std::make_unique<imaging::ColourPicture>();
  GreyPicture(mci, colours, *picture);
  return picture;
}

// One file of a table: what it is, what reading it must give, and how the picture read is
// written again.
struct RoundTrip {
  // Heads the trace of each failure, since one test runs many rows.
  std::string name;
  // Part of the input, not a label: the reader also goes by the extension, as for a raw MCI image.
  std::string fileName;
  Bytes bytes;
  // The format of the file itself. It differs from `content` for a disk image, where `content` is
  // the format of the program found on it.
  C64Format format;
  C64Format content;
  // Not owned. The picture must outlive the table, which holds here because both live in the same
  // loop body or the picture in the list looped over.
  const imaging::ColourPicture* expected;
  std::optional<imaging::ColourLayout> layout;  // when it differs from expected's
  // Rebuilds the file from what was read alone. Taking the source picture instead would hide
  // anything the reader lost.
  std::function<Bytes(const C64PictureFile&)> write;
};

// Reads the file once, then compares the picture with the expected one and the rewritten bytes
// with the input. The two directions complement each other: an error made alike in reading and
// writing would still give equal bytes, but not the expected picture.
void Check(const RoundTrip& c, std::optional<std::string_view> program = std::nullopt) {
  SCOPED_TRACE(c.name);
  const std::unique_ptr<C64PictureFile> read = ReadC64Picture(c.bytes, c.fileName, program);
  // IsC64File and ReadC64Picture must agree: a file that can be read must also be recognised under
  // the same name.
  EXPECT_TRUE(IsC64File(c.bytes, c.fileName));
  EXPECT_EQ(read->format, c.format);
  EXPECT_EQ(read->content, c.content);
  // A copy, because the layout may be replaced below and the same expected picture serves several
  // rows.
  imaging::ColourPicture expected = *c.expected;
  // Needed for the grey True Paint file: the format holds a screen RAM for each frame, so it reads
  // back as kScreenPerFrame although the grey picture it was made from has another layout.
  if (c.layout) expected.layout = *c.layout;
  // The whole picture first, then its parts, so that a failure tells which part differs.
  // EXPECT_TRUE on == keeps large arrays out of the failure text.
  EXPECT_TRUE(read->picture == expected) << "the frames and colours differ";
  EXPECT_EQ(read->picture.layout, expected.layout);
  EXPECT_TRUE(read->picture.a == expected.a) << "frame A";
  EXPECT_TRUE(read->picture.b == expected.b) << "frame B";
  EXPECT_TRUE(read->picture.colourRam == expected.colourRam) << "colour RAM";
  EXPECT_EQ(read->picture.background, expected.background);
  EXPECT_TRUE(c.write(*read) == c.bytes) << "written again, the bytes differ";
  EXPECT_FALSE(read->description.empty());
  // The description has to fit on one line, so a line break in it is an error.
  EXPECT_EQ(read->description.find('\n'), std::string::npos);
}

// Each format gets the conversion made for its colour layout: `single` for Koala, `shared` for
// Drazlace, `perFrame` for True Paint and the colour program. Another variant could hold colours
// the format has no room for, and would not read back equal.
TEST(ReadC64Picture, ColourFilesReadBackToTheConversionAndWriteBackToTheSameBytes) {
  const auto pictures = testkit::ConvertedPictures();
  // GTEST_SKIP returns from the test, so without the pictures it is reported as skipped instead of
  // passing with nothing checked.
  if (pictures.empty()) GTEST_SKIP() << "the shared test pictures are not there";
  for (const auto& c : pictures) {
    SCOPED_TRACE(c.name);
    // Built once and used twice, alone and on the disk, so both rows must lead to the same
    // picture.
    const Bytes program = BuildColourProgram(*c.perFrame);
    // clang-format off
    const std::vector<RoundTrip> table = {
        {"Koala", "x.kla", KoalaBytes(*c.single), C64Format::kKoala, C64Format::kKoala,
         c.single.get(), {}, [](const C64PictureFile& f) { return KoalaBytes(f.picture); }},
        {"Drazlace", "x.drl", DrazlaceBytes(*c.shared), C64Format::kDrazlace, C64Format::kDrazlace,
         c.shared.get(), {}, [](const C64PictureFile& f) { return DrazlaceBytes(f.picture); }},
        {"packed Drazlace", "x.drl", PackedDrazlaceBytes(*c.shared), C64Format::kPackedDrazlace,
         C64Format::kPackedDrazlace, c.shared.get(), {},
         [](const C64PictureFile& f) { return PackedDrazlaceBytes(f.picture); }},
        {"True Paint", "x.mci", TruePaintBytes(*c.perFrame), C64Format::kTruePaint,
         C64Format::kTruePaint, c.perFrame.get(), {},
         [](const C64PictureFile& f) { return TruePaintBytes(f.picture); }},
        {"colour program", "x.prg", program, C64Format::kColourProgram,
         C64Format::kColourProgram, c.perFrame.get(), {},
         [](const C64PictureFile& f) { return BuildColourProgram(f.picture); }},
        {"disk of the colour program", "x.d64", Disk({"pic"}, {program}), C64Format::kDiskImage,
         C64Format::kColourProgram, c.perFrame.get(), {},
         [](const C64PictureFile& f) {
           // The disk is rebuilt under the name read from it. Equal bytes therefore also prove
           // that the name survives: "pic" and the PIC read back must give the same directory
           // entry.
           return Disk({f.programName}, {BuildColourProgram(f.picture)});
         }},
    };
    // clang-format on
    for (const RoundTrip& r : table) Check(r);
  }
}

// Runs each picture through all three schemes, since in a grey file the colours come from the
// scheme and the frames from the MCI image.
TEST(ReadC64Picture, GreyFilesReadBackToTheConversionAndWriteBackToTheSameBytes) {
  const auto pictures = testkit::ConvertedPictures();
  if (pictures.empty()) GTEST_SKIP() << "the shared test pictures are not there";
  for (const auto& c : pictures) {
    for (const ColourScheme& scheme : kColourSchemes) {
      SCOPED_TRACE(c.name + ", " + std::string(scheme.name));
      const MciImage& mci = *c.mci;
      const GreyColours colours = ColoursOf(scheme);
      const auto expected = Grey(mci, colours);
      // Dereferences `mci` and `grey`, so it serves only files read as a grey program, alone or on
      // a disk. The Drazlace and True Paint rows write from `picture` instead.
      const auto rewriteProgram = [](const C64PictureFile& f) {
        return GreyProgramBytes(*f.mci, *f.grey);
      };
      const Bytes program = GreyProgramBytes(mci, colours);
      // clang-format off
      std::vector<RoundTrip> table = {
          {"grey program", "x.prg", program, C64Format::kGreyProgram, C64Format::kGreyProgram,
           expected.get(), {}, rewriteProgram},
          {"disk of the grey program", "x.d64", Disk({"pic"}, {program}), C64Format::kDiskImage,
           C64Format::kGreyProgram, expected.get(), {},
           [&](const C64PictureFile& f) { return Disk({f.programName}, {rewriteProgram(f)}); }},
          {"grey Drazlace", "x.drl", GreyDrazlaceBytes(mci, scheme), C64Format::kDrazlace,
           C64Format::kDrazlace, expected.get(), {},
           [](const C64PictureFile& f) { return DrazlaceBytes(f.picture); }},
          {"grey True Paint", "x.mci", GreyTruePaintBytes(mci, scheme), C64Format::kTruePaint,
           C64Format::kTruePaint, expected.get(), imaging::ColourLayout::kScreenPerFrame,
           [](const C64PictureFile& f) { return TruePaintBytes(f.picture); }},
      };
      // clang-format on
      for (const RoundTrip& r : table) Check(r);
      // The colours of each program are kept: its scheme is told.
      const auto read = ReadC64Picture(program, "x.prg");
      // ASSERT, not EXPECT: the lines below dereference both, so the test has to stop here when
      // either is absent.
      ASSERT_TRUE(read->grey && read->mci);
      // The expected index is the distance from the start of kColourSchemes: 0 for Greyscale, 1
      // for Skin Tone, 2 for Cold Blue. This works only because the loop takes `scheme` by
      // reference; a copy would lie outside the array.
      EXPECT_EQ(read->grey->Scheme(), std::optional<std::size_t>(&scheme - kColourSchemes.data()));
      EXPECT_TRUE(*read->mci == mci);
    }
    // The raw MCI image holds no colours: Greyscale.
    const auto greyscale = Grey(*c.mci, ColoursOf(kColourSchemes[kGreyscale]));
    // The capital extension is deliberate input: "x.MCI" must count as .mci. Writing back needs
    // `mci` alone, as the file has no colours to keep.
    Check({"raw MCI",
           "x.MCI",
           BytesOf(*c.mci),
           C64Format::kMci,
           C64Format::kMci,
           greyscale.get(),
           {},
           [](const C64PictureFile& f) { return BytesOf(*f.mci); }});
  }
}

// The disk holds three programs, and only the last two are pictures. The default choice must
// therefore pass over the first entry, and a choice by name must pass over a picture as well.
TEST(ReadC64Picture, DiskGivesItsFirstPictureProgramOrTheOneNamed) {
  const auto colour = testkit::NoisyColourPicture(5, 9);
  // A colour program reads back with a screen RAM for each frame, so the source has to have that
  // layout for the comparison with `named` to hold.
  colour->layout = imaging::ColourLayout::kScreenPerFrame;
  // Colour RAM has only four bits a cell. $A7 is cut to $07 here, so the comparison does not fail
  // over a high nibble the file cannot keep.
  for (auto& c : colour->colourRam) c &= 15;
  auto mci = std::make_unique<MciImage>();
  // Both patterns wrap at 256. They differ at every offset, since i * 13 and i * 7 + 1 are 6i - 1
  // apart, which is odd and so never a multiple of 256; swapped frames cannot go unnoticed. At i =
  // 20 the bytes are 4 and 141.
  for (std::size_t i = 0; i < kFrameBytes; ++i) {
    (*mci)[kFrameAOffset + i] = static_cast<std::uint8_t>(i * 13);
    (*mci)[kFrameBOffset + i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  const GreyColours skin = ColoursOf(kColourSchemes[kSkinTone]);
  // It loads at $0801 like our own programs, so the load address alone cannot rule it out; the
  // reader has to look at what follows.
  const Bytes other = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x99, 0x00, 0x00, 0x00};  // 10 PRINT
  const Bytes disk = BuildPictureDisk(
      std::vector<std::string>{"basic", "grey", "colour"},
      std::vector<Bytes>{other, GreyProgramBytes(*mci, skin), BuildColourProgram(*colour)});
  // Without a name the first picture program in directory order is taken: GREY, the second entry.
  const auto first = ReadC64Picture(disk, "pictures.d64");
  EXPECT_EQ(first->programName, "GREY");
  EXPECT_EQ(first->content, C64Format::kGreyProgram);
  EXPECT_TRUE(first->picture == *Grey(*mci, skin));
  EXPECT_EQ(first->description,
            "program \"GREY\" on a disk image: grey picture program, 320 x 200 interlaced, "
            "Skin Tone");
  // Asked for as "Colour", stored as COLOUR: the case of the letters does not matter.
  const auto named = ReadC64Picture(disk, "pictures.d64", "Colour");
  // Lists only the picture programs, in directory order; BASIC is left out.
  EXPECT_EQ(DiskPictureNames(disk), (std::vector<std::string>{"GREY", "COLOUR"}));
  EXPECT_THROW(DiskPictureNames(other), ReadError);
  EXPECT_EQ(named->programName, "COLOUR");
  EXPECT_EQ(named->content, C64Format::kColourProgram);
  EXPECT_TRUE(named->picture == *colour);
  // The disk with error bytes after its sectors reads alike.
  Bytes withErrors = disk;
  // Appends 0x01 up to the larger size and leaves the sectors where they are, so names and picture
  // must come out the same. The name without an extension makes the size and content decide.
  withErrors.resize(kDiskImageWithErrorsBytes, 0x01);
  EXPECT_EQ(ReadC64Picture(withErrors, "pictures")->programName, "GREY");
  EXPECT_EQ(DiskPictureNames(withErrors).size(), 2u);
}

// Each format is tried under names that say nothing or something false, and must be told all the
// same. The exceptions, where the name decides, follow the loop.
TEST(ReadC64Picture, ToldByContentNotByName) {
  const auto colour = testkit::NoisyColourPicture(3, 2);
  auto mci = std::make_unique<MciImage>();
  const struct {
    const char* name;
    Bytes bytes;
    C64Format format;
  } table[] = {
      {"Koala", KoalaBytes(*colour), C64Format::kKoala},
      {"Drazlace", DrazlaceBytes(*colour), C64Format::kDrazlace},
      {"packed Drazlace", PackedDrazlaceBytes(*colour), C64Format::kPackedDrazlace},
      {"True Paint", TruePaintBytes(*colour), C64Format::kTruePaint},
      {"grey program", GreyProgramBytes(*mci, {}), C64Format::kGreyProgram},
      {"colour program", BuildColourProgram(*colour), C64Format::kColourProgram},
      {"disk", Disk({"a"}, {BuildColourProgram(*colour)}), C64Format::kDiskImage},
      {"FLI Graph", FliGraphBytes(*colour), C64Format::kFliGraph},
      {"Gunpaint", GunpaintBytes(*colour), C64Format::kGunpaint},
  };
  for (const auto& c : table) {
    for (const char* fileName : {"picture", "picture.png", "picture.kla", "picture.d64"}) {
      // A .d64 name claims a disk image whatever the content, so only the real disk is tried under
      // it. That makes 8 x 3 + 4 = 28 combinations.
      if (c.format != C64Format::kDiskImage && std::string(fileName) == "picture.d64") continue;
      SCOPED_TRACE(std::string(c.name) + " named " + fileName);
      EXPECT_TRUE(IsC64File(c.bytes, fileName));
      EXPECT_EQ(ReadC64Picture(c.bytes, fileName)->format, c.format);
    }
  }
  // The raw MCI image by its name and size only, whatever its first bytes.
  Bytes raw(kMciBytes, 0);
  raw[0] = 0x00;
  raw[1] = 0x60;  // a Koala load address
  EXPECT_EQ(ReadC64Picture(raw, "a.mci")->format, C64Format::kMci);
  EXPECT_EQ(ReadC64Picture(raw, "a.mci")->description,
            "raw MCI image, 320 x 200 interlaced, shown in Greyscale");
  // The same bytes under another name: 00 60 is load address $6000, low byte first, so the file
  // passes for a Koala picture and is then refused for its size.
  EXPECT_THROW(ReadC64Picture(raw, "a.koa"), ReadError);  // a damaged Koala by its bytes
  // The address becomes $4200, which fits no format, and .bmp claims none either: the file is not
  // recognised, and reading it must still throw, not return an empty picture.
  raw[1] = 0x42;
  EXPECT_FALSE(IsC64File(raw, "a.bmp"));
  EXPECT_THROW(ReadC64Picture(raw, "a.bmp"), ReadError);
  // A picture of another kind that happens to be a disk image's size is not taken for one.
  Bytes bitmap(kDiskImageBytes, 0);
  // "BM" is how a Windows bitmap begins. Size alone must not make it a disk; only the .d64 name
  // does, as the two checks below show with the same bytes.
  bitmap[0] = 'B';
  bitmap[1] = 'M';
  EXPECT_FALSE(IsC64File(bitmap, "a.bmp"));
  EXPECT_TRUE(IsC64File(bitmap, "a.d64"));
  EXPECT_EQ(ReadC64Picture(KoalaBytes(*colour), "k")->description,
            "Koala picture, 160 x 200, background red");
}

// A file that looks like one of the formats but is damaged: the one line naming the format.
struct Damaged {
  std::string name;
  Bytes bytes;
  std::string fileName;
  // Only the beginning is compared, so a row can stop before details that depend on the file, such
  // as the position of a run.
  std::string message;  // what the message begins with
};

// Takes the file by value, so the intact original can serve many rows and calls can be nested to
// change two bytes. at() throws when the offset is past the end, so a wrong offset in a row cannot
// write outside the file.
Bytes Changed(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}
// `by` is signed: -1 cuts the last byte, 1 adds a zero. The sum is made in ptrdiff_t because the
// size is unsigned; `by` must not take away more than the file holds.
Bytes Resized(Bytes bytes, std::ptrdiff_t by) {
  bytes.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(bytes.size()) + by), 0);
  return bytes;
}
Bytes Appended(Bytes bytes, std::initializer_list<std::uint8_t> more) {
  bytes.insert(bytes.end(), more);
  return bytes;
}

// Builds one intact file of each format, then derives each damaged one from it by a small change,
// so that a row fails for the damage it names and not for something else.
std::vector<Damaged> DamagedFiles() {
  const auto colour = testkit::NoisyColourPicture(8, 1);
  auto mci = std::make_unique<MciImage>();
  const Bytes koala = KoalaBytes(*colour);
  const Bytes drazlace = DrazlaceBytes(*colour);
  // A flat picture, because rows below rely on the stream ending in a run: escape byte, count,
  // value. A noisy picture might end in plain bytes.
  const Bytes packed = PackedDrazlaceBytes(*testkit::FlatColourPicture(1, 2));
  const Bytes truePaint = TruePaintBytes(*colour);
  const Bytes grey = GreyProgramBytes(*mci, {});
  const Bytes program = BuildColourProgram(*colour);
  const Bytes disk = Disk({"one", "two"}, {program, grey});
  const auto fliPicture = testkit::NoisyFliPicture(8, imaging::ColourLayout::kIfli);
  const Bytes fli = FliGraphBytes(*fliPicture);
  const Bytes gunpaint = GunpaintBytes(*fliPicture);

  std::vector<Damaged> table;
  const std::pair<const char*, const Bytes*> whole[] = {{"Koala picture: ", &koala},
                                                        {"Drazlace picture: ", &drazlace},
                                                        {"True Paint picture: ", &truePaint},
                                                        {"grey picture program: ", &grey},
                                                        {"colour picture program: ", &program},
                                                        {"disk image: ", &disk},
                                                        {"FLI Graph picture: ", &fli},
                                                        {"Gunpaint picture: ", &gunpaint}};
  for (const auto& [message, bytes] : whole) {
    // Drops the final ": ", so "Koala picture: " gives the row name "Koala picture".
    const std::string format(message, std::string(message).size() - 2);
    // A disk image of another size is told by its name alone.
    const std::string name = bytes == &disk ? "f.d64" : "f";
    table.push_back({format + ", one byte short", Resized(*bytes, -1), name, message});
    table.push_back({format + ", one byte long", Resized(*bytes, 1), name, message});
    // Half is rounded down before it is taken away: a True Paint file of 19,434 bytes keeps 9,717.
    table.push_back({format + ", cut to half", Resized(*bytes, -std::ptrdiff_t(bytes->size() / 2)),
                     name, message});
  }
  // The load address alone is enough to take the file for a Koala picture, so the message must
  // name that format even when nothing follows.
  table.push_back({"Koala, two bytes", {0x00, 0x60}, "f", "Koala picture: "});
  // Byte 1 is the high byte of the load address, so $6000 becomes $7000. The bytes no longer tell
  // the format; the extension does, and the message can say what is wrong.
  table.push_back({".kla of another load address", Changed(koala, 1, 0x70), "f.kla",
                   "Koala picture: load address $7000"});
  table.push_back({".koa of one byte", {0x00}, "f.KOA", "Koala picture: "});
  table.push_back({".bml of another load address", Changed(fli, 1, 0x3C), "f.bml",
                   "FLI Graph picture: load address $3C00, where it has $3B00"});
  table.push_back({".gun of another load address", Changed(gunpaint, 1, 0x41), "f.GUN",
                   "Gunpaint picture: load address $4100, where it has $4000"});
  // Here the low byte is changed, giving $4001: both bytes of the address have to be compared.
  table.push_back({".ifl of another load address", Changed(gunpaint, 0, 0x01), "f.ifl",
                   "Gunpaint picture: load address $4001, where it has $4000"});
  // An empty file has no first byte to look at, so only its name can tell the format.
  table.push_back({".drl of nothing", {}, "f.drl", "Drazlace picture: "});
  table.push_back({"Drazlace shift flag neither 0 nor 1",
                   Changed(drazlace, kDrazlaceShiftOffset, 2), "f",
                   "Drazlace picture: shift flag $02 at $7F42"});

  // The packed stream: its escape byte is at 15, the runs follow.
  const std::uint8_t e = packed[15];
  // Everything up to and including the escape byte, so a stream appended to it starts where the
  // reader expects the first run.
  Bytes header(packed.begin(), packed.begin() + 16);
  // Puts a stream of its own behind the intact header. A run is the escape byte, a count and a
  // value: {e, 200, 0} stands for 200 zeros.
  const auto stream = [&](std::initializer_list<std::uint8_t> runs) {
    return Appended(header, runs);
  };
  Bytes overflow = header;
  for (int i = 0; i < 72; ++i) overflow.insert(overflow.end(), {e, 255, 0x11});  // 18,360 bytes
  table.push_back({"packed, runs overflow", overflow, "f", "packed Drazlace picture: the run at"});
  // Replaces the last run by one with the same value and a count one higher, so the picture
  // overflows by a single byte. The count must be below 255 here, or adding one would wrap to 0
  // and give a run of zero instead.
  table.push_back({"packed, runs one byte over",
                   Appended(Resized(packed, -3),
                            {e, std::uint8_t(packed[packed.size() - 2] + 1), packed.back()}),
                   "f", "packed Drazlace picture: the run at"});
  // Takes the value byte from the last run, so the run is begun but cannot be completed.
  table.push_back(
      {"packed, one byte short", Resized(packed, -1), "f", "packed Drazlace picture: the run at"});
  table.push_back({"packed, one byte long", Appended(packed, {0x00}), "f",
                   "packed Drazlace picture: 1 byte after"});
  table.push_back({"packed, ends early", stream({e, 200, 0}), "f",
                   "packed Drazlace picture: ends after 200 of"});
  table.push_back({"packed, no stream", stream({}), "f", "packed Drazlace picture: ends after 0"});
  table.push_back(
      {"packed, a run of zero", stream({e, 0, 5}), "f", "packed Drazlace picture: a run of zero"});
  table.push_back({"packed, header only", Bytes(packed.begin(), packed.begin() + 15), "f",
                   "packed Drazlace picture: ends before its escape byte"});

  // Offset 40 lies in the routine that copies frame B. Only the two colour bytes at 69 and 95 may
  // differ between grey programs; any other change makes it a program we do not know.
  table.push_back({"grey program, a code byte changed", Changed(grey, 40, 0xEA), "f",
                   "C64 program: not one of our picture programs"});
  table.push_back({"colour program, a code byte changed", Changed(program, 100, 0xEA), "f",
                   "C64 program: not one of our picture programs"});
  // The first 12 bytes are the load address and the BASIC line: enough to recognise the start, too
  // little to tell grey from colour, so the message names neither.
  table.push_back({"program, BASIC line only", Bytes(grey.begin(), grey.begin() + 12), "f",
                   "picture program: cut short after 12 bytes"});
  table.push_back({".prg of another load address", Changed(grey, 1, 0xC0), "f.prg",
                   "C64 program: load address $C001"});
  // Both formats use .mci and are told apart by size. With a size that fits neither, the message
  // has to name both.
  table.push_back({".mci of another size", Resized(BytesOf(*mci), 1), "f.mci",
                   "raw MCI image or True Paint picture: "});

  // The disk: the directory at 18/1, "ONE" first at 17/0, "TWO" after it.
  const std::size_t directory = SectorOffset(18, 1);
  // Each sector begins with the track and sector of the next one. The program's own bytes start
  // after them, so one + 2 + 20 is byte 20 of ONE.
  const std::size_t one = SectorOffset(17, 0);
  table.push_back({".d64 of another size", Resized(disk, 256), "f.d64", "disk image: "});
  table.push_back({"directory leads off the disk",
                   Changed(Changed(disk, directory, 40), directory + 1, 0), "f",
                   "disk image: the directory leads to 40/0"});
  // The sector links to itself. The reader has to notice the repeat, or it would follow the
  // directory for ever.
  table.push_back({"directory comes back to itself",
                   Changed(Changed(disk, directory, 18), directory + 1, 1), "f",
                   "disk image: the directory comes back to 18/1"});
  // Track 18 has sectors 0 to 18, so 19 is the first that does not exist. Unchecked, it would be
  // read from the next track.
  table.push_back({"directory leads to a sector past its track",
                   Changed(Changed(disk, directory, 18), directory + 1, 19), "f",
                   "disk image: the directory leads to 18/19"});
  // Byte 3 of the directory sector is the start track of its first entry, after the link (0-1) and
  // the file type (2). Track 36 is the first past the 35 of the disk.
  table.push_back({"entry starts off the disk", Changed(disk, directory + 3, 36), "f",
                   "disk image: file \"ONE\" leads to 36/0"});
  table.push_back({"chain leads off the disk", Changed(disk, one, 0xFF), "f",
                   "disk image: file \"ONE\" leads to 255/"});
  table.push_back({"chain comes back", Changed(Changed(disk, one, 17), one + 1, 0), "f",
                   "disk image: file \"ONE\" comes back to 17/0"});
  // Track 0 marks the last block, and the second byte is then the position of its last used byte.
  // With 255, bytes 2 to 255 count: the 254 of the message.
  table.push_back({"chain ends early", Changed(Changed(disk, one, 0), one + 1, 255), "f",
                   "disk image, program \"ONE\": colour picture program: 254 bytes"});
  // Position 0 lies within the two link bytes, so it cannot be the last used byte of a file.
  table.push_back({"last block without a byte count", Changed(Changed(disk, one, 0), one + 1, 0),
                   "f", "disk image: file \"ONE\" ends in 17/0 with no byte count"});
  // Clears the entries but keeps the directory's link, so the directory is sound and just has
  // nothing in it.
  Bytes empty = disk;
  std::fill_n(empty.begin() + static_cast<std::ptrdiff_t>(directory) + 2, 254, 0);
  table.push_back({"no programs", empty, "f", "disk image: none of its 0 programs"});
  // ONE's code changed, TWO a sequential file.
  table.push_back({"no picture program",
                   Changed(Changed(disk, one + 2 + 20, 0xEA), directory + 32 + 2, 0x81), "f",
                   "disk image: none of its 1 programs is a picture program"});
  return table;
}

TEST(ReadC64Picture, DamagedFilesAreRefusedWithOneLineNamingTheFormat) {
  for (const Damaged& d : DamagedFiles()) {
    SCOPED_TRACE(d.name);
    // Damaged files must still be recognised. Otherwise a caller that asks first would never get
    // to the message saying what is wrong.
    EXPECT_TRUE(IsC64File(d.bytes, d.fileName));
    try {
      ReadC64Picture(d.bytes, d.fileName);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test through gtest.
      ADD_FAILURE() << "read without complaint";
    } catch (const ReadError& error) {
      const std::string message = error.what();
      // rfind with position 0 can match only at the start, so this tests for a prefix without
      // searching the rest of the message.
      EXPECT_EQ(message.rfind(d.message, 0), 0u) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

TEST(ReadC64Picture, ProgramNameOnlyForADisk) {
  const auto colour = testkit::NoisyColourPicture(3, 2);
  const Bytes disk = Disk({"a", "b"}, {BuildColourProgram(*colour), BuildColourProgram(*colour)});
  // A name given for a file that is not a disk is refused, not ignored, even though the picture
  // itself could be read.
  EXPECT_THROW(ReadC64Picture(KoalaBytes(*colour), "k.kla", "A"), ReadError);
  try {
    ReadC64Picture(disk, "d.d64", "C");
    ADD_FAILURE();
  } catch (const ReadError& error) {
    // The whole text is compared, which EXPECT_THROW cannot do: it must repeat the name asked for
    // and list those the disk holds, in directory order.
    EXPECT_STREQ(error.what(), "disk image: no program named \"C\" (it holds A, B)");
  }
}

}  // namespace
}  // namespace quellmoor::c64
