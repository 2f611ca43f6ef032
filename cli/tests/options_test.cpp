/*
 * Puts tables of command lines through the option parser and checks either the Options that come
 * back or the exact text of the UsageError. The naming tests go two steps further: ChooseFormat
 * settles the format from the parsed options, and OutputPath then needs that format to build the
 * file's name. Tables of refused lines share ExpectRefused, while tables of good lines compare
 * fields in their own loops. A row builds its own Options, so nothing carries over from one
 * command line to the next. The help tests look for names and option words in the help text, some
 * of them taken from the same tables that list the dithers and schemes.
 */
#include "cli/Options.h"

#include "c64/Viewer.h"

#include <gtest/gtest.h>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quellmoor::cli {
namespace {

using imaging::DitherMethod;

// Lets a test write its arguments as a braced list, without the program's name in front. The
// arguments are views, so the text behind them must live until the parse is over; literals do, and
// so does a temporary string made in the same full expression.
Options Parse(const std::vector<std::string_view>& args) { return ParseOptions(args); }

// A command line that must be refused, and the whole text of its UsageError.
struct Refusal {
  std::vector<std::string_view> args;
  // Compared whole, so a change of one word or comma in the parser's text must be made here too.
  std::string message;
};

// Takes a table of any length, since an array of Refusal converts to the span. Only UsageError is
// caught: an exception of another type leaves the loop and fails the test, and the rows after it
// are not tried.
void ExpectRefused(std::span<const Refusal> cases) {
  for (const Refusal& c : cases) {
    // The arguments joined by spaces become the trace, which names the failing row; without it a
    // failure would show only this shared line. An empty argument shows as two spaces in a row,
    // and an empty command line as an empty trace.
    std::string line;
    for (std::string_view arg : c.args) line += std::string(arg) + " ";
    SCOPED_TRACE(line);
    try {
      Parse(c.args);
      // Reached only when Parse returned. The failure is not fatal, so the rows that follow are
      // still checked.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      // One side is a std::string, so the characters are compared and not two pointers.
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

// What a good command line must produce; fields left at their defaults are checked too.
struct Expected {
  // Rows name the fields they change with designated initializers, which C++ wants in the order of
  // declaration: .dither before .quiet before .inputs. A new field must therefore be placed where
  // the rows can name it in order, and its initializer must be the parser's own default or the
  // rows that leave it out will fail.
  DitherMethod dither = DitherMethod::kFloydSteinberg;
  std::size_t scheme = c64::kGreyscale;
  // Stays empty unless -f is given, even when the output's name implies a format: "-o out.prg"
  // sets output alone. The format is worked out later, by ChooseFormat.
  std::optional<OutputFormat> format{};
  std::optional<std::string> output{};
  std::optional<std::string> outputDir{};
  std::optional<std::string> preview{};
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> inputs{};
};

TEST(ParseOptions, AcceptsGoodCommandLines) {
  struct Case {
    std::vector<std::string_view> args;
    Expected expected;
  };
  // Short options may be run together, and one that takes a value uses up the rest of its word:
  // "-qdjarvis" is -q and then -d with "jarvis", and "-o-" is -o with "-". Options may follow an
  // INPUT. After "--" nothing is an option, so "-d" there is a file name. Help and version lift
  // the need for an INPUT, and help also lets two INPUTs stand beside one -o.
  const Case cases[] = {
      {{"a.bmp"}, {.inputs = {"a.bmp"}}},
      {{"-d", "none", "a.bmp"}, {.dither = DitherMethod::kNone, .inputs = {"a.bmp"}}},
      {{"--dither", "jarvis", "a.bmp"}, {.dither = DitherMethod::kJarvis, .inputs = {"a.bmp"}}},
      {{"--dither=stucki", "a.bmp"}, {.dither = DitherMethod::kStucki, .inputs = {"a.bmp"}}},
      {{"-dstucki", "a.bmp"}, {.dither = DitherMethod::kStucki, .inputs = {"a.bmp"}}},
      {{"-d", "floyd-steinberg", "a.bmp"}, {.inputs = {"a.bmp"}}},
      {{"-s", "skin-tone", "a.bmp"}, {.scheme = c64::kSkinTone, .inputs = {"a.bmp"}}},
      {{"--scheme=cold-blue", "a.bmp"}, {.scheme = c64::kColdBlue, .inputs = {"a.bmp"}}},
      {{"-s", "greyscale", "a.bmp"}, {.inputs = {"a.bmp"}}},
      {{"-f", "mci", "a.bmp"}, {.format = OutputFormat::kMci, .inputs = {"a.bmp"}}},
      {{"--format", "prg", "a.bmp"}, {.format = OutputFormat::kPrg, .inputs = {"a.bmp"}}},
      {{"-o", "out.prg", "a.bmp"}, {.output = "out.prg", .inputs = {"a.bmp"}}},
      {{"a.bmp", "--output", "-"}, {.output = "-", .inputs = {"a.bmp"}}},
      {{"-o-", "a.bmp"}, {.output = "-", .inputs = {"a.bmp"}}},
      {{"-O", "dir", "a.bmp", "b.png", "c.jpg"},
       {.outputDir = "dir", .inputs = {"a.bmp", "b.png", "c.jpg"}}},
      {{"--output-dir=dir", "a.bmp"}, {.outputDir = "dir", .inputs = {"a.bmp"}}},
      {{"--preview", "p.png", "a.bmp"}, {.preview = "p.png", .inputs = {"a.bmp"}}},
      {{"--preview=-", "a.bmp"}, {.preview = "-", .inputs = {"a.bmp"}}},
      {{"-o", "x.prg", "--preview", "-", "a.bmp"},
       {.output = "x.prg", .preview = "-", .inputs = {"a.bmp"}}},
      {{"-q", "a.bmp", "b.bmp"}, {.quiet = true, .inputs = {"a.bmp", "b.bmp"}}},
      {{"--quiet", "a.bmp"}, {.quiet = true, .inputs = {"a.bmp"}}},
      {{"-qd", "none", "a.bmp"},
       {.dither = DitherMethod::kNone, .quiet = true, .inputs = {"a.bmp"}}},
      {{"-qdjarvis", "a.bmp"},
       {.dither = DitherMethod::kJarvis, .quiet = true, .inputs = {"a.bmp"}}},
      {{"-d", "none", "-d", "jarvis", "a.bmp"},  // the last one counts
       {.dither = DitherMethod::kJarvis, .inputs = {"a.bmp"}}},
      {{"-h"}, {.help = true}},
      {{"--help", "a.bmp", "b.bmp", "-o", "x"},
       {.output = "x", .help = true, .inputs = {"a.bmp", "b.bmp"}}},
      {{"-V"}, {.version = true}},
      {{"--version"}, {.version = true}},
      {{"--", "-d"}, {.inputs = {"-d"}}},
      {{"-"}, {.inputs = {"-"}}},  // a lone "-" is a name
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view arg : c.args) line += std::string(arg) + " ";
    SCOPED_TRACE(line);
    Options options;
    // The variable is declared before the macro because the macro puts its statement in a block of
    // its own. A throw here ends the whole test, as there would be no options to compare; the
    // mismatches below let the loop go on.
    ASSERT_NO_THROW(options = Parse(c.args));
    const Expected& e = c.expected;
    EXPECT_EQ(options.dither, e.dither);
    EXPECT_EQ(options.scheme, e.scheme);
    EXPECT_EQ(options.format, e.format);
    EXPECT_EQ(options.output, e.output);
    EXPECT_EQ(options.outputDir, e.outputDir);
    EXPECT_EQ(options.preview, e.preview);
    EXPECT_EQ(options.quiet, e.quiet);
    EXPECT_EQ(options.help, e.help);
    EXPECT_EQ(options.version, e.version);
    EXPECT_EQ(options.inputs, e.inputs);
  }
}

TEST(ParseOptions, RefusesBadCommandLinesWithTheReason) {
  // The first row is an empty command line. In a run of short options the message names the letter
  // at fault, so "-qx" reports '-x'. Names are matched by case, hence 'Jarvis' is unknown. Help
  // does not excuse an unknown option, though it does excuse the count of INPUTs. Standard output
  // counts as one file, so "-o -" with three INPUTs is refused just as a named file is.
  const Refusal cases[] = {
      {{}, "no INPUT given"},
      {{"-q"}, "no INPUT given"},
      {{"-d", "ordered", "a.bmp"},
       "unknown dither 'ordered' (choose none, floyd-steinberg, jarvis, stucki or interlace)"},
      {{"--dither=Jarvis", "a.bmp"},
       "unknown dither 'Jarvis' (choose none, floyd-steinberg, jarvis, stucki or interlace)"},
      {{"-s", "sepia", "a.bmp"},
       "unknown scheme 'sepia' (choose greyscale, skin-tone, cold-blue or colour)"},
      {{"-f", "gif", "a.bmp"},
       "unknown format 'gif' (choose prg, mci, drazlace, truepaint, d64, koala, fli, ifli, fli-prg, ifli-prg or png)"},
      {{"a.bmp", "-d"}, "-d/--dither needs a METHOD"},
      {{"a.bmp", "--scheme"}, "-s/--scheme needs a SCHEME"},
      {{"a.bmp", "-o"}, "-o/--output needs a FILE"},
      {{"a.bmp", "-O"}, "-O/--output-dir needs a DIR"},
      {{"a.bmp", "--preview"}, "--preview needs a FILE"},
      {{"-o", "", "a.bmp"}, "-o/--output needs a non-empty FILE"},
      {{"--output-dir=", "a.bmp"}, "-O/--output-dir needs a non-empty DIR"},
      {{"-x", "a.bmp"}, "unknown option '-x'"},
      {{"-qx", "a.bmp"}, "unknown option '-x'"},
      {{"--colour", "a.bmp"}, "unknown option '--colour'"},
      {{"--help", "--bogus"}, "unknown option '--bogus'"},
      {{"--quiet=yes", "a.bmp"}, "--quiet takes no value"},
      {{"-o", "out.prg", "a.bmp", "b.bmp"},
       "-o/--output names one file but 2 INPUTs were given (use -O/--output-dir DIR)"},
      {{"-o", "-", "a.bmp", "b.bmp", "c.bmp"},
       "-o/--output names one file but 3 INPUTs were given (use -O/--output-dir DIR)"},
      {{"-o", "out.prg", "-O", "dir", "a.bmp"},
       "-o/--output and -O/--output-dir cannot be used together"},
      {{"--preview", "p.png", "-O", "dir", "a.bmp", "b.bmp"},
       "--preview takes a single INPUT, 2 were given"},
      {{"-o", "-", "--preview", "-", "a.bmp"},
       "-o - and --preview - cannot both write to standard output"},
  };
  ExpectRefused(cases);
}

TEST(ParseOptions, JobsTakeACountFrom1To256) {
  // The first entry spells out the pair type, and the bare braces after it take that type. Both
  // ends of the range, 1 and 256, are among the values.
  for (const auto& [value, jobs] : {std::pair{"1", 1}, {"2", 2}, {"16", 16}, {"256", 256}}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Parse({"-j", value, "a.bmp"}).jobs, std::size_t(jobs));
    // The joined string is a temporary that the parser sees through a view. It lives to the end of
    // this full expression, which covers both the parse and the reading of jobs; storing the
    // argument list in a variable first would leave the view dangling.
    EXPECT_EQ(Parse({"--jobs=" + std::string(value), "a.bmp"}).jobs, std::size_t(jobs));
  }
  EXPECT_EQ(Parse({"-qj3", "a.bmp"}).jobs, 3u);
  EXPECT_EQ(Parse({"a.bmp"}).jobs, 0u);  // one per processor
  // The values just outside the range come first, 0 and 257. The twenty nines exceed the largest
  // 64-bit number, about 1.8 times ten to the 19th, so the parser must notice the overflow and not
  // wrap to some count. "-1" is taken as the value of -j and not as an option, and neither a
  // trailing letter nor a leading space is let through.
  for (std::string_view value : {"0", "257", "99999999999999999999", "-1", "2x", " 2"}) {
    SCOPED_TRACE(std::string(value));
    try {
      Parse({"-j", value, "a.bmp"});
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(error.what(), "-j/--jobs takes 1 to 256, not '" + std::string(value) + "'");
    }
  }
}

TEST(ParseOptions, AcceptsTheNewFormatsPreviewsAndDiskOptions) {
  struct Case {
    std::vector<std::string_view> args;
    OutputFormat format;
    std::optional<std::string> colourPreview{};
    int previewScale = 1;
    // A row that writes {} in this place gets the enum's zero value and not this initializer.
    // Those rows give no --palette, so they match only while the default palette is the enumerator
    // with value zero.
    imaging::PaletteId palette = imaging::PaletteId::kColodore;
    bool pack = false;
    std::optional<std::string> diskName{}, diskId{};
  };
  using imaging::PaletteId;
  // The fields are filled by position, so a row that needs a late one must write out those before
  // it. Without -f the output's extension picks the format, whatever its case: "a.DRL" gives
  // drazlace and so allows --pack. The disk's name and id come back in capitals but are not
  // padded: "7" stays one character. "sixteen letters!" is exactly 16 characters, the longest name
  // taken. A d64 accepts several INPUTs with one -o, where the other formats refuse them.
  const Case cases[] = {
      {{"-f", "drazlace", "a.bmp"}, OutputFormat::kDrazlace},
      {{"-f", "drazlace", "--pack", "a.bmp"}, OutputFormat::kDrazlace, {}, 1, {}, true},
      {{"--pack", "-o", "a.DRL", "a.bmp"}, OutputFormat::kDrazlace, {}, 1, {}, true},
      {{"-f", "truepaint", "-O", "out", "a.bmp", "b.bmp"}, OutputFormat::kTruePaint},
      {{"-o", "pics.d64", "a.bmp", "b.bmp", "c.bmp"}, OutputFormat::kD64},
      {{"-f", "d64", "-o", "-", "a.bmp"}, OutputFormat::kD64},
      {{"-o", "d.d64", "--disk-name", "Holiday 2024", "--disk-id=7", "a.bmp"},
       OutputFormat::kD64,
       {},
       1,
       {},
       false,
       "HOLIDAY 2024",
       "7"},
      {{"-o", "d.d64", "--disk-name", "sixteen letters!", "--disk-id", "ab", "a.bmp"},
       OutputFormat::kD64,
       {},
       1,
       {},
       false,
       "SIXTEEN LETTERS!",
       "AB"},
      {{"--colour-preview", "c.png", "a.bmp"}, OutputFormat::kPrg, "c.png"},
      {{"--colour-preview=-", "--preview-scale", "4", "--palette", "pepto", "a.bmp"},
       OutputFormat::kPrg,
       "-",
       4,
       PaletteId::kPepto},
      {{"--palette=colodore", "--preview-scale=1", "a.bmp"}, OutputFormat::kPrg},
      {{"-o", "x.prg", "--preview", "p.png", "--colour-preview", "c.png", "a.bmp"},
       OutputFormat::kPrg,
       "c.png"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view arg : c.args) line += std::string(arg) + " ";
    SCOPED_TRACE(line);
    Options options;
    ASSERT_NO_THROW(options = Parse(c.args));
    EXPECT_EQ(ChooseFormat(options), c.format);
    EXPECT_EQ(options.colourPreview, c.colourPreview);
    EXPECT_EQ(options.previewScale, c.previewScale);
    EXPECT_EQ(options.palette, c.palette);
    EXPECT_EQ(options.pack, c.pack);
    EXPECT_EQ(options.diskName, c.diskName);
    EXPECT_EQ(options.diskId, c.diskId);
  }
}

TEST(ParseOptions, RefusesBadFormatPreviewAndDiskCombinations) {
  // One INPUT more than a disk of grey pictures holds. The arguments are built by a loop, and the
  // vector is copied into its row below.
  std::vector<std::string_view> elevenInputs = {"-o", "d.d64"};
  for (int i = 0; i < 11; ++i) elevenInputs.push_back("a.bmp");
  // These rules depend on the format in force, so the parser has to settle it before it accepts
  // the line. With no -f and no telling extension that is prg, which is why a bare --pack is
  // refused. An -f outranks the name: "-f prg -o x.d64" makes no disk, so --disk-id is refused
  // there. "seventeen letters" is 9 + 1 + 7 = 17 characters, one too many. A d64 needs -o even for
  // a single INPUT, and -O does not stand in for it.
  const Refusal cases[] = {
      {{"--palette", "vice", "a.bmp"}, "unknown palette 'vice' (choose colodore or pepto)"},
      {{"--preview-scale", "5", "a.bmp"}, "--preview-scale takes 1 to 4, not '5'"},
      {{"--preview-scale=0", "a.bmp"}, "--preview-scale takes 1 to 4, not '0'"},
      {{"--preview-scale", "2x", "a.bmp"}, "--preview-scale takes 1 to 4, not '2x'"},
      {{"a.bmp", "--colour-preview"}, "--colour-preview needs a FILE"},
      {{"--colour-preview", "c.png", "-O", "d", "a.bmp", "b.bmp"},
       "--colour-preview takes a single INPUT, 2 were given"},
      {{"-o", "-", "--colour-preview", "-", "a.bmp"},
       "-o - and --colour-preview - cannot both write to standard output"},
      {{"--preview", "-", "--colour-preview", "-", "a.bmp"},
       "--preview - and --colour-preview - cannot both write to standard output"},
      {{"--pack", "a.bmp"}, "--pack is for the drazlace format only"},
      {{"--pack", "-f", "truepaint", "a.bmp"}, "--pack is for the drazlace format only"},
      {{"--disk-name", "x", "a.bmp"}, "--disk-name and --disk-id are for the d64 format only"},
      {{"--disk-id", "x", "-f", "prg", "-o", "x.d64", "a.bmp"},
       "--disk-name and --disk-id are for the d64 format only"},
      {{"-o", "d.d64", "--disk-name", "seventeen letters", "a.bmp"},
       "--disk-name takes at most 16 characters, 'seventeen letters' has more"},
      {{"-o", "d.d64", "--disk-id", "abc", "a.bmp"},
       "--disk-id takes at most 2 characters, 'abc' has more"},
      {{"-f", "d64", "a.bmp"}, "a d64 disk is one file: name it with -o/--output"},
      {{"-f", "d64", "-O", "dir", "a.bmp"}, "a d64 disk is one file: name it with -o/--output"},
      {elevenInputs, "a disk holds 10 pictures, 11 INPUTs were given"},
      {{"-o", "x.drl", "a.bmp", "b.bmp"},
       "-o/--output names one file but 2 INPUTs were given (use -O/--output-dir DIR)"},
  };
  ExpectRefused(cases);
}

// --flicker sets how much the interlaced colour formats may flicker; it means nothing without
// the colour conversion, so there it is refused rather than ignored.
TEST(ParseOptions, FlickerLevelOfTheColourConversion) {
  using imaging::ColourFlicker;
  struct Case {
    std::vector<std::string_view> args;
    ColourFlicker flicker;
  };
  // Without --flicker the level is medium. The koala row has no -s, yet its --flicker is accepted,
  // because that format turns the colour conversion on by itself.
  const Case cases[] = {
      {{"-s", "colour", "a.bmp"}, ColourFlicker::kMedium},
      {{"-s", "colour", "--flicker", "low", "-f", "truepaint", "a.bmp"}, ColourFlicker::kLow},
      {{"-s", "colour", "--flicker=high", "-f", "drazlace", "a.bmp"}, ColourFlicker::kHigh},
      {{"--flicker", "medium", "-f", "koala", "a.bmp"}, ColourFlicker::kMedium},
      {{"--flicker", "low", "--flicker", "high", "-s", "colour", "a.bmp"}, ColourFlicker::kHigh},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view arg : c.args) line += std::string(arg) + " ";
    SCOPED_TRACE(line);
    Options options;
    ASSERT_NO_THROW(options = Parse(c.args));
    EXPECT_EQ(options.flicker, c.flicker);
  }
  // An interlaced format is not enough: truepaint with a grey scheme is refused as well. Turning
  // flicker off is not a level, so 'none' is unknown.
  const Refusal refusals[] = {
      {{"-s", "colour", "--flicker", "none", "a.bmp"},
       "unknown flicker level 'none' (choose low, medium or high)"},
      {{"--flicker", "low", "a.bmp"},
       "--flicker is for the colour conversion: use it with -s colour"},
      {{"-s", "greyscale", "--flicker", "high", "-f", "truepaint", "a.bmp"},
       "--flicker is for the colour conversion: use it with -s colour"},
  };
  ExpectRefused(refusals);
}

TEST(ParseOptions, ColourSchemeAndItsFormats) {
  struct Case {
    std::vector<std::string_view> args;
    bool colour;
    OutputFormat format;
    // Kept apart from the colour flag. "-s colour" sets the flag and leaves the scheme as it was,
    // so "-s skin-tone -s colour" ends with colour on and the scheme still skin-tone; a grey
    // scheme given later clears the flag again.
    std::size_t scheme = c64::kGreyscale;
  };
  const Case cases[] = {
      {{"-s", "colour", "-f", "drazlace", "a.bmp"}, true, OutputFormat::kDrazlace},
      {{"--scheme=color", "-f", "truepaint", "a.bmp"}, true, OutputFormat::kTruePaint},
      {{"-scolour", "-f", "drazlace", "--pack", "a.bmp"}, true, OutputFormat::kDrazlace},
      {{"-s", "colour", "-f", "koala", "a.bmp"}, true, OutputFormat::kKoala},
      {{"-s", "colour", "-o", "x.kla", "a.bmp"}, true, OutputFormat::kKoala},
      // Koala holds only the colour conversion: without -s it takes it.
      {{"-f", "koala", "a.bmp"}, true, OutputFormat::kKoala},
      {{"-o", "x.KOA", "a.bmp"}, true, OutputFormat::kKoala},
      {{"-O", "out", "-f", "koala", "a.bmp", "b.bmp"}, true, OutputFormat::kKoala},
      {{"-s", "colour", "-f", "koala", "--colour-preview", "c.png", "--palette", "pepto", "-d",
        "none", "-r", "fill", "a.bmp"},
       true,
       OutputFormat::kKoala},
      // The last -s counts.
      {{"-s", "skin-tone", "-s", "colour", "-f", "koala", "a.bmp"},
       true,
       OutputFormat::kKoala,
       c64::kSkinTone},
      {{"-s", "colour", "-s", "cold-blue", "a.bmp"}, false, OutputFormat::kPrg, c64::kColdBlue},
      {{"-s", "colour", "--help"}, true, OutputFormat::kPrg},
      {{"-s", "colour", "a.bmp"}, true, OutputFormat::kPrg},
      {{"-s", "colour", "-o", "x.d64", "a", "b", "c", "d", "e", "f", "g"},
       true,
       OutputFormat::kD64},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view arg : c.args) line += std::string(arg) + " ";
    SCOPED_TRACE(line);
    Options options;
    ASSERT_NO_THROW(options = Parse(c.args));
    EXPECT_EQ(options.colour, c.colour);
    EXPECT_EQ(ChooseFormat(options), c.format);
    EXPECT_EQ(options.scheme, c.scheme);
  }
  // A grey scheme stays as it was: no colour.
  EXPECT_FALSE(Parse({"-s", "skin-tone", "-f", "drazlace", "a.bmp"}).colour);
  EXPECT_FALSE(Parse({"a.bmp"}).colour);
}

TEST(ParseOptions, RefusesColourWhereItCannotGo) {
  // Starts with a space because the rows put "the mci" in front of it. The list of formats is part
  // of the parser's message, so a new format with colours changes this text.
  const std::string noRoom =
      " format has no room for colours: -s colour writes prg, drazlace, "
      "truepaint, d64, koala, fli, ifli, fli-prg or ifli-prg";
  // A colour program takes 93 of a disk's 664 blocks.
  std::vector<std::string_view> eightInputs = {"-s", "colour", "-o", "d.d64"};
  // Seven programs take 7 × 93 = 651 blocks and fit in 664; an eighth would bring the total to
  // 744.
  for (int i = 0; i < 8; ++i) eightInputs.push_back("a.bmp");
  // The parser must know whether -s was given and not just which scheme is set: "-f koala" alone
  // turns colour on, but "-f koala -s greyscale" is refused although greyscale is the default. The
  // colour that koala brings by itself counts in later rules too, so "-o x.kla" with --preview is
  // refused without any -s on the line.
  const Refusal cases[] = {
      {eightInputs, "a disk holds 7 colour pictures, 8 INPUTs were given"},
      {{"-f", "mci", "-s", "colour", "a.bmp"}, "the mci" + noRoom},
      {{"-s", "color", "-o", "x.mci", "a.bmp"}, "the mci" + noRoom},
      {{"-f", "koala", "-s", "greyscale", "a.bmp"},
       "the koala format holds the picture's own colours: use -s colour"},
      {{"-s", "cold-blue", "-o", "x.kla", "a.bmp"},
       "the koala format holds the picture's own colours: use -s colour"},
      {{"-s", "colour", "-s", "skin-tone", "-f", "koala", "a.bmp"},
       "the koala format holds the picture's own colours: use -s colour"},
      {{"-s", "colour", "-f", "koala", "--preview", "p.png", "a.bmp"},
       "--preview shows a grey conversion: with -s colour use --colour-preview"},
      {{"-o", "x.kla", "--preview", "p.png", "a.bmp"},
       "--preview shows a grey conversion: with -s colour use --colour-preview"},
      {{"-f", "koala", "--pack", "a.bmp"}, "--pack is for the drazlace format only"},
      {{"-s", "Colour", "a.bmp"},
       "unknown scheme 'Colour' (choose greyscale, skin-tone, cold-blue or colour)"},
  };
  ExpectRefused(cases);
}

TEST(OutputNaming, NewFormatsAndTheMciExtension) {
  struct Case {
    std::vector<std::string_view> args;
    std::string input;
    OutputFormat format;
    std::string path;
  };
  // Without -o, the INPUT loses its last extension and gains the format's own, which may have two
  // parts: "a.png" becomes "a.tp.mci". With -O the name goes into that directory. Given -o, the
  // path comes back unchanged, even when -f names a format with another extension.
  const Case cases[] = {
      {{"-f", "drazlace", "pics/a.bmp"}, "pics/a.bmp", OutputFormat::kDrazlace, "pics/a.drl"},
      {{"-o", "x.drl", "a.bmp"}, "a.bmp", OutputFormat::kDrazlace, "x.drl"},
      {{"-f", "truepaint", "-O", "out", "a.png"},
       "a.png",
       OutputFormat::kTruePaint,
       "out/a.tp.mci"},
      {{"-f", "truepaint", "a.png"}, "a.png", OutputFormat::kTruePaint, "a.tp.mci"},
      {{"-f", "truepaint", "-o", "x.mci", "a.png"}, "a.png", OutputFormat::kTruePaint, "x.mci"},
      // True Paint's own extension still means the raw image when no -f is given.
      {{"-o", "x.mci", "a.png"}, "a.png", OutputFormat::kMci, "x.mci"},
      {{"-o", "x.tp.mci", "a.png"}, "a.png", OutputFormat::kMci, "x.tp.mci"},
      {{"-o", "Disk.D64", "a.png"}, "a.png", OutputFormat::kD64, "Disk.D64"},
      {{"-f", "koala", "pics/a.bmp"}, "pics/a.bmp", OutputFormat::kKoala, "pics/a.kla"},
      {{"-s", "colour", "-f", "koala", "-O", "out", "a.png"},
       "a.png",
       OutputFormat::kKoala,
       "out/a.kla"},
      {{"-o", "x.koa", "a.png"}, "a.png", OutputFormat::kKoala, "x.koa"},
      // The screen picture never takes the name of the PNG it was made from; -o is as given.
      {{"-f", "png", "coffee.png"}, "coffee.png", OutputFormat::kPng, "coffee.c64.png"},
      {{"-f", "png", "-O", "out", "a.jpg"}, "a.jpg", OutputFormat::kPng, "out/a.c64.png"},
      {{"-o", "x.png", "a.kla"}, "a.kla", OutputFormat::kPng, "x.png"},
      {{"-o", "dir.kla/x", "-s", "colour", "-f", "drazlace", "a.png"},
       "a.png",
       OutputFormat::kDrazlace,
       "dir.kla/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Options options = Parse(c.args);
    // Chosen before the path, since the extension OutputPath adds depends on it.
    const OutputFormat format = ChooseFormat(options);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(OutputPath(options, c.input, format), c.path);
  }
}

TEST(OutputNaming, FormatAndPathFollowTheOptions) {
  struct Case {
    std::vector<std::string_view> args;
    std::string input;
    OutputFormat format;
    std::string path;
  };
  // Only the last extension is replaced, so "my.photo.jpeg" becomes "my.photo.prg". A dot in a
  // directory's name or at the very start of a file's name begins no extension: "dir.d/pic" and
  // ".hidden" just gain ".prg". With -O the INPUT's own directory is dropped, "pics/a.bmp" giving
  // "out/a.prg", and a slash already at the end of the directory is not doubled. An extension that
  // names no format, as in "x.bin", leaves the format at prg.
  const Case cases[] = {
      {{"pics/a.bmp"}, "pics/a.bmp", OutputFormat::kPrg, "pics/a.prg"},
      {{"-f", "mci", "a.bmp"}, "a.bmp", OutputFormat::kMci, "a.mci"},
      {{"noext"}, "noext", OutputFormat::kPrg, "noext.prg"},
      {{"my.photo.jpeg"}, "my.photo.jpeg", OutputFormat::kPrg, "my.photo.prg"},
      {{"dir.d/pic"}, "dir.d/pic", OutputFormat::kPrg, "dir.d/pic.prg"},
      {{".hidden"}, ".hidden", OutputFormat::kPrg, ".hidden.prg"},
      {{"-o", "x.mci", "a.bmp"}, "a.bmp", OutputFormat::kMci, "x.mci"},
      {{"-o", "X.MCI", "a.bmp"}, "a.bmp", OutputFormat::kMci, "X.MCI"},
      {{"-o", "x.prg", "a.bmp"}, "a.bmp", OutputFormat::kPrg, "x.prg"},
      {{"-o", "x.bin", "a.bmp"}, "a.bmp", OutputFormat::kPrg, "x.bin"},  // named exactly
      {{"-o", "x", "a.bmp"}, "a.bmp", OutputFormat::kPrg, "x"},
      {{"-o", "mci.d/x", "a.bmp"}, "a.bmp", OutputFormat::kPrg, "mci.d/x"},
      {{"-f", "prg", "-o", "x.mci", "a.bmp"}, "a.bmp", OutputFormat::kPrg, "x.mci"},
      {{"-o", "-", "a.bmp"}, "a.bmp", OutputFormat::kPrg, "-"},
      {{"-O", "out", "pics/a.bmp", "b.png"}, "pics/a.bmp", OutputFormat::kPrg, "out/a.prg"},
      {{"-O", "out/", "-f", "mci", "b.png"}, "b.png", OutputFormat::kMci, "out/b.mci"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Options options = Parse(c.args);
    const OutputFormat format = ChooseFormat(options);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(OutputPath(options, c.input, format), c.path);
  }
}

TEST(HelpText, ListsEveryDitherAndSchemeFromTheTables) {
  const std::string help = HelpText();
  // Walks the table itself, so a dither added there without a mention in the help fails here with
  // its name.
  for (const auto& dither : imaging::kDitherMethods)
    EXPECT_NE(help.find(std::string(dither.name)), std::string::npos) << dither.name;
  for (const auto& scheme : c64::kColourSchemes)
    EXPECT_NE(help.find(std::string(scheme.name)), std::string::npos) << scheme.name;
  // A reverse search from position 0 can match only at the very start, so this checks that the
  // help begins with the usage line.
  EXPECT_EQ(help.rfind("Usage: quellmoor-convert [OPTIONS] INPUT...", 0), 0u);
}

TEST(HelpText, ListsEveryFormatAndPaletteAndTheNewOptions) {
  const std::string help = HelpText();
  // These words are written out by hand, not taken from a table, so a new format or option is
  // checked only once it is added here. The search is for a substring, and spaces count: "low |
  // medium | high" must appear exactly so.
  for (std::string_view word :
       {"drazlace", "truepaint", "d64", ".tp.mci", "koala", ".kla", ".koa", "colour (or color)",
        "colodore", "pepto", "--colour-preview", "--preview-scale", "--palette", "--pack",
        "--disk-name", "--disk-id", "--flicker LEVEL", "low | medium | high"})
    EXPECT_NE(help.find(std::string(word)), std::string::npos) << word;
}

}  // namespace
}  // namespace quellmoor::cli

namespace quellmoor::cli {
namespace {

TEST(ParseOptions, PictureAdjustments) {
  using imaging::Framing;
  using imaging::Gravity;
  struct Case {
    std::vector<std::string_view> args;
    imaging::Adjustments expected;
  };
  // Starts from default adjustments and applies one change, so a row states only how it differs
  // from the defaults. A row with {} expects the defaults untouched.
  const auto with = [](auto change) {
    imaging::Adjustments a;
    change(a);
    return a;
  };
  // "#FF8000" is read in pairs, FF = 255, 80 = 128 and 00 = 0, while a plain number is a grey, so
  // 255 is white. A value may begin with a sign: "-100" after --brightness is its value and not an
  // option, and "+100" is 100. The limits themselves are accepted, for gamma 0.2 and 5. "centre"
  // is both accepted and the default, and "--levels none" undoes an earlier auto.
  const Case cases[] = {
      {{"a.jpg"}, {}},
      {{"-r", "fill", "a.jpg"}, with([](auto& a) { a.framing = Framing::kFill; })},
      {{"-rfit", "a.jpg"}, with([](auto& a) { a.framing = Framing::kFit; })},
      {{"--resize=stretch", "a.jpg"}, with([](auto& a) { a.framing = Framing::kStretch; })},
      {{"--gravity", "southwest", "a.jpg"}, with([](auto& a) { a.gravity = Gravity::kSouthWest; })},
      {{"--gravity", "centre", "a.jpg"}, {}},
      {{"--pad", "#FF8000", "a.jpg"}, with([](auto& a) { a.pad = bitmap::Rgb(255, 128, 0); })},
      {{"--pad", "255", "a.jpg"}, with([](auto& a) { a.pad = bitmap::kWhite; })},
      {{"--pixel-aspect", "ntsc", "a.jpg"},
       with([](auto& a) { a.aspect = imaging::PixelAspect::kNtsc; })},
      {{"--grey", "luma", "a.jpg"}, with([](auto& a) { a.grey = imaging::GreyRule::kLuma; })},
      {{"--brightness", "-100", "--contrast", "+100", "a.jpg"}, with([](auto& a) {
         a.brightness = -100;
         a.contrast = 100;
       })},
      {{"--gamma", "0.2", "a.jpg"}, with([](auto& a) { a.gamma = 0.2; })},
      {{"--gamma=5", "a.jpg"}, with([](auto& a) { a.gamma = 5; })},
      {{"--levels", "auto", "a.jpg"}, with([](auto& a) { a.autoLevels = true; })},
      {{"--levels", "auto", "--levels", "none", "a.jpg"}, {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view arg : c.args) line += std::string(arg) + " ";
    SCOPED_TRACE(line);
    // The adjustments are compared as one value, so a failure shows the command line from the
    // trace but not which field differs.
    EXPECT_TRUE(Parse(c.args).adjustments == c.expected);
  }
}

TEST(ParseOptions, RefusesAdjustmentsOutOfRangeWithTheRange) {
  // A number must fill its whole argument: "1.5" is no whole number, and " 5" and "2x" have a
  // character too many. "nan" needs care in the parser because it compares false with both limits,
  // so a test for being below 0.2 or above 5 would let it pass. A colour needs exactly six hex
  // digits after the #: "#12345" has five, and "#12345g" ends in a letter that is not one.
  const Refusal cases[] = {
      {{"-r", "crop", "a.jpg"}, "unknown resize mode 'crop' (choose none, fit, fill or stretch)"},
      {{"--gravity", "up", "a.jpg"},
       "unknown gravity 'up' (choose center, north, south, east, west, northeast, northwest, "
       "southeast or southwest)"},
      {{"--pixel-aspect", "secam", "a.jpg"},
       "unknown pixel aspect 'secam' (choose pal, ntsc or square)"},
      {{"--grey", "max", "a.jpg"}, "unknown grey rule 'max' (choose average or luma)"},
      {{"--levels", "on", "a.jpg"}, "unknown levels mode 'on' (choose none or auto)"},
      {{"--brightness", "101", "a.jpg"},
       "--brightness must be a whole number from -100 to 100, not '101'"},
      {{"--contrast", "1.5", "a.jpg"},
       "--contrast must be a whole number from -100 to 100, not '1.5'"},
      {{"--contrast", " 5", "a.jpg"},
       "--contrast must be a whole number from -100 to 100, not ' 5'"},
      {{"--gamma", "0.1", "a.jpg"}, "--gamma must be a number from 0.2 to 5, not '0.1'"},
      {{"--gamma", "nan", "a.jpg"}, "--gamma must be a number from 0.2 to 5, not 'nan'"},
      {{"--gamma", "2x", "a.jpg"}, "--gamma must be a number from 0.2 to 5, not '2x'"},
      {{"--pad", "256", "a.jpg"}, "--pad must be a grey 0-255 or a colour #rrggbb, not '256'"},
      {{"--pad", "#12345", "a.jpg"},
       "--pad must be a grey 0-255 or a colour #rrggbb, not '#12345'"},
      {{"--pad", "#12345g", "a.jpg"},
       "--pad must be a grey 0-255 or a colour #rrggbb, not '#12345g'"},
      {{"--pad", "-1", "a.jpg"}, "--pad must be a grey 0-255 or a colour #rrggbb, not '-1'"},
      {{"a.jpg", "-r"}, "-r/--resize needs a MODE"},
  };
  ExpectRefused(cases);
}

TEST(HelpText, ListsThePictureAdjustments) {
  const std::string help = HelpText();
  // Besides the option names this looks for some of their values and for both ranges in words, so
  // a limit changed in the help must be changed here and in the refusals above.
  for (const char* option : {"--resize", "--gravity", "--pad", "--pixel-aspect", "--grey",
                             "--brightness", "--contrast", "--gamma", "--levels", "northeast",
                             "stretch", "ntsc", "luma", "from -100 to 100", "from 0.2 to 5"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace quellmoor::cli
