/*
 * Checks that a Conversion gives the right bytes whatever it was asked before. Each test sets a
 * picture and settings, asks for files or views and compares them whole with a reference. That
 * reference is ClassicSaves, which calls the imaging and c64 functions by hand, or a newly made
 * Conversion, or the framing and colour functions called directly. The last test takes one object
 * through its refusals and back.
 */
#include "conversion/Conversion.h"

#include "bitmap/tests/PhotoLike.h"
#include "c64/ProgramFile.h"
#include "c64/Viewer.h"
#include "imaging/Framing.h"
#include "imaging/InterlaceDither.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quellmoor::conversion {
namespace {

using Bytes = std::vector<std::uint8_t>;
using bitmap::Bitmap;

// Copies, because spans have no equality operator and because ClassicSaves returns the bytes of
// images that end with the function.
Bytes AsBytes(std::span<const std::uint8_t> span) { return Bytes(span.begin(), span.end()); }

using quellmoor::testing::PhotoLike;

// What the classic window writes: the picture cut or extended to 320 x 200 (white), the core's
// conversion, the MCI image and the program in the scheme.
struct Classic {
  Bytes mci;
  Bytes prg;
  // The even field alone; the tests compare it with Fields().even.
  Bitmap preview;
};
// Takes the picture by value, as Fit changes it in place and the caller goes on using its own.
Classic ClassicSaves(Bitmap picture, imaging::DitherMethod dither, std::size_t scheme) {
  bitmap::Fit(picture, 320, 200);
  auto plane = std::make_unique<imaging::GreyPlane>();
  imaging::PreviewFields fields;
  // The scheme's level colours set the light to dither by, so the scheme takes part in the
  // dithering as well as in the program's colours.
  imaging::Convert(picture, dither, *plane, fields,
                   imaging::DitherLight(c64::SchemeLevelColours(c64::kColourSchemes[scheme])));
  auto mci = std::make_unique<c64::MciImage>();
  c64::EncodeMci(*plane, *mci);
  c64::ViewerBlock block = c64::kInitialViewerBlock;
  // Must come before BuildExecutable, which takes the viewer block with the scheme already in it.
  c64::ApplyColourScheme(block, c64::kColourSchemes[scheme]);
  auto executable = std::make_unique<c64::ExecutableImage>();
  c64::BuildExecutable(block, *mci, *executable);
  return {AsBytes(*mci), AsBytes(c64::ProgramFileBytes(*executable)), fields.even};
}

// Leaves every other setting at its default, which means a grey conversion with framing none.
Settings Grey(imaging::DitherMethod dither, std::size_t scheme) {
  Settings settings;
  settings.dither = dither;
  settings.scheme = scheme;
  return settings;
}

// One Conversion serves all the combinations, so each result must also be free of the dither and
// scheme set before it.
TEST(Conversion, GivesTheClassicBytesForEveryDitherAndScheme) {
  const Bitmap picture = PhotoLike(320, 200, 5);
  Conversion conversion;
  // Only the corner picture is given: framing none needs no whole picture.
  conversion.SetPicture(picture, {});
  for (const imaging::DitherInfo& dither : imaging::kDitherMethods)
    for (std::size_t scheme = 0; scheme < c64::kColourSchemes.size(); ++scheme) {
      SCOPED_TRACE(std::string(dither.name) + " " + std::string(c64::kColourSchemes[scheme].name));
      conversion.SetSettings(Grey(dither.method, scheme));
      const Classic classic = ClassicSaves(picture, dither.method, scheme);
      const Bytes prg = AsBytes(conversion.Bytes(Format::kPrg));
      // The size is the same for every dither and scheme; a wrong one ends the test here, before
      // whole files are compared.
      ASSERT_EQ(prg.size(), 16641u);
      EXPECT_EQ(prg, classic.prg);
      EXPECT_EQ(AsBytes(conversion.Bytes(Format::kMci)), classic.mci);
      EXPECT_EQ(conversion.Fields().even, classic.preview);
    }
}

// Framing none keeps the top-left 320 x 200 and extends a smaller picture with white.
TEST(Conversion, FitsSmallerAndLargerPicturesLikeTheWindow) {
  // Smaller both ways, larger both ways, full width but a single row, and no pixels at all.
  for (const auto& [width, height] : {std::pair{100, 50}, {640, 400}, {320, 1}, {0, 0}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Bitmap picture = PhotoLike(width, height, 6);
    Conversion conversion;
    // The settings come before the picture here, after it in the test above: both orders must
    // work.
    conversion.SetSettings(Grey(imaging::DitherMethod::kStucki, 0));
    conversion.SetPicture(picture, {});
    EXPECT_EQ(AsBytes(conversion.Bytes(Format::kPrg)),
              ClassicSaves(picture, imaging::DitherMethod::kStucki, 0).prg);
  }
}

// Whatever was converted before, and whatever part of it is reused, a conversion gives each
// picture and each change of settings the bytes a fresh one gives: a batch of pictures, and
// one picture with its settings changed one at a time, as the window's and the page's controls
// change them.
TEST(Conversion, ReuseGivesWhatAFreshConversionGives) {
  // Framing none reads the corner and the other framings the whole, so two sizes make a mix-up of
  // the two show in the bytes.
  const Bitmap corner = PhotoLike(320, 200, 3);
  const Bitmap whole = PhotoLike(500, 260, 3);
  // The changes add up, since each is made to the same Settings. At "pad", for example, the
  // framing is fit from the step before and the dither still interlace from much earlier. The
  // order therefore matters: gravity is changed while the picture fills the screen, the pad colour
  // while it is fitted, and layout and palette while the conversion is in colour.
  const std::vector<std::pair<const char*, std::function<void(Settings&)>>> steps = {
      {"floyd-steinberg", [](Settings&) {}},
      {"brightness", [](Settings& s) { s.adjustments.brightness = 20; }},
      {"grey rule", [](Settings& s) { s.adjustments.grey = imaging::GreyRule::kLuma; }},
      {"interlace", [](Settings& s) { s.dither = imaging::DitherMethod::kInterlace; }},
      {"scheme", [](Settings& s) { s.scheme = c64::kSkinTone; }},
      {"fill", [](Settings& s) { s.adjustments.framing = imaging::Framing::kFill; }},
      {"gravity", [](Settings& s) { s.adjustments.gravity = imaging::Gravity::kWest; }},
      {"aspect", [](Settings& s) { s.adjustments.aspect = imaging::PixelAspect::kSquare; }},
      {"fit", [](Settings& s) { s.adjustments.framing = imaging::Framing::kFit; }},
      {"pad", [](Settings& s) { s.adjustments.pad = bitmap::Rgb(10, 200, 30); }},
      {"colour", [](Settings& s) { s.colour = true; }},
      {"kernel", [](Settings& s) { s.dither = imaging::DitherMethod::kJarvis; }},
      {"contrast", [](Settings& s) { s.adjustments.contrast = -30; }},
      {"layout",
       [](Settings& s) { s.colourSettings.layout = imaging::ColourLayout::kSingleFrame; }},
      {"palette", [](Settings& s) { s.colourSettings.palette = imaging::PaletteId::kPepto; }},
      {"grey again", [](Settings& s) { s.colour = false; }},
      {"none", [](Settings& s) { s.adjustments.framing = imaging::Framing::kNone; }},
  };
  Conversion reused;
  reused.SetPicture(PhotoLike(320, 200, 9), {});  // another picture first
  reused.SetSettings(Grey(imaging::DitherMethod::kJarvis, c64::kColdBlue));
  // The bytes are dropped; the call is there to leave a finished conversion of another picture
  // behind, which the steps below must not show.
  reused.Bytes(Format::kPrg);
  reused.SetPicture(corner, whole);
  Settings settings;
  for (const auto& [name, change] : steps) {
    SCOPED_TRACE(name);
    change(settings);
    reused.SetSettings(settings);
    // Made anew in each step, so that it has nothing earlier to reuse.
    Conversion fresh;
    fresh.SetPicture(corner, whole);
    fresh.SetSettings(settings);
    // Framing and blend are compared before the files, so a failure tells at which stage the two
    // part.
    EXPECT_EQ(reused.Framed(), fresh.Framed());
    EXPECT_EQ(reused.ColourView(imaging::PaletteId::kColodore),
              fresh.ColourView(imaging::PaletteId::kColodore));
    for (const FormatInfo& info : kFormats) {
      // A format without a writer for the current mode, grey or colour, is passed over here;
      // asking for it would throw.
      if (!(settings.colour ? info.colour != nullptr : info.grey != nullptr)) continue;
      SCOPED_TRACE(info.name);
      // Packs wherever the format can, so the packed form is the one compared for those formats.
      const FileOptions options{.pack = info.packs, .stem = "photo"};
      EXPECT_EQ(AsBytes(reused.Bytes(info.format, options)),
                AsBytes(fresh.Bytes(info.format, options)));
    }
    // The two grey fields are asked for in the grey steps only.
    if (!settings.colour) {
      EXPECT_EQ(reused.Fields().even, fresh.Fields().even);
      EXPECT_EQ(reused.Fields().odd, fresh.Fields().odd);
    }
  }
}

// Each file of the colour conversion is converted in its format's layout, whatever layout the
// preview is made in.
TEST(Conversion, ConvertsEachColourFileInItsOwnLayout) {
  const Bitmap picture = PhotoLike(320, 200, 4);
  for (const FormatInfo& info : kFormats) {
    if (info.colour == nullptr) continue;
    SCOPED_TRACE(info.name);
    Settings settings;
    settings.colour = true;
    settings.colourSettings.layout = imaging::ColourLayout::kSingleFrame;
    Conversion previewed;
    previewed.SetPicture(picture, {});
    previewed.SetSettings(settings);
    // Makes the single-frame conversion first, so that Bytes has a result in another layout at
    // hand which it must not write into the file.
    previewed.Colour();
    // Only the second conversion gets the format's own layout. For a format that is itself single
    // frame both conversions have the same settings.
    settings.colourSettings.layout = info.layout;
    Conversion own;
    own.SetPicture(picture, {});
    own.SetSettings(settings);
    EXPECT_EQ(AsBytes(previewed.Bytes(info.format, {.stem = "a"})),
              AsBytes(own.Bytes(info.format, {.stem = "a"})));
  }
}

// The FLI layouts show screen columns 24..319 only: their picture is framed onto those, the
// other layouts' onto the whole screen, from the same settings.
TEST(Conversion, FramesTheFliLayoutsOntoTheColumnsTheyShow) {
  const Bitmap whole = PhotoLike(500, 260, 3);
  for (const imaging::ColourLayout layout :
       {imaging::ColourLayout::kFli, imaging::ColourLayout::kIfli,
        imaging::ColourLayout::kScreenPerFrame}) {
    SCOPED_TRACE(static_cast<int>(layout));
    Settings settings;
    settings.colour = true;
    settings.adjustments.framing = imaging::Framing::kStretch;
    settings.colourSettings.layout = layout;
    Conversion conversion;
    // The corner is left empty, so the stretched picture can come from the whole only.
    conversion.SetPicture({}, whole);
    conversion.SetSettings(settings);
    // kScreenPerFrame is the counter-example here: it is no FLI layout, so its picture is framed
    // without leaving out any columns.
    const Bitmap framed = imaging::IsFli(layout) ? imaging::FrameFrom(whole, settings.adjustments,
                                                                      imaging::kFliBugColumns)
                                                 : imaging::Frame(whole, settings.adjustments);
    EXPECT_EQ(conversion.Prepared(), framed);
    imaging::ColourSettings colour = settings.colourSettings;
    // ConvertColour reads the dither from the colour settings, while a Conversion is given it in
    // the general ones, so it is copied across by hand for the expected picture.
    colour.dither = settings.dither;
    auto expected = std::make_unique<imaging::ColourPicture>();
    imaging::ConvertColour(framed, colour, *expected);
    EXPECT_TRUE(conversion.Colour() == *expected);
  }
}

// One object goes through all the states in turn, so each step also shows that the refusal before
// it left the conversion usable.
TEST(Conversion, RefusesWhatItCannotDo) {
  Conversion conversion;
  EXPECT_THROW(conversion.Framed(), std::logic_error);  // no picture
  conversion.SetPicture(PhotoLike(320, 200, 1), {}, "the whole could not be read");
  EXPECT_NO_THROW(conversion.Bytes(Format::kPrg));
  Settings settings;
  settings.adjustments.framing = imaging::Framing::kFit;
  conversion.SetSettings(settings);
  // Caught by hand rather than with EXPECT_THROW so that the message can be compared; ADD_FAILURE
  // is reached only if nothing was thrown. The message is the one handed to SetPicture with the
  // corner.
  try {
    conversion.Bytes(Format::kPrg);
    ADD_FAILURE() << "framed without the whole picture";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the whole could not be read");
  }
  // Framing none again, so that what is refused next is the format and not the lacking whole
  // picture.
  conversion.SetSettings({});
  try {
    conversion.Bytes(Format::kKoala);
    ADD_FAILURE() << "a grey Koala picture";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "the koala format holds a colour picture only");
  }
  settings = {};
  settings.colour = true;
  conversion.SetSettings(settings);
  try {
    conversion.Bytes(Format::kMci);
    ADD_FAILURE() << "a colour MCI image";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "the mci format holds no colour picture");
  }
  // Afterwards the object refuses as a new one does, though the settings are still those of a
  // colour conversion, which can be written as a program.
  conversion.Clear();
  EXPECT_THROW(conversion.Bytes(Format::kPrg), std::logic_error);
}

}  // namespace
}  // namespace quellmoor::conversion
