#include "cli/Options.h"

#include "c64/Viewer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace quellmoor::cli {

namespace {

enum class Id { kDither, kScheme, kFormat, kOutput, kOutputDir, kPreview, kQuiet, kHelp, kVersion };

struct OptionSpec {
  Id id;
  char shortName;  // '\0': long form only
  std::string_view longName;
  std::string_view valueName;  // empty: a flag
};

constexpr std::array<OptionSpec, 9> kOptionSpecs = {{
    {Id::kDither, 'd', "dither", "METHOD"},
    {Id::kScheme, 's', "scheme", "SCHEME"},
    {Id::kFormat, 'f', "format", "FORMAT"},
    {Id::kOutput, 'o', "output", "FILE"},
    {Id::kOutputDir, 'O', "output-dir", "DIR"},
    {Id::kPreview, '\0', "preview", "FILE"},
    {Id::kQuiet, 'q', "quiet", ""},
    {Id::kHelp, 'h', "help", ""},
    {Id::kVersion, 'V', "version", ""},
}};

constexpr std::array<std::string_view, 2> kFormatNames = {"prg", "mci"};

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// "a, b or c"
template <typename Range, typename NameOf>
std::string Choices(const Range& range, NameOf nameOf) {
  std::string text;
  const std::size_t count = std::size(range);
  std::size_t i = 0;
  for (const auto& item : range) {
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
    if (!text.empty()) text += " | ";
    text += nameOf(item);
  }
  return text;
}

auto DitherName = [](const imaging::DitherInfo& info) { return std::string(info.name); };
auto SchemeName = [](const c64::ColourScheme& scheme) { return std::string(scheme.name); };
auto PlainName = [](std::string_view name) { return std::string(name); };

imaging::DitherMethod ParseDither(std::string_view value) {
  for (const imaging::DitherInfo& info : imaging::kDitherMethods)
    if (info.name == value) return info.method;
  throw UsageError("unknown dither " + Quoted(value) + " (choose " +
                   Choices(imaging::kDitherMethods, DitherName) + ")");
}

std::size_t ParseScheme(std::string_view value) {
  for (std::size_t i = 0; i < c64::kColourSchemes.size(); ++i)
    if (c64::kColourSchemes[i].name == value) return i;
  throw UsageError("unknown scheme " + Quoted(value) + " (choose " +
                   Choices(c64::kColourSchemes, SchemeName) + ")");
}

OutputFormat ParseFormat(std::string_view value) {
  if (value == FormatName(OutputFormat::kPrg)) return OutputFormat::kPrg;
  if (value == FormatName(OutputFormat::kMci)) return OutputFormat::kMci;
  throw UsageError("unknown format " + Quoted(value) + " (choose " +
                   Choices(kFormatNames, PlainName) + ")");
}

std::string Spelling(const OptionSpec& spec) {
  return spec.shortName != '\0'
             ? std::string("-") + spec.shortName + "/--" + std::string(spec.longName)
             : "--" + std::string(spec.longName);
}

void Apply(const OptionSpec& spec, std::string_view value, Options& options) {
  if (!spec.valueName.empty() && value.empty())
    throw UsageError(Spelling(spec) + " needs a non-empty " + std::string(spec.valueName));
  switch (spec.id) {
    case Id::kDither:
      options.dither = ParseDither(value);
      break;
    case Id::kScheme:
      options.scheme = ParseScheme(value);
      break;
    case Id::kFormat:
      options.format = ParseFormat(value);
      break;
    case Id::kOutput:
      options.output = std::string(value);
      break;
    case Id::kOutputDir:
      options.outputDir = std::string(value);
      break;
    case Id::kPreview:
      options.preview = std::string(value);
      break;
    case Id::kQuiet:
      options.quiet = true;
      break;
    case Id::kHelp:
      options.help = true;
      break;
    case Id::kVersion:
      options.version = true;
      break;
  }
}

const OptionSpec* FindShort(char name) {
  for (const OptionSpec& spec : kOptionSpecs)
    if (spec.shortName == name) return &spec;
  return nullptr;
}

const OptionSpec* FindLong(std::string_view name) {
  for (const OptionSpec& spec : kOptionSpecs)
    if (spec.longName == name) return &spec;
  return nullptr;
}

void CheckCombination(const Options& options) {
  if (options.inputs.empty()) throw UsageError("no INPUT given");
  const std::size_t count = options.inputs.size();
  if (options.output && options.outputDir)
    throw UsageError("-o/--output and -O/--output-dir cannot be used together");
  if (options.output && count > 1)
    throw UsageError("-o/--output names one file but " + std::to_string(count) +
                     " INPUTs were given (use -O/--output-dir DIR)");
  if (options.preview && count > 1)
    throw UsageError("--preview takes a single INPUT, " + std::to_string(count) + " were given");
  if (options.output == "-" && options.preview == "-")
    throw UsageError("-o - and --preview - cannot both write to standard output");
}

}  // namespace

std::string_view FormatName(OutputFormat format) {
  return format == OutputFormat::kMci ? kFormatNames[1] : kFormatNames[0];
}

std::optional<OutputFormat> FormatFromName(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  const std::size_t slash = fileName.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::nullopt;
  std::string extension(fileName.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == FormatName(OutputFormat::kPrg)) return OutputFormat::kPrg;
  if (extension == FormatName(OutputFormat::kMci)) return OutputFormat::kMci;
  return std::nullopt;
}

OutputFormat ChooseFormat(const Options& options) {
  if (options.format) return *options.format;
  if (options.output) {
    if (const auto fromName = FormatFromName(*options.output)) return *fromName;
  }
  return OutputFormat::kPrg;
}

std::string OutputPath(const Options& options, const std::string& input, OutputFormat format) {
  if (options.output) return *options.output;
  std::string extension = ".";
  extension += FormatName(format);
  const std::filesystem::path inputPath(input);
  if (options.outputDir)
    return (std::filesystem::path(*options.outputDir) / inputPath.stem()).string() + extension;
  return std::filesystem::path(inputPath).replace_extension(extension).string();
}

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
      optionsEnded = true;
      continue;
    }
    auto nextValue = [&](const OptionSpec& spec) -> std::string_view {
      if (i + 1 >= args.size())
        throw UsageError(Spelling(spec) + " needs a " + std::string(spec.valueName));
      return args[++i];
    };
    if (arg[1] == '-') {
      const std::string_view body = arg.substr(2);
      const std::size_t equals = body.find('=');
      const std::string_view name = body.substr(0, equals);
      const OptionSpec* spec = FindLong(name);
      if (spec == nullptr) throw UsageError("unknown option " + Quoted("--" + std::string(name)));
      if (spec->valueName.empty()) {
        if (equals != std::string_view::npos)
          throw UsageError("--" + std::string(name) + " takes no value");
        Apply(*spec, {}, options);
      } else {
        Apply(*spec, equals != std::string_view::npos ? body.substr(equals + 1) : nextValue(*spec),
              options);
      }
      continue;
    }
    for (std::size_t j = 1; j < arg.size(); ++j) {
      const OptionSpec* spec = FindShort(arg[j]);
      if (spec == nullptr) throw UsageError("unknown option " + Quoted(std::string("-") + arg[j]));
      if (spec->valueName.empty()) {
        Apply(*spec, {}, options);
        continue;
      }
      Apply(*spec, j + 1 < arg.size() ? arg.substr(j + 1) : nextValue(*spec), options);
      break;
    }
  }
  if (!options.help && !options.version) CheckCombination(options);
  return options;
}

std::string HelpText() {
  const std::string program(kProgramName);
  const std::string dithers = Alternatives(imaging::kDitherMethods, DitherName);
  const std::string schemes = Alternatives(c64::kColourSchemes, SchemeName);
  const std::string formats = Alternatives(kFormatNames, PlainName);
  return "Usage: " + program + " [OPTIONS] INPUT...\n" +
         "Converts pictures (BMP, PNG or JPEG, told apart by their content) into Commodore 64\n"
         "multicolor interlace images: a self-running .prg (16,641 bytes) or a raw MCI image\n"
         "(16,384 bytes). The top-left 320 x 200 pixels of each picture are used; a smaller\n"
         "picture is extended with white to the right and below.\n"
         "\n"
         "  -d, --dither METHOD   " +
         dithers +
         "  (default: " + DitherName(imaging::Describe(imaging::DitherMethod::kFloydSteinberg)) +
         ")\n" + "  -s, --scheme SCHEME   " + schemes +
         "  (default: " + SchemeName(c64::kColourSchemes[c64::kGreyscale]) + "; for prg)\n" +
         "  -f, --format FORMAT   " + formats +
         "  (default: from the output name's extension, else prg)\n"
         "  -o, --output FILE     the output file, for a single INPUT (\"-\" writes to standard\n"
         "                        output)\n"
         "  -O, --output-dir DIR  for one or more INPUTs: DIR/<input name without its\n"
         "                        extension>.<format>\n"
         "      --preview FILE    also write the simulated preview as a PNG; single INPUT\n"
         "  -q, --quiet           no progress line\n"
         "  -h, --help            show this help\n"
         "  -V, --version         show the version\n"
         "\n"
         "Without -o and -O, each output goes next to its input: <input without "
         "extension>.<format>.\n"
         "An existing output file is replaced.\n"
         "\n"
         "Examples:\n"
         "  " +
         program + " photo.png                      # writes photo.prg\n" + "  " + program +
         " -d jarvis -s cold-blue -o title.prg title.jpg\n" + "  " + program +
         " -f mci -O build/c64 art/*.bmp  # build/c64/<name>.mci for each\n" +
         "\n"
         "Exit status: 0 when every INPUT was converted, 1 when any failed, 2 for a usage error.\n";
}

}  // namespace quellmoor::cli
