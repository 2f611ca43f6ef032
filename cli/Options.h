#pragma once
// The command line of quellmoor-convert, parsed into a plain struct.

#include "c64/DiskImage.h"
#include "imaging/Adjustments.h"
#include "imaging/ColourConversion.h"
#include "imaging/Dither.h"
#include "imaging/Palette.h"

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/Formats.h"

namespace quellmoor::cli {

inline constexpr std::string_view kProgramName = "quellmoor-convert";
using c64::kDefaultDiskId;
using c64::kDefaultDiskName;

// A command line that cannot be run. what() is the one-line reason; the program prints it with
// a hint to --help and exits with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most INPUTs -j converts at a time.
inline constexpr std::size_t kMostJobs = 256;

// The INPUT that stands for standard input.
inline constexpr std::string_view kStandardInput = "-";

// The formats and their names and extensions are conversion::kFormats'.
using OutputFormat = conversion::Format;
using conversion::FormatExtension;
using conversion::FormatFromName;
using conversion::FormatName;

struct Options {
  imaging::DitherMethod dither = imaging::DitherMethod::kFloydSteinberg;
  std::size_t scheme = 0;    // index into c64::kColourSchemes
  bool colour = false;       // -s colour: the colour conversion (imaging::ConvertColour); no scheme
  bool schemeGiven = false;  // -s was given (koala takes colour unless it was)
  std::optional<OutputFormat> format;        // unset: from the output name, else prg
  std::optional<std::string> output;         // -o; "-" is standard output
  std::optional<std::string> outputDir;      // -O
  std::optional<std::string> preview;        // --preview; "-" is standard output
  std::optional<std::string> colourPreview;  // --colour-preview; "-" is standard output
  int previewScale = 1;                      // --preview-scale, 1-4: of the colour preview
  imaging::PaletteId palette = imaging::PaletteId::kColodore;
  // --flicker: how much the interlaced colour formats may flicker (imaging::ColourFlicker).
  imaging::ColourFlicker flicker = imaging::ColourFlicker::kMedium;
  bool flickerGiven = false;            // --flicker was given (it needs -s colour)
  bool pack = false;                    // --pack: the packed Drazlace file
  std::optional<std::string> diskName;  // --disk-name in PETSCII (c64::PetsciiName); unset:
  std::optional<std::string> diskId;    // kDefaultDiskName, kDefaultDiskId
  imaging::Adjustments adjustments;     // -r, --gravity, --pad, --pixel-aspect, --grey, tone
  bool framingChosen = false;           // -r was given (even -r none)
  std::size_t jobs = 0;                 // -j: INPUTs converted at a time; 0: one per processor
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> inputs;  // kStandardInput ("-") is standard input
};

// Parses the arguments after the program name. Short options take their value attached (-djarvis)
// or as the next argument, and flags may be grouped (-qV); long options take it after "=" or as
// the next argument; "--" ends the options. Repeating an option keeps the last value.
// Throws UsageError for an unknown option, a missing or unknown value, no INPUT (unless -h or -V),
// a number out of its range (the message gives the range), or a combination that cannot work: -o or
// a preview with several INPUTs (-o with a d64 disk excepted), -o with -O, more than one of -o,
// --preview and --colour-preview naming "-", a disk without -o or with more than 10 INPUTs (7 in
// colour), --pack
// without drazlace, and --disk-name or --disk-id without d64. Colour: -s colour with mci (no room
// for colours) or with --preview (the grey preview), and koala with a grey -s, are refused;
// koala without -s takes colour.
Options ParseOptions(std::span<const std::string_view> args);

// The format to write: -f, else the extension of the -o name, else prg.
OutputFormat ChooseFormat(const Options& options);

// Where the output for `input` goes: the -o name as given; with -O, DIR/<input name without its
// extension><FormatExtension>; otherwise <input without its extension><FormatExtension> beside
// the input. For `program`, a picture program picked on the disk image `input`
// ("pics.d64:COFFEE"), the name is <input name without its extension>.<program> and then the
// extension: pics.COFFEE.prg.
std::string OutputPath(const Options& options, const std::string& input, OutputFormat format,
                       std::string_view program = {});

// The text of --help: usage, every option with its accepted values, examples, exit statuses.
std::string HelpText();

}  // namespace quellmoor::cli
