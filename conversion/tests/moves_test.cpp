// C64 pictures read from files, through the conversion: written again as their own format they
// are the same bytes; moved exactly they keep their frames and colours; moved otherwise they are
// the conversion of what the screen shows; the screen format is the screen itself.

#include "conversion/Moves.h"

#include "bitmap/tests/PhotoLike.h"
#include "c64/C64Picture.h"
#include "c64/Drazlace.h"
#include "imaging/ColourPicture.h"
#include "picture/PictureReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "conversion/Conversion.h"
#include "conversion/Input.h"
#include "conversion/PngFile.h"

namespace quellmoor::conversion {
namespace {

using Bytes = std::vector<std::uint8_t>;
using bitmap::Bitmap;

using quellmoor::testing::PhotoLike;

// The files a conversion of the picture makes: a file of every C64 format, grey in `scheme` and
// colour, with the name it is read by.
struct Source {
  // Handed to the reader with the bytes, so its extension has to suit the format.
  std::string name;
  Bytes bytes;
};
// Tests pick entries by position: 0 is the grey program, 3 the plain Drazlace file, 6 the Koala
// picture and the last one the unshifted Drazlace. A new file therefore goes in after these, but
// before the unshifted one.
std::vector<Source> Sources(const Bitmap& picture, std::size_t scheme) {
  Conversion conversion;
  conversion.SetPicture(picture, picture);
  Settings settings;
  settings.scheme = scheme;
  std::vector<Source> sources;
  // Changes the shared settings before each file, so the calls may mix grey and colour in any
  // order; everything but the colour switch and the scheme stays at its default.
  const auto add = [&](std::string name, Format format, bool colour, bool pack = false) {
    settings.colour = colour;
    conversion.SetSettings(settings);
    FileOptions options;
    options.pack = pack;
    options.stem = "pic";
    sources.push_back({std::move(name), FileBytes(conversion, format, options)});
  };
  add("grey.prg", Format::kPrg, false);
  add("grey.mci", Format::kMci, false);
  add("colour.prg", Format::kPrg, true);
  add("colour.drl", Format::kDrazlace, true);
  add("packed.drl", Format::kDrazlace, true, true);
  add("colour.tp.mci", Format::kTruePaint, true);
  add("colour.kla", Format::kKoala, true);
  add("colour.bml", Format::kFli, true);
  add("colour.gun", Format::kIfli, true);
  add("fli.prg", Format::kFliPrg, true);
  add("ifli.prg", Format::kIfliPrg, true);
  add("colour.d64", Format::kD64, true);
  add("grey.d64", Format::kD64, false);
  // A Drazlace picture whose frame B is shown unshifted (shift flag 0).
  Bytes unshifted = sources[3].bytes;
  // Patched in a copy of the plain file, where the flag is a byte at a fixed offset; the two files
  // differ in nothing else.
  unshifted[c64::kDrazlaceShiftOffset] = 0;
  sources.push_back({"unshifted.drl", std::move(unshifted)});
  return sources;
}

// The caller owns the result, which the tests mostly hand on to SetC64Picture.
std::unique_ptr<c64::C64PictureFile> Read(const Source& source) {
  return c64::ReadC64Picture(source.bytes, source.name);
}

// Compares the background, colour RAM and both frames, but neither the layout nor the shift flag,
// so a one-frame picture read back from a two-frame format still counts as the same.
bool SameFrames(const imaging::ColourPicture& a, const imaging::ColourPicture& b) {
  return a.background == b.background && a.colourRam == b.colourRam && a.a == b.a && a.b == b.b;
}

// The format the file is, as the table names it.
Format FormatOf(c64::C64Format format) {
  // Several contents share a format: packed and plain Drazlace, grey and colour programs. What
  // tells them apart has to come from elsewhere, such as the pack option in the test below.
  switch (format) {
    case c64::C64Format::kKoala:
      return Format::kKoala;
    case c64::C64Format::kDrazlace:
    case c64::C64Format::kPackedDrazlace:
      return Format::kDrazlace;
    case c64::C64Format::kTruePaint:
      return Format::kTruePaint;
    case c64::C64Format::kGreyProgram:
    case c64::C64Format::kColourProgram:
      return Format::kPrg;
    case c64::C64Format::kDiskImage:
      return Format::kD64;
    case c64::C64Format::kMci:
      return Format::kMci;
    case c64::C64Format::kFliGraph:
      return Format::kFli;
    case c64::C64Format::kGunpaint:
      return Format::kIfli;
    case c64::C64Format::kFliProgram:
      return Format::kFliPrg;
    case c64::C64Format::kIfliProgram:
      return Format::kIfliPrg;
  }
  // No enumerator listed above gets here; the return covers a value outside them.
  return Format::kPrg;
}

TEST(Moves, EveryFileWrittenAgainAsItsOwnFormatIsTheSameBytes) {
  // Two schemes, as the grey files carry the scheme's colours or, like the raw MCI image, have to
  // do without.
  for (const std::size_t scheme : {c64::kGreyscale, std::size_t{2}})
    for (const Source& source : Sources(PhotoLike(320, 200, 7), scheme)) {
      SCOPED_TRACE(source.name + " scheme " + std::to_string(scheme));
      auto file = Read(source);
      // Noted before the file is moved into the conversion, after which `file` is empty.
      const c64::C64Format format = file->format;
      Conversion conversion;
      conversion.SetC64Picture(std::move(file));
      FileOptions options;
      // Packing is not part of the Format, so a packed file gives its own bytes again only if it
      // is asked for.
      options.pack = format == c64::C64Format::kPackedDrazlace;
      // The same stem as in Sources, so that nothing written from the name can differ.
      options.stem = "pic";
      EXPECT_EQ(FileBytes(conversion, FormatOf(format), options), source.bytes);
    }
}

TEST(Moves, ExactMovesKeepTheFramesAndColoursOtherMovesConvertTheScreen) {
  // The scheme must not be Greyscale: a grey program moved to a raw MCI image is expected to come
  // back in other colours, which the check on the grey bytes below relies on.
  for (const Source& source : Sources(PhotoLike(320, 200, 11), 1)) {
    for (const FormatInfo& target : kFormats) {
      SCOPED_TRACE(source.name + " to " + std::string(target.name));
      auto file = Read(source);
      // A copy to compare with, since the conversion takes the file itself.
      const c64::C64PictureFile original = *file;
      const Move move = MoveOf(original, target.format);
      Conversion conversion;
      conversion.SetC64Picture(std::move(file));
      Settings settings;
      // Colour where the move would convert in colour or where the target has no grey form. The
      // fresh conversion below gets the same settings, so both sides choose alike.
      settings.colour = ReconvertsInColour(original, target.format, false, false) ||
                        !HoldsGrey(target);
      settings.colourSettings.layout = target.layout;
      conversion.SetSettings(settings);
      FileOptions options;
      options.stem = "pic";
      const Bytes written = FileBytes(conversion, target.format, options);
      // The move decides what to expect: the screen's pixels, the same frames read back, or the
      // bytes of an ordinary conversion.
      if (move == Move::kScreen) {
        Bitmap screen(imaging::kPictureWidth, imaging::kPictureHeight);
        imaging::RenderColourPicture(original.picture,
                                     imaging::PaletteColours(imaging::PaletteId::kColodore),
                                     screen);
        // Opened for reading only, so the const_cast lets nothing write to the bytes. The stream
        // reads from `written` itself, which has to outlive it.
        std::FILE* png = fmemopen(const_cast<std::uint8_t*>(written.data()), written.size(), "rb");
        ASSERT_NE(png, nullptr);
        // The corner is enough: the screen picture is 320 x 200, just the part that is kept
        // without framing.
        const picture::Picture decoded = picture::DecodePng(png, {.corner = true, .whole = false, .limits = {}});
        std::fclose(png);
        EXPECT_EQ(decoded.corner, screen);
      } else if (KeepsFrames(move)) {
        // The target's first extension goes on the name, as the reader is given the name as well
        // as the bytes.
        const Source again{"again" + std::string(target.extensions[0]), written};
        const auto read = Read(again);
        // Where both files hold an MCI image, the images are compared, because the rendered
        // pictures also carry the colours and those may change in a move that keeps the frames
        // only.
        if (original.mci && read->mci)
          EXPECT_EQ(*read->mci, *original.mci);
        else
          EXPECT_TRUE(SameFrames(read->picture, original.picture));
        // Frames alone: the colours read back are not the grey picture's (the raw MCI image is
        // shown in Greyscale); exact: they are.
        if (original.grey && read->grey) {
          // Checks both ways: an exact move must keep both colour bytes, and a move of the frames
          // alone must change at least one.
          EXPECT_EQ(move == Move::kExact,
                    read->grey->screenByte == original.grey->screenByte &&
                        read->grey->colourRamByte == original.grey->colourRamByte);
        }
      } else {
        // What the screen shows, converted as a picture with the same settings.
        Bitmap screen(imaging::kPictureWidth, imaging::kPictureHeight);
        imaging::RenderColourPicture(original.picture,
                                     imaging::PaletteColours(imaging::PaletteId::kColodore),
                                     screen);
        Conversion fresh;
        // Given as corner and as whole, so the picture is there whichever of them the framing
        // reads.
        fresh.SetPicture(screen, screen);
        fresh.SetSettings(settings);
        EXPECT_EQ(written, FileBytes(fresh, target.format, options));
      }
    }
  }
}

TEST(Moves, TheTableFollowsTheLayouts) {
  // One frame goes anywhere a colour picture goes; a screen per frame only into its own kind.
  EXPECT_EQ(MoveOf(c64::C64Format::kKoala, Format::kTruePaint), Move::kExact);
  EXPECT_EQ(MoveOf(c64::C64Format::kKoala, Format::kDrazlace), Move::kExact);
  EXPECT_EQ(MoveOf(c64::C64Format::kKoala, Format::kD64), Move::kExact);
  // Colour cannot go into the raw MCI image, so even a single frame is converted.
  EXPECT_EQ(MoveOf(c64::C64Format::kKoala, Format::kMci), Move::kConverted);
  EXPECT_EQ(MoveOf(c64::C64Format::kDrazlace, Format::kTruePaint), Move::kExact);
  // Two frames do not fit into Koala's one.
  EXPECT_EQ(MoveOf(c64::C64Format::kDrazlace, Format::kKoala), Move::kConverted);
  // Not the reverse of the Drazlace move above: True Paint may hold a different screen for each
  // frame, and Drazlace has one for both.
  EXPECT_EQ(MoveOf(c64::C64Format::kTruePaint, Format::kDrazlace), Move::kConverted);
  EXPECT_EQ(MoveOf(c64::C64Format::kColourProgram, Format::kTruePaint), Move::kExact);
  // The raw MCI image has no room for a scheme: a grey program keeps its frames only.
  EXPECT_EQ(MoveOf(c64::C64Format::kGreyProgram, Format::kMci), Move::kFramesExact);
  // Exact in this direction, as the program has room for the colours the raw image is shown in.
  EXPECT_EQ(MoveOf(c64::C64Format::kMci, Format::kPrg), Move::kExact);
  EXPECT_EQ(MoveOf(c64::C64Format::kMci, Format::kKoala), Move::kConverted);
  // Whatever the file holds, the screen format is a picture of the screen, never a move of the
  // frames.
  for (const c64::C64Format content : kContents)
    EXPECT_EQ(MoveOf(content, Format::kPng), Move::kScreen);
}

TEST(Moves, AGreyFileOfNoSchemeGoesExactlyIntoTheColourFormatsOfOneScreen) {
  auto file = Read(Sources(PhotoLike(320, 200, 3), 0)[0]);  // the grey program
  // Gives the grey picture colours that belong to no scheme, which the ASSERT below confirms
  // before anything rests on it.
  file->grey->screenByte = 0x12;
  // The colour picture is derived from the MCI image and the two colour bytes, so it has to be
  // made again after a change to either; otherwise it would still show the old screen colour.
  c64::GreyPicture(*file->mci, *file->grey, file->picture);
  const c64::C64PictureFile odd = *file;
  ASSERT_FALSE(odd.grey->Scheme());
  EXPECT_EQ(MoveOf(odd, Format::kMci), Move::kFramesExact);
  EXPECT_EQ(MoveOf(odd, Format::kTruePaint), Move::kExact);
  EXPECT_EQ(MoveOf(odd, Format::kDrazlace), Move::kExact);
  // The colours would fit, but the two frames do not.
  EXPECT_EQ(MoveOf(odd, Format::kKoala), Move::kConverted);
  Conversion conversion;
  // Hands over a copy, so that `odd` stays for the comparisons below.
  conversion.SetC64Picture(std::make_unique<c64::C64PictureFile>(odd));
  const Bytes truePaint = FileBytes(conversion, Format::kTruePaint);
  const auto read = c64::ReadC64Picture(truePaint, "odd.tp.mci");
  EXPECT_TRUE(SameFrames(read->picture, odd.picture));
  // The raw image is written unchanged; only the colours are left behind.
  EXPECT_EQ(FileBytes(conversion, Format::kMci), Bytes(odd.mci->begin(), odd.mci->end()));
}

TEST(Moves, AnUnshiftedFrameBIsShownSoAndKeptOnlyByDrazlace) {
  const std::vector<Source> sources = Sources(PhotoLike(320, 200, 13), 0);
  const auto shifted = Read(sources[3]);
  const auto unshifted = Read(sources.back());
  ASSERT_TRUE(shifted->picture.shiftB);
  ASSERT_FALSE(unshifted->picture.shiftB);
  // The screen: frame B's pixel k in screen columns 2k and 2k + 1, as frame A's.
  const imaging::C64Palette& palette = imaging::PaletteColours(imaging::PaletteId::kColodore);
  Bitmap a(320, 200), b(320, 200);
  imaging::RenderScreenFrames(unshifted->picture, palette, a, b);
  // The first and last pixel, each in both of its columns: x / 2 gives 0, 0, 159, 159. A shift by
  // one column would show at these edges.
  for (const int x : {0, 1, 318, 319}) {
    const imaging::Rgb colour =
        palette[imaging::PixelColour(unshifted->picture, unshifted->picture.b, x / 2, 7)];
    EXPECT_EQ(b.At(x, 7), bitmap::Rgb(colour.r, colour.g, colour.b)) << x;
  }
  Bitmap blendShifted(320, 200), blendUnshifted(320, 200);
  imaging::RenderColourPicture(shifted->picture, palette, blendShifted);
  imaging::RenderColourPicture(unshifted->picture, palette, blendUnshifted);
  // The two files have the same frames, so a blend that ignored the shift flag would come out
  // equal.
  EXPECT_NE(blendShifted, blendUnshifted);
  // Only Drazlace says so: into it exactly, the same bytes; into the other formats again.
  for (const FormatInfo& target : kFormats)
    EXPECT_EQ(MoveOf(*unshifted, target.format), target.format == Format::kDrazlace ? Move::kExact
                                                 : target.screen                    ? Move::kScreen
                                                                 : Move::kConverted)
        << target.name;
  EXPECT_NE(ConvertedNote(*unshifted, Format::kTruePaint).find("cannot show frame B unshifted"),
            std::string::npos);
  Conversion conversion;
  // Copied, as `unshifted` is const and cannot be moved from.
  conversion.SetC64Picture(std::make_unique<c64::C64PictureFile>(*unshifted));
  EXPECT_EQ(FileBytes(conversion, Format::kDrazlace), sources.back().bytes);
}

TEST(Moves, APaletteChangeConvertsTheScreenAgain) {
  // A colour file written as a raw MCI image is always converted, so the palette it is rendered in
  // can reach the bytes.
  auto file = Read(Sources(PhotoLike(320, 200, 5), 0)[6]);  // the Koala
  Conversion conversion;
  conversion.SetC64Picture(std::move(file));
  Settings settings;
  conversion.SetSettings(settings);
  const Bytes colodore = FileBytes(conversion, Format::kMci);
  settings.colourSettings.palette = imaging::PaletteId::kPepto;
  // The same conversion goes on with only the palette changed, so the bytes made before must not
  // be given again.
  conversion.SetSettings(settings);
  const Bytes pepto = FileBytes(conversion, Format::kMci);
  Bitmap screen(imaging::kPictureWidth, imaging::kPictureHeight);
  // Rendered from the file the conversion still holds: new settings do not replace it.
  imaging::RenderColourPicture(conversion.C64()->picture,
                               imaging::PaletteColours(imaging::PaletteId::kPepto), screen);
  Conversion fresh;
  fresh.SetPicture(screen, screen);
  fresh.SetSettings(settings);
  EXPECT_EQ(pepto, FileBytes(fresh, Format::kMci));
  // Shows that the palette matters for this picture; were the two equal, the check above could
  // pass on bytes left from the first palette.
  EXPECT_NE(colodore, pepto);
}

}  // namespace
}  // namespace quellmoor::conversion

namespace quellmoor::conversion {
namespace {

// The first bytes decide where they are recognised, and the name only where they are not: "zz"
// counts as a C64 file when named x.prg, but not when named x.bmp.
TEST(Moves, APictureOfAnotherFormatIsReadAsThatWhateverItsName) {
  const struct {
    // The entry that begins with a zero byte needs its length given, since a string_view made from
    // a plain literal ends at the first zero.
    std::string_view head;
    std::string_view name;
    bool c64;
  } cases[] = {
      {"BM", "x.prg", false},        {"\x89PNG", "x.kla", false}, {"\xFF\xD8\xFF", "x.d64", false},
      {"GIF89a", "x.drl", false},    {"RIFF", "x.mci", false},    {std::string_view("\x00\x60", 2), "x.png", true},
      {"zz", "x.prg", true},  // the name claims it: the reader then says what is wrong
      {"zz", "x.bmp", false},
  };
  for (const auto& c : cases) {
    Bytes bytes(c.head.begin(), c.head.end());
    // Pads with zeros to 64 bytes, so the head stands at the start of something longer, as in a
    // file.
    bytes.resize(64);
    EXPECT_EQ(IsC64Input(bytes, c.name), c.c64) << c.name;
  }
}

}  // namespace
}  // namespace quellmoor::conversion
