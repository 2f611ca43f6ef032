/*
 * Turns the command line into one checked Options value, names the output files and builds the
 * help text. ParseOptions walks the arguments once, looks each option up in a table and passes its
 * value to Apply, which stores the parsed result or lets a UsageError with the reason pass up.
 * After the last argument it settles whether the run is in colour and then checks the options
 * against each other, so those rules do not depend on the order they were typed in. ChooseFormat
 * needs the finished options too, because its answer depends on both -f and -o. The parsers, their
 * error messages and the help draw on the same name tables.
 */
#include "cli/Options.h"

#include "c64/ColourProgram.h"
#include "c64/DiskImage.h"
#include "c64/ProgramFile.h"
#include "c64/Viewer.h"
#include "conversion/Moves.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <span>

namespace quellmoor::cli {

namespace {

// Ties a row of kOptionSpecs to its case in Apply. The switch there has no default, so an id
// without a case would be accepted on the command line and change nothing.
enum class Id {
  kDither,
  kScheme,
  kFormat,
  kOutput,
  kOutputDir,
  kPreview,
  kColourPreview,
  kPreviewScale,
  kPalette,
  kFlicker,
  kPack,
  kDiskName,
  kDiskId,
  kResize,
  kGravity,
  kPad,
  kPixelAspect,
  kGrey,
  kBrightness,
  kContrast,
  kGamma,
  kLevels,
  kJobs,
  kQuiet,
  kHelp,
  kVersion,
};

// One option as typed and as named in messages. An empty valueName does more than leave out a
// word: it makes ParseOptions take no following argument and refuse "--name=x".
struct OptionSpec {
  Id id;
  char shortName;  // '\0': long form only
  std::string_view longName;
  std::string_view valueName;  // empty: a flag
};

// The declared size must equal the number of rows: too many rows do not compile, too few leave
// blank entries whose empty long name FindLong would match for an argument such as "--=x".
// FindShort and FindLong return the first match, so short and long names must each be unique.
constexpr std::array<OptionSpec, 26> kOptionSpecs = {{
    {Id::kDither, 'd', "dither", "METHOD"},
    {Id::kScheme, 's', "scheme", "SCHEME"},
    {Id::kFormat, 'f', "format", "FORMAT"},
    {Id::kOutput, 'o', "output", "FILE"},
    {Id::kOutputDir, 'O', "output-dir", "DIR"},
    {Id::kPreview, '\0', "preview", "FILE"},
    {Id::kColourPreview, '\0', "colour-preview", "FILE"},
    {Id::kPreviewScale, '\0', "preview-scale", "N"},
    {Id::kPalette, '\0', "palette", "NAME"},
    {Id::kFlicker, '\0', "flicker", "LEVEL"},
    {Id::kPack, '\0', "pack", ""},
    {Id::kDiskName, '\0', "disk-name", "NAME"},
    {Id::kDiskId, '\0', "disk-id", "ID"},
    {Id::kResize, 'r', "resize", "MODE"},
    {Id::kGravity, '\0', "gravity", "G"},
    {Id::kPad, '\0', "pad", "COLOUR"},
    {Id::kPixelAspect, '\0', "pixel-aspect", "A"},
    {Id::kGrey, '\0', "grey", "RULE"},
    {Id::kBrightness, '\0', "brightness", "N"},
    {Id::kContrast, '\0', "contrast", "N"},
    {Id::kGamma, '\0', "gamma", "G"},
    {Id::kLevels, '\0', "levels", "MODE"},
    {Id::kJobs, 'j', "jobs", "N"},
    {Id::kQuiet, 'q', "quiet", ""},
    {Id::kHelp, 'h', "help", ""},
    {Id::kVersion, 'V', "version", ""},
}};

// -s takes these besides the grey schemes' names: the colour conversion.
constexpr std::array<std::string_view, 2> kColourNames = {"colour", "color"};

// The pictures a disk holds: 664 blocks free, 66 for each program file.
constexpr std::size_t kPicturesPerDisk =
    c64::kFreeBlocksWhenEmpty / c64::BlocksFor(c64::kProgramFileBytes);
// 664 / 66 is 10, with 4 blocks left over. The help text writes this 10 out by hand, so a change
// that trips the assertion needs the text changed too.
static_assert(kPicturesPerDisk == 10);
// The colour program file is larger: 93 blocks.
constexpr std::size_t kColourPicturesPerDisk =
    c64::kFreeBlocksWhenEmpty / c64::BlocksFor(c64::kColourProgramBytes);
// 664 / 93 is 7, with 13 blocks left over; the help text's "7 in colour" is this number.
static_assert(kColourPicturesPerDisk == 7);
// Must stay at 9 or below, because ParseScale reads a single digit. The help text writes "1-4" by
// hand.
constexpr int kLargestPreviewScale = 4;

// The spellings of the picture adjustments' values; the first of each table is the default.
template <typename Value>
struct Named {
  // Compared exactly, capitals included, and also the text that the help and the "choose ..."
  // messages print.
  std::string_view name;
  Value value;
};
// The order of the rows is the order in which the help and the error messages list the names.
constexpr std::array<Named<imaging::Framing>, 4> kFramings = {{
    {"none", imaging::Framing::kNone},
    {"fit", imaging::Framing::kFit},
    {"fill", imaging::Framing::kFill},
    {"stretch", imaging::Framing::kStretch},
}};
// Only "center" is listed for the middle; Apply takes "centre" as well before it looks here.
constexpr std::array<Named<imaging::Gravity>, 9> kGravities = {{
    {"center", imaging::Gravity::kCentre},
    {"north", imaging::Gravity::kNorth},
    {"south", imaging::Gravity::kSouth},
    {"east", imaging::Gravity::kEast},
    {"west", imaging::Gravity::kWest},
    {"northeast", imaging::Gravity::kNorthEast},
    {"northwest", imaging::Gravity::kNorthWest},
    {"southeast", imaging::Gravity::kSouthEast},
    {"southwest", imaging::Gravity::kSouthWest},
}};
constexpr std::array<Named<imaging::PixelAspect>, 3> kAspects = {{
    {"pal", imaging::PixelAspect::kPal},
    {"ntsc", imaging::PixelAspect::kNtsc},
    {"square", imaging::PixelAspect::kSquare},
}};
constexpr std::array<Named<imaging::GreyRule>, 2> kGreyRules = {{
    {"average", imaging::GreyRule::kAverage},
    {"luma", imaging::GreyRule::kLuma},
}};
// The values are plain bools, so ParseNamed's result goes straight into adjustments.autoLevels.
constexpr std::array<Named<bool>, 2> kLevelModes = {{{"none", false}, {"auto", true}}};

// One range for both --brightness and --contrast. ParseWhole builds its message from these limits,
// but the help text states -100 and 100 by hand.
constexpr int kToneMin = -100;
constexpr int kToneMax = 100;
// ParseGamma's message and the help text both spell these limits out as 0.2 and 5, so all three
// places have to change together.
constexpr double kGammaMin = 0.2;
constexpr double kGammaMax = 5.0;

// The text is put between the quotes as it was typed, with nothing escaped.
std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// "a, b or c"
template <typename Range, typename NameOf>
std::string Choices(const Range& range, NameOf nameOf) {
  std::string text;
  const std::size_t count = std::size(range);
  std::size_t i = 0;
  for (const auto& item : range) {
    // The separator goes in front of an item, so the first gets none. With three names, i = 1 adds
    // ", " and i = 2 adds " or ", since 2 + 1 is the count: "a, b or c". Two names give "a or b",
    // one name stands alone, and an empty range gives an empty text.
    if (i > 0) text += (i + 1 == count) ? " or " : ", ";
    text += nameOf(item);
    ++i;
  }
  return text;
}

// "a | b | c", for the help text.
template <typename Range, typename NameOf>
std::string Alternatives(const Range& range, NameOf nameOf) {
  std::string text;
  for (const auto& item : range) {
    // Whether text is still empty stands in for an index here, which works as long as the first
    // name is not itself empty.
    if (!text.empty()) text += " | ";
    text += nameOf(item);
  }
  return text;
}

// These adapters let Choices and Alternatives read a name from tables with different row types.
// They return std::string and not a view so that HelpText can also join their results with +.
auto DitherName = [](const imaging::DitherInfo& info) { return std::string(info.name); };
auto SchemeName = [](const c64::ColourScheme& scheme) { return std::string(scheme.name); };
auto PlainName = [](std::string_view name) { return std::string(name); };
auto PaletteName = [](const imaging::PaletteInfo& info) { return std::string(info.name); };

// The match is exact, so "Jarvis" is not "jarvis". The choices in the message come from the table
// that is searched and cannot drift from what is accepted.
imaging::DitherMethod ParseDither(std::string_view value) {
  for (const imaging::DitherInfo& info : imaging::kDitherMethods)
    if (info.name == value) return info.method;
  throw UsageError("unknown dither " + Quoted(value) + " (choose " +
                   Choices(imaging::kDitherMethods, DitherName) + ")");
}

// -s: a grey scheme's index, or the colour conversion.
void ParseScheme(std::string_view value, Options& options) {
  // Remembers that -s was typed at all. ParseOptions turns colour on for a colour-only format just
  // when this is false, so a grey scheme named outright is never overridden.
  options.schemeGiven = true;
  // Assigned, not merely set to true, so that the last -s wins: "-s colour -s cold-blue" ends as a
  // grey conversion. The other way round, options.scheme keeps the index of cold-blue while colour
  // is on.
  options.colour = std::find(kColourNames.begin(), kColourNames.end(), value) != kColourNames.end();
  if (options.colour) return;
  for (std::size_t i = 0; i < c64::kColourSchemes.size(); ++i)
    if (c64::kColourSchemes[i].name == value) {
      // The index is stored, not the name, because the scheme is passed on as a position in
      // c64::kColourSchemes.
      options.scheme = i;
      return;
    }
  std::vector<std::string> names;
  for (const auto& scheme : c64::kColourSchemes) names.push_back(SchemeName(scheme));
  // Only the first spelling is offered in the message; "color" is accepted without being listed.
  names.emplace_back(kColourNames[0]);
  throw UsageError("unknown scheme " + Quoted(value) + " (choose " + Choices(names, PlainName) +
                   ")");
}

auto FormatInfoName = [](const conversion::FormatInfo& info) { return std::string(info.name); };

// The lookup yields nothing for a name it does not know, and that becomes a usage error listing
// the rows of conversion::kFormats.
OutputFormat ParseFormat(std::string_view value) {
  if (const auto format = conversion::FormatByName(value)) return *format;
  throw UsageError("unknown format " + Quoted(value) + " (choose " +
                   Choices(conversion::kFormats, FormatInfoName) + ")");
}

// The formats that hold the colour conversion (-s colour), as messages name them.
std::vector<std::string> ColourFormatNames() {
  // Gathered from the format table when a message needs it, so a format that gains a colour form
  // is listed without a change here.
  std::vector<std::string> names;
  for (const conversion::FormatInfo& info : conversion::kFormats)
    if (info.colour != nullptr) names.emplace_back(info.name);
  return names;
}

// The formats that have a packed form (--pack).
std::vector<std::string> PackedFormatNames() {
  std::vector<std::string> names;
  for (const conversion::FormatInfo& info : conversion::kFormats)
    if (info.packs) names.emplace_back(info.name);
  return names;
}

// The --help lines of the formats: name, extension and summary, the summary wrapped.
std::string FormatLines() {
  // Lines end by column 79 where the words allow it, and summaries start at column 22, counted
  // from 0. A continuation line therefore has room for 79 - 22 = 57 characters.
  constexpr std::size_t kWidth = 79;
  constexpr std::size_t kSummaryColumn = 22;
  std::string lines;
  for (const conversion::FormatInfo& info : conversion::kFormats) {
    std::string line = "  " + std::string(info.name);
    // The extension starts at column 13 with at least one space before it: "  prg" is 5 characters
    // and is padded to 13. A name of 11 characters would make 13 by itself and push its extension
    // to column 14.
    line.resize(std::max<std::size_t>(line.size() + 1, 13), ' ');
    line += info.extensions[0];
    // At least two spaces follow the extension. A four-character one ends at column 17 and is
    // padded to 22; one of eight characters ends at 21 and moves the start of its summary to 23.
    line.resize(std::max<std::size_t>(line.size() + 2, kSummaryColumn), ' ');
    std::string_view rest = info.summary;
    // Each pass writes one line of output. A format with an empty summary never enters the loop
    // and so gets no help line at all, not even its name.
    while (!rest.empty()) {
      // Measured from the actual line, because a long name or extension may have pushed the first
      // one past the summary column. The subtraction is unsigned, so the line must not be longer
      // than kWidth.
      std::size_t room = kWidth - line.size();
      std::size_t cut = rest.size();
      if (cut > room) {
        // Searching from index `room` itself lets a piece of exactly `room` characters fit when a
        // space follows it, since that space is not printed.
        cut = rest.rfind(' ', room);
        // With no space within reach, the first word is longer than the room. It is then written
        // whole and overruns the width, rather than being split.
        if (cut == std::string_view::npos || cut == 0) cut = rest.find(' ');
        if (cut == std::string_view::npos) cut = rest.size();
      }
      lines += line + std::string(rest.substr(0, cut)) + "\n";
      // Skips the space at the cut. The min matters for the last piece, where cut equals
      // rest.size(): cut + 1 would lie past the end and substr would throw std::out_of_range.
      rest = rest.substr(std::min(cut + 1, rest.size()));
      // From the second line on, blanks stand where the name and extension were.
      line.assign(kSummaryColumn, ' ');
    }
  }
  return lines;
}

imaging::PaletteId ParsePalette(std::string_view value) {
  if (const auto id = imaging::PaletteByName(value)) return *id;
  throw UsageError("unknown palette " + Quoted(value) + " (choose " +
                   Choices(imaging::kPalettes, PaletteName) + ")");
}

auto FlickerName = [](const imaging::ColourFlickerInfo& info) { return std::string(info.name); };

imaging::ColourFlicker ParseFlicker(std::string_view value) {
  if (const auto level = imaging::ColourFlickerByName(value)) return *level;
  throw UsageError("unknown flicker level " + Quoted(value) + " (choose " +
                   Choices(imaging::kColourFlickers, FlickerName) + ")");
}

int ParseScale(std::string_view value) {
  // Taking exactly one character refuses "04", "+2" and "2x" without a number parser; '0' + 4 is
  // '4', the last digit accepted.
  if (value.size() == 1 && value[0] >= '1' && value[0] <= '0' + kLargestPreviewScale)
    return value[0] - '0';
  throw UsageError("--preview-scale takes 1 to " + std::to_string(kLargestPreviewScale) + ", not " +
                   Quoted(value));
}

// Reads decimal digits only, so a sign or a space is refused, while leading zeros pass: "007" is
// 7. Zero is outside the range and doubles as the mark of a bad value, so one check after the loop
// covers bad characters, zero and numbers that are too large.
std::size_t ParseJobs(std::string_view value) {
  std::size_t jobs = 0;
  for (const char c : value) {
    // The size is tested before the next digit is added, so the multiplication below starts from
    // kMostJobs at most. However long the argument is, it cannot overflow and wrap round to a
    // number that looks valid.
    if (c < '0' || c > '9' || jobs > kMostJobs) {
      jobs = 0;
      break;
    }
    jobs = jobs * 10 + static_cast<std::size_t>(c - '0');
  }
  if (jobs < 1 || jobs > kMostJobs)
    throw UsageError("-j/--jobs takes 1 to " + std::to_string(kMostJobs) + ", not " +
                     Quoted(value));
  return jobs;
}

// The PETSCII form of a disk name or id, which must fit in `length` characters.
std::string ParseDiskText(std::string_view value, std::size_t length, std::string_view option) {
  // One character more than allowed is asked for, so that a text that is too long shows itself by
  // its length and is refused instead of being quietly cut. For --disk-id, 3 are asked for and a
  // result of 3 is an error. The PETSCII form is what is counted, not the bytes typed.
  std::string petscii = c64::PetsciiName(value, length + 1);
  if (petscii.size() > length)
    throw UsageError(std::string(option) + " takes at most " + std::to_string(length) +
                     " characters, " + Quoted(value) + " has more");
  return petscii;
}

// Generic, because each Named table has its own row type.
auto EntryName = [](const auto& entry) { return std::string(entry.name); };

// The return type follows the table: a Framing from kFramings, a bool from kLevelModes. `what` is
// only the noun used in the error message.
template <typename Table>
auto ParseNamed(const Table& table, std::string_view what, std::string_view value) {
  for (const auto& entry : table)
    if (entry.name == value) return entry.value;
  throw UsageError("unknown " + std::string(what) + " " + Quoted(value) + " (choose " +
                   Choices(table, EntryName) + ")");
}

// A whole number in [low, high], in full: "12", "-5", "+5".
int ParseWhole(std::string_view option, std::string_view value, int low, int high) {
  // strtol needs a terminating zero, which a string_view does not promise, hence the copy.
  const std::string text(value);
  char* end = nullptr;
  // strtol sets errno when a number does not fit in a long but never clears it, so an older error
  // would otherwise be taken for this one.
  errno = 0;
  const long number = std::strtol(text.c_str(), &end, 10);
  // Each test closes a gap that strtol leaves. An empty text would read as 0; "12x" stops at the
  // x, so *end is not the terminator; a number too large for long shows in errno; and leading
  // blanks, which strtol skips, are caught by the isspace test. The empty test comes first.
  if (text.empty() || *end != '\0' || errno != 0 || number < low || number > high ||
      std::isspace(static_cast<unsigned char>(text[0])))
    throw UsageError(std::string(option) + " must be a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not " + Quoted(value));
  return static_cast<int>(number);
}

// The same checks as in ParseWhole, made for strtod.
double ParseGamma(std::string_view value) {
  const std::string text(value);
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(text.c_str(), &end);
  // The range is written as a negated "inside" test on purpose. strtod accepts "nan", for which
  // both comparisons are false, so the negation refuses it; "number < min || number > max" would
  // let it through.
  if (text.empty() || *end != '\0' || errno != 0 || !(number >= kGammaMin && number <= kGammaMax) ||
      std::isspace(static_cast<unsigned char>(text[0])))
    throw UsageError("--gamma must be a number from 0.2 to 5, not " + Quoted(value));
  return number;
}

// 0-255 (a grey) or #rrggbb.
bitmap::Pixel ParsePad(std::string_view value) {
  // Returns the error instead of throwing it, so that each `throw bad()` below plainly ends its
  // path.
  const auto bad = [&] {
    return UsageError("--pad must be a grey 0-255 or a colour #rrggbb, not " + Quoted(value));
  };
  if (!value.empty() && value[0] == '#') {
    // '#' and six digits, no short form such as #fff. Six hex digits also keep rgb within 24 bits.
    if (value.size() != 7) throw bad();
    unsigned rgb = 0;
    for (char c : value.substr(1)) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) throw bad();
      // Each digit shifts the earlier ones up by four bits. For #ff8000 the value runs 15, 255,
      // 4088, 65408, 1046528, 16744448, which is 0xff8000, with red in the highest of the three
      // bytes.
      rgb = rgb * 16 +
            static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                      ? c - '0'
                                      : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return bitmap::Pixel{rgb};
  }
  // At most three characters, all of them digits, so std::stoi below cannot throw: the largest
  // number it sees is 999. Signs are refused here, and 256 to 999 by the check after it.
  if (value.empty() || value.size() > 3 || !std::all_of(value.begin(), value.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      }))
    throw bad();
  const int grey = std::stoi(std::string(value));
  if (grey > 255) throw bad();
  return bitmap::Grey(static_cast<std::uint8_t>(grey));
}

// Gives "-d/--dither", or "--pad" for an option with no short form, so that an error shows both
// spellings whichever one was typed.
std::string Spelling(const OptionSpec& spec) {
  return spec.shortName != '\0'
             ? std::string("-") + spec.shortName + "/--" + std::string(spec.longName)
             : "--" + std::string(spec.longName);
}

// Stores one option in `options`; flags come with an empty `value`. An option given twice simply
// overwrites the earlier value, so the last one counts. Rules that involve several options wait
// for CheckCombination, as the others may not have been read yet.
void Apply(const OptionSpec& spec, std::string_view value, Options& options) {
  // Catches "--output=" and an empty argument after -o. The table is asked first because a flag's
  // value is empty by design.
  if (!spec.valueName.empty() && value.empty())
    throw UsageError(Spelling(spec) + " needs a non-empty " + std::string(spec.valueName));
  switch (spec.id) {
    case Id::kDither:
      options.dither = ParseDither(value);
      break;
    case Id::kScheme:
      ParseScheme(value, options);
      break;
    case Id::kFormat:
      options.format = ParseFormat(value);
      break;
    case Id::kOutput:
      // Copied into a string, so the options do not depend on the arguments staying alive.
      options.output = std::string(value);
      break;
    case Id::kOutputDir:
      options.outputDir = std::string(value);
      break;
    case Id::kPreview:
      options.preview = std::string(value);
      break;
    case Id::kColourPreview:
      options.colourPreview = std::string(value);
      break;
    case Id::kPreviewScale:
      options.previewScale = ParseScale(value);
      break;
    case Id::kPalette:
      options.palette = ParsePalette(value);
      break;
    case Id::kFlicker:
      options.flicker = ParseFlicker(value);
      // The level alone cannot show whether --flicker was typed, since the default may be named
      // outright. CheckCombination needs to know, to refuse it in a grey run.
      options.flickerGiven = true;
      break;
    case Id::kPack:
      options.pack = true;
      break;
    case Id::kDiskName:
      // It is the PETSCII form that is stored, not the text as typed.
      options.diskName = ParseDiskText(value, c64::kNameBytes, "--disk-name");
      break;
    case Id::kDiskId:
      options.diskId = ParseDiskText(value, 2, "--disk-id");
      break;
    case Id::kResize:
      options.adjustments.framing = ParseNamed(kFramings, "resize mode", value);
      // "-r none" leaves the same framing as no -r at all, so this flag is the only trace that the
      // user chose it.
      options.framingChosen = true;
      break;
    case Id::kGravity:
      // The British spelling is handled outside the table, so that the help and the error message
      // list the middle once.
      options.adjustments.gravity =
          value == "centre" ? imaging::Gravity::kCentre : ParseNamed(kGravities, "gravity", value);
      break;
    case Id::kPad:
      options.adjustments.pad = ParsePad(value);
      break;
    case Id::kPixelAspect:
      options.adjustments.aspect = ParseNamed(kAspects, "pixel aspect", value);
      break;
    case Id::kGrey:
      options.adjustments.grey = ParseNamed(kGreyRules, "grey rule", value);
      break;
    case Id::kBrightness:
      options.adjustments.brightness = ParseWhole("--brightness", value, kToneMin, kToneMax);
      break;
    case Id::kContrast:
      options.adjustments.contrast = ParseWhole("--contrast", value, kToneMin, kToneMax);
      break;
    case Id::kGamma:
      options.adjustments.gamma = ParseGamma(value);
      break;
    case Id::kLevels:
      options.adjustments.autoLevels = ParseNamed(kLevelModes, "levels mode", value);
      break;
    case Id::kJobs:
      options.jobs = ParseJobs(value);
      break;
    case Id::kQuiet:
      options.quiet = true;
      break;
    case Id::kHelp:
      // Only recorded here. Parsing goes on, so a bad option later on the line is still a usage
      // error even with --help.
      options.help = true;
      break;
    case Id::kVersion:
      options.version = true;
      break;
  }
}

// Case matters: -o and -O are different options. `name` must not be '\0', which marks the rows
// without a short form and would find --preview, the first of them.
const OptionSpec* FindShort(char name) {
  for (const OptionSpec& spec : kOptionSpecs)
    if (spec.shortName == name) return &spec;
  return nullptr;
}

// The whole name has to match; a shortened one such as "--out" is not recognised.
const OptionSpec* FindLong(std::string_view name) {
  for (const OptionSpec& spec : kOptionSpecs)
    if (spec.longName == name) return &spec;
  return nullptr;
}

// Checks the rules between options and throws at the first one broken, so the order of the tests
// decides which message a user with several mistakes sees. It must run after ParseOptions has
// settled options.colour, which the disk limit and the colour rules depend on.
void CheckCombination(const Options& options) {
  if (options.inputs.empty()) throw UsageError("no INPUT given");
  const std::size_t count = options.inputs.size();
  // The format the run will really use, so a d64 chosen through the name after -o meets the same
  // rules as "-f d64".
  const OutputFormat format = ChooseFormat(options);
  if (options.output && options.outputDir)
    throw UsageError("-o/--output and -O/--output-dir cannot be used together");
  if (conversion::Info(format).disk) {
    // Having -O alone ends here as well: it names a directory, and a disk gathers the INPUTs in
    // one file.
    if (!options.output) throw UsageError("a d64 disk is one file: name it with -o/--output");
    // Ten grey pictures pass and eleven do not; in colour the eighth is already too many.
    const std::size_t most = options.colour ? kColourPicturesPerDisk : kPicturesPerDisk;
    if (count > most)
      throw UsageError("a disk holds " + std::to_string(most) +
                       (options.colour ? " colour pictures, " : " pictures, ") +
                       std::to_string(count) + " INPUTs were given");
  } else if (options.output && count > 1) {
    // Only for formats other than a disk, where each INPUT makes a file of its own.
    throw UsageError("-o/--output names one file but " + std::to_string(count) +
                     " INPUTs were given (use -O/--output-dir DIR)");
  }
  if (options.preview && count > 1)
    throw UsageError("--preview takes a single INPUT, " + std::to_string(count) + " were given");
  if (options.colourPreview && count > 1)
    throw UsageError("--colour-preview takes a single INPUT, " + std::to_string(count) +
                     " were given");
  // Collects the options that name "-", spelled as the user typed them. Two pictures in one stream
  // could not be told apart, so a second entry is an error, and the first two are enough for the
  // message. An option that was not given does not compare equal to "-".
  std::vector<std::string> toStandardOutput;
  if (options.output == "-") toStandardOutput.push_back("-o -");
  if (options.preview == "-") toStandardOutput.push_back("--preview -");
  if (options.colourPreview == "-") toStandardOutput.push_back("--colour-preview -");
  if (toStandardOutput.size() > 1)
    throw UsageError(toStandardOutput[0] + " and " + toStandardOutput[1] +
                     " cannot both write to standard output");
  // Formats without a packed form refuse --pack instead of ignoring it.
  if (options.pack && !conversion::Info(format).packs)
    throw UsageError("--pack is for the " + Choices(PackedFormatNames(), PlainName) +
                     " format only");
  if ((options.diskName || options.diskId) && !conversion::Info(format).disk)
    throw UsageError("--disk-name and --disk-id are for the d64 format only");
  // Reached when a grey scheme was named outright, as in "-s cold-blue -f koala". Without -s,
  // ParseOptions has already turned colour on for such a format.
  if (!conversion::HoldsGrey(conversion::Info(format)) && !options.colour)
    throw UsageError("the " + std::string(FormatName(format)) +
                     " format holds the picture's own colours: use -s colour");
  // In colour the format needs room for colours, and the grey preview has no grey conversion to
  // show. A format that switched colour on by itself comes through here too.
  if (options.colour) {
    if (!conversion::HoldsColour(conversion::Info(format)))
      throw UsageError("the " + std::string(FormatName(format)) +
                       " format has no room for colours: -s colour writes " +
                       Choices(ColourFormatNames(), PlainName));
    if (options.preview)
      throw UsageError("--preview shows a grey conversion: with -s colour use --colour-preview");
  } else if (options.flickerGiven) {
    // "--flicker low -f koala" does not end here, even without -s, because the format has already
    // made the run a colour one.
    throw UsageError("--flicker is for the colour conversion: use it with -s colour");
  }
}

}  // namespace

// An explicit -f beats the name after -o, so "-f mci -o title.prg" writes an MCI image under that
// name. A name that tells no format falls through to prg.
OutputFormat ChooseFormat(const Options& options) {
  if (options.format) return *options.format;
  if (options.output) {
    if (const auto fromName = FormatFromName(*options.output)) return *fromName;
  }
  return OutputFormat::kPrg;
}

// Works out the path from the names alone, without looking at the disk. `program` is the picture
// program's name for an INPUT of the form disk.d64:NAME, and empty otherwise.
std::string OutputPath(const Options& options, const std::string& input, OutputFormat format,
                       std::string_view program) {
  // Returned just as typed: neither the format's extension nor the program's name is added.
  if (options.output) return *options.output;
  std::string extension(FormatExtension(format));
  // The format's extension brings its own dot. For disk.d64 and SUNSET written as prg this makes
  // ".SUNSET.prg", and the result is "disk.SUNSET.prg".
  if (!program.empty()) extension = "." + std::string(program) + extension;
  const std::filesystem::path inputPath(input);
  // stem() drops the directory and the last extension only, and the new one is then appended as
  // text. So "art/a.b.png" becomes DIR/a.b.prg; replace_extension on the stem would take ".b" for
  // an extension and give a.prg. INPUTs of the same stem from different directories get the same
  // path.
  if (options.outputDir)
    return (std::filesystem::path(*options.outputDir) / inputPath.stem()).string() + extension;
  // Keeps the INPUT's directory. Only the last extension is exchanged, and a name without one has
  // it added: "photo" becomes "photo.prg".
  return std::filesystem::path(inputPath).replace_extension(extension).string();
}

// Reads the arguments from left to right. INPUTs and options may be mixed freely, and the INPUTs
// keep their order. UsageError leaves this function at the first argument that cannot be used.
Options ParseOptions(std::span<const std::string_view> args) {
  Options options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" is a name, not an option.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.inputs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      // Only the first "--" is swallowed. Everything after it is an INPUT, a second "--" and names
      // like "-x.png" included.
      optionsEnded = true;
      continue;
    }
    // Takes the next argument as the value and moves i past it, so the outer loop does not read it
    // again. It is taken even when it begins with '-', which is what makes "--brightness -5" and
    // "-o -" work.
    auto nextValue = [&](const OptionSpec& spec) -> std::string_view {
      if (i + 1 >= args.size())
        throw UsageError(Spelling(spec) + " needs a " + std::string(spec.valueName));
      return args[++i];
    };
    if (arg[1] == '-') {
      const std::string_view body = arg.substr(2);
      const std::size_t equals = body.find('=');
      // Without '=', equals is npos and substr returns the whole body. The split is at the first
      // '=', so a value may contain further ones.
      const std::string_view name = body.substr(0, equals);
      const OptionSpec* spec = FindLong(name);
      if (spec == nullptr) throw UsageError("unknown option " + Quoted("--" + std::string(name)));
      if (spec->valueName.empty()) {
        // "--quiet=" is refused too: the sign alone counts as a value.
        if (equals != std::string_view::npos)
          throw UsageError("--" + std::string(name) + " takes no value");
        Apply(*spec, {}, options);
      } else {
        // Only one branch of the conditional runs, so the next argument is used up just when there
        // is no '='.
        Apply(*spec, equals != std::string_view::npos ? body.substr(equals + 1) : nextValue(*spec),
              options);
      }
      continue;
    }
    // Short flags can be joined, and the first option that takes a value ends the group.
    // "-qdjarvis" is -q and -d with "jarvis"; "-qd jarvis" means the same, with the value from the
    // next argument.
    for (std::size_t j = 1; j < arg.size(); ++j) {
      const OptionSpec* spec = FindShort(arg[j]);
      if (spec == nullptr) throw UsageError("unknown option " + Quoted(std::string("-") + arg[j]));
      if (spec->valueName.empty()) {
        Apply(*spec, {}, options);
        continue;
      }
      // The rest of the argument is the value as it stands. No '=' is removed, so "-s=colour" asks
      // for a scheme called "=colour" and fails. The break keeps the value's letters from being
      // read as options.
      Apply(*spec, j + 1 < arg.size() ? arg.substr(j + 1) : nextValue(*spec), options);
      break;
    }
  }
  // A format that holds nothing but the colour conversion (Koala) takes it without -s.
  if (!options.schemeGiven && !conversion::HoldsGrey(conversion::Info(ChooseFormat(options))))
    options.colour = true;
  // --help and --version have to work with no INPUT and with options that do not fit together, so
  // the checks are skipped for them.
  if (!options.help && !options.version) CheckCombination(options);
  return options;
}

// Puts the tables' names between fixed text, so a new dither, scheme, format or palette appears by
// itself. The limits on preview scale, tone, gamma and pictures per disk, and some of the
// defaults, are typed into the text and have to be kept in step by hand.
std::string HelpText() {
  const std::string program(kProgramName);
  const std::string dithers = Alternatives(imaging::kDitherMethods, DitherName);
  const std::string schemes = Alternatives(c64::kColourSchemes, SchemeName);
  const std::string formats = Alternatives(conversion::kFormats, FormatInfoName);
  const std::string palettes = Alternatives(imaging::kPalettes, PaletteName);
  const std::string flickers = Alternatives(imaging::kColourFlickers, FlickerName);
  // Neighbouring literals are merged before any + is applied, and the chain runs from left to
  // right starting with a std::string. A + is therefore needed only where a computed text goes in.
  // FormatLines ends in a newline, so the literal after it starts a fresh line.
  return "Usage: " + program + " [OPTIONS] INPUT...\n" +
         "Converts pictures (BMP, PNG, JPEG, GIF or WebP, told apart by their content) into\n"
         "Commodore 64 multicolor interlace images: a self-running .prg (16,641 bytes) or a raw\n"
         "MCI image (16,384 bytes), Drazlace or True Paint pictures, or a .d64 disk of programs;\n"
         "with -s colour in the picture's own colours, also as a Koala picture; and -f png,\n"
         "what a PAL screen shows. C64 pictures are INPUTs too (see C64 pictures in, below).\n"
         "By default the top-left 320 x 200 pixels of each picture are used and a smaller\n"
         "picture is extended with white to the right and below; -r fits or fills the screen.\n"
         "An INPUT of - is standard input (with -o naming the output). A picture file that\n"
         "ends early (or a JPEG whose data is corrupt) is refused, and a file of no kind read\n"
         "is refused with what it starts with.\n"
         "\n"
         "  -d, --dither METHOD   " +
         dithers +
         "  (default: " + DitherName(imaging::Describe(imaging::DitherMethod::kFloydSteinberg)) +
         ")\n" +
         "                        interlace chooses each pixel for the light the eye sees,\n"
         "                        in the colours of the scheme (-s), for every format;\n"
         "                        with -s colour, the kernel that spreads each pixel's colour\n"
         "                        error (none spreads nothing, interlace: the default kernel)\n"
         "  -s, --scheme SCHEME   " +
         schemes + " | colour  (default: " + SchemeName(c64::kColourSchemes[c64::kGreyscale]) +
         ";\n"
         "                        the colours of prg, drazlace, truepaint, d64 and\n"
         "                        --colour-preview, and the colours -d interlace dithers for).\n"
         "                        colour (or color): the picture's own colours, chosen per\n"
         "                        4 x 8 cell, for koala, drazlace, truepaint, prg and d64;\n"
         "                        per raster line for fli and ifli\n" +
         "  -f, --format FORMAT   " + formats +
         "\n"
         "                        (default: from the output name's extension, else prg)\n"
         "  -o, --output FILE     the output file, for a single INPUT (\"-\" writes to standard\n"
         "                        output); for d64, the disk with every INPUT on it\n"
         "  -O, --output-dir DIR  for one or more INPUTs: DIR/<input name without its\n"
         "                        extension>.<extension of the format>; DIR must exist\n"
         "                        (it is not made: a missing DIR fails the run at once)\n"
         "      --preview FILE    also write the simulated preview as a PNG; single INPUT;\n"
         "                        grey schemes only (-s colour: --colour-preview)\n"
         "      --colour-preview FILE\n"
         "                        also write what a PAL screen shows, in colour, as a PNG;\n"
         "                        single INPUT\n"
         "      --preview-scale N\n"
         "                        enlarge the colour preview N times, 1-4 (default: 1)\n"
         "      --palette NAME    " +
         palettes + "  (default: " + PaletteName(imaging::kPalettes[0]) +
         "): the C64's colours\n"
         "                        in the colour preview, and those -s colour aims at\n"
         "      --flicker LEVEL   " +
         flickers +
         "  (default: medium): with -s colour, how\n"
         "                        much drazlace, truepaint, ifli, prg and d64 may flicker for\n"
         "                        colour and detail: low for an emulator or a 60 Hz screen,\n"
         "                        where flicker shows most; medium for most screens; high for\n"
         "                        a PAL CRT, whose glow hides it (koala and fli never flicker)\n"
         "      --pack            drazlace: write the packed file\n"
         "      --disk-name NAME  d64: the disk's name, up to 16 characters (default: " +
         std::string(kDefaultDiskName) +
         ")\n"
         "      --disk-id ID      d64: the disk's id, 1 or 2 characters (default: " +
         std::string(kDefaultDiskId) +
         ")\n"
         "  -j, --jobs N          convert N INPUTs at a time, 1-" +
         std::to_string(kMostJobs) +
         " (default: one per processor)\n"
         "  -q, --quiet           say only what failed: no progress line, no line for each\n"
         "                        file written and no summary, no note of a picture larger\n"
         "                        than the screen converted without -r\n"
         "  -h, --help            show this help\n"
         "  -V, --version         show the version\n"
         "\n"
         "Photos: framing to the 320 x 200 screen, grey and tone\n"
         "  -r, --resize MODE     " +
         Alternatives(kFramings, EntryName) +
         "  (default: none)\n"
         "                        none: the top-left 320 x 200, white where smaller; fit: the\n"
         "                        whole picture, padded; fill: covers the screen, cropped;\n"
         "                        stretch: the whole picture on the whole screen. Without -r,\n"
         "                        a picture larger than 320 x 200 is noted on standard error\n"
         "      --gravity G       the part fill keeps (default: center):\n"
         "                        " +
         Alternatives(kGravities, EntryName) +
         "\n"
         "      --pad COLOUR      fit's border: a grey 0-255 or #rrggbb  (default: black)\n"
         "      --pixel-aspect A  " +
         Alternatives(kAspects, EntryName) +
         "  (default: pal; fit and fill keep\n"
         "                        shapes on the C64's non-square pixels)\n"
         "      --grey RULE       " +
         Alternatives(kGreyRules, EntryName) +
         "  (default: average, (R+G+B)/3; luma: Rec. 601;\n"
         "                        -s colour keeps the colours and uses no grey rule)\n"
         "      --brightness N    from -100 to 100  (default: 0)\n"
         "      --contrast N      from -100 to 100  (default: 0)\n"
         "      --gamma G         from 0.2 to 5  (default: 1; above 1 lightens)\n"
         "      --levels MODE     " +
         Alternatives(kLevelModes, EntryName) +
         "  (default: none; auto stretches the greys so\n"
         "                        that 0.5 % of the pixels clip at each end)\n"
         "\n"
         "Formats and the names -O and the default naming give them:\n" +
         FormatLines() +
         "A name ending .mci alone means the raw image, so True Paint needs -f truepaint. The\n"
         "names .kla and .koa choose koala, which holds the picture's own colours only, so\n"
         "always -s colour. With --pack drazlace is packed. A d64 disk holds up to 10 INPUTs\n"
         "as programs (7 in colour) and needs -o. The colour conversion (-s colour) cannot\n"
         "be written as mci, which has no room for colours. fli and ifli (the names .bml,\n"
         ".gun and .ifl) are colour only too: FLI gives every raster line of a cell its own\n"
         "two screen colours and every line its own background, IFLI is two FLI frames shown\n"
         "by turns; both show screen columns 24-319, the leftmost 24 are kept black.\n"
         "fli-prg and ifli-prg are our programs that show them (LOAD and RUN, PAL or NTSC).\n"
         "\n"
         "\n"
         "C64 pictures in: Koala (.kla, .koa), Drazlace (plain or packed, .drl), True Paint\n"
         "(.mci), FLI Graph (.bml), Gunpaint (.gun, .ifl), our grey, colour, FLI and IFLI\n"
         "programs (.prg), a .d64 disk (its first picture program) and the raw MCI image (by\n"
         "the name .mci and its 16,384 bytes), told apart by their bytes, on standard input\n"
         "and FIFOs too; the name breaks a tie (any 16,384 bytes named .mci are a raw MCI\n"
         "image), and a BMP, PNG, JPEG, GIF or WebP signature\n"
         "wins only where the C64 reading fails. Each is written with its own frames and\n"
         "colours where the format can hold them (exact), with its frames but not its\n"
         "colours where the format has no room for them (frames: the raw MCI image is shown\n"
         "in Greyscale), else converted again from what a PAL screen shows of it (again:\n"
         "with -s colour or a grey -s; without -s, a colour picture in colour); standard\n"
         "error says so unless -q. png shows the picture itself (screen). A Koala in an\n"
         "interlace format is in both frames, so the screen shows it half a pixel softer\n"
         "than the Koala file. A Drazlace whose frame B is unshifted (shift flag 0) goes\n"
         "exactly only into drazlace. A damaged file is refused with the reason.\n"
         "An INPUT disk.d64:NAME is the picture program NAME on the disk (in any letter\n"
         "case), written as disk.NAME.<extension>; a NAME not on the disk is refused with\n"
         "the names there. A file whose own name holds the ':' is that file.\n" +
         conversion::MovesTable() +
         "\n"
         "Without -o and -O, each output goes next to its input: <input without "
         "extension>.<extension>.\n"
         "An existing output file is replaced, but never an INPUT of the run.\n"
         "Each file written is a line on standard error, \"photo.jpg -> photo.prg (C64 program,\n"
         "16,641 bytes)\" (with a UTF-8 arrow in a UTF-8 locale), and several INPUTs end with\n"
         "a line of how many converted in how long.\n"
         "\n"
         "Examples:\n"
         "  " +
         program + " photo.png                      # writes photo.prg\n" + "  " + program +
         " -d jarvis -s cold-blue -o title.prg title.jpg\n" + "  " + program +
         " -f mci -O build/c64 art/*.bmp  # build/c64/<name>.mci for each\n" + "  " + program +
         " -s skin-tone -o pictures.d64 a.jpg b.png c.bmp\n" + "  " + program +
         " --colour-preview look.png --preview-scale 2 -s skin-tone photo.jpg\n" + "  " + program +
         " -s colour -r fill -f truepaint photo.jpg  # in its own colours\n" + "  " + program +
         " -r fill -o photo.kla photo.jpg           # a Koala picture\n" + "  " + program +
         " -r fill --levels auto -d jarvis photo.jpg   # a photo to the screen\n" +
         "  " + program + " picture.kla -o picture.png --preview-scale 2  # see a Koala\n" +
         "  " + program + " -f truepaint picture.drl     # Drazlace to True Paint, exactly\n" +
         "  " + program + " -f png pictures.d64:SUNSET  # see one program of a disk\n" +
         "\n"
         "Exit status: 0 when every INPUT was converted, 1 when any failed, 2 for a usage error.\n";
}

}  // namespace quellmoor::cli
