#include "cli/Cli.h"

#include "c64/DiskImage.h"
#include "c64/SafeFile.h"
#include "cli/ConvertError.h"
#include "cli/Converter.h"
#include "cli/Options.h"
#include "cli/PngWriter.h"
#include "picture/PictureReader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace quellmoor::cli {

namespace {

namespace fs = std::filesystem;

constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

// "[3/10] path/to/picture.bmp" on one terminal line, redrawn for each INPUT and erased at the
// end, so that it never mixes with the error lines or stays behind.
class Progress {
 public:
  Progress(const Console& console, bool enabled) : console_(console), enabled_(enabled) {}

  void Show(std::size_t number, std::size_t count, const std::string& input) {
    if (!enabled_) return;
    std::string line = "[";
    line += std::to_string(number);
    line += '/';
    line += std::to_string(count);
    line += "] ";
    line += input;
    // A line longer than the terminal wraps, and "\r" would then erase only its last part.
    const std::size_t width =
        console_.columns > 1 ? static_cast<std::size_t>(console_.columns - 1) : 1;
    if (line.size() > width) {
      std::size_t cut = width;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // UTF-8
      line.resize(cut);
    }
    std::fprintf(console_.err, "\r\033[K%s", line.c_str());
    std::fflush(console_.err);
    shown_ = true;
  }

  void Clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", console_.err);
    std::fflush(console_.err);
    shown_ = false;
  }

 private:
  const Console& console_;
  bool enabled_;
  bool shown_ = false;
};

// The files this run has written. No output may replace the INPUT it is made from, or a file
// written earlier in the same run (as a.bmp and a.png would with -O): the first would lose the
// picture, the second an output reported as written.
class WrittenFiles {
 public:
  void Check(const std::string& path, const std::string& input) const {
    std::error_code error;
    if (fs::equivalent(path, input, error))
      throw ConvertError("the output " + path + " would replace the INPUT itself");
    if (const auto it = written_.find(Key(path)); it != written_.end())
      throw ConvertError("the output " + path + " was already written from " + it->second);
  }
  void Add(const std::string& path, const std::string& input) {
    written_.emplace(Key(path), input);
  }

 private:
  // By spelling, made absolute and normal ("out//./a.prg" is "out/a.prg"); links are not
  // followed, which would cost a system call for every folder of every name.
  static fs::path Key(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? fs::path(path) : absolute).lexically_normal();
  }
  std::map<fs::path, std::string> written_;
};

void WriteAll(std::FILE* out, std::span<const std::uint8_t> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0)
    throw ConvertError(std::string("cannot write to standard output: ") + std::strerror(errno));
}

void Emit(const std::string& path, std::span<const std::uint8_t> bytes, const std::string& input,
          const Console& console, WrittenFiles& written) {
  if (path == "-") {
    WriteAll(console.out, bytes);
    return;
  }
  written.Check(path, input);
  c64::SaveFile(path, bytes);
  written.Add(path, input);
}

// The program files of the pictures bound for a disk, and the names they came from.
struct DiskContents {
  std::vector<std::vector<std::uint8_t>> programs;
  std::vector<std::string> inputs;
};

// The working objects of a run, kept from one INPUT to the next.
struct Workspace {
  picture::PictureReader reader;
  Converter converter;
  WrittenFiles written;
  DiskContents disk;
};

void ConvertOne(const std::string& input, const Options& options, OutputFormat format,
                Workspace& work, const Console& console) {
  Converter& converter = work.converter;
  WrittenFiles& written = work.written;
  const imaging::Adjustments& adjustments = options.adjustments;
  const picture::Picture picture =
      work.reader.Read(input, picture::OptionsFor(adjustments.framing));
  converter.Convert(picture.For(adjustments.framing), options.dither, adjustments, options.scheme);
  const std::span<const std::uint8_t> output =
      converter.Output(format, options.scheme, options.pack);
  if (format == OutputFormat::kD64) {
    work.disk.programs.emplace_back(output.begin(), output.end());
    work.disk.inputs.push_back(input);
  } else {
    Emit(OutputPath(options, input, format), output, input, console, written);
  }
  if (options.preview)
    Emit(*options.preview, EncodeGreyPng(converter.Preview()), input, console, written);
  if (options.colourPreview)
    Emit(*options.colourPreview,
         EncodeRgbPng(
             converter.ColourPreview(options.scheme, options.palette, options.previewScale)),
         input, console, written);
}

// The disk with every picture that converted, in the order given.
void WriteDisk(const Options& options, Workspace& work, const Console& console) {
  std::vector<std::string> stems;
  for (const std::string& input : work.disk.inputs)
    stems.push_back(fs::path(input).stem().string());
  const std::vector<std::string> names = c64::DirectoryNames(stems);
  std::vector<c64::DiskFile> files;
  for (std::size_t i = 0; i < names.size(); ++i) files.push_back({names[i], work.disk.programs[i]});
  const std::vector<std::uint8_t> image =
      c64::BuildDiskImage(files, options.diskName.value_or(std::string(kDefaultDiskName)),
                          options.diskId.value_or(std::string(kDefaultDiskId)));
  const std::string& path = *options.output;
  if (path != "-") {
    for (const std::string& input : work.disk.inputs) work.written.Check(path, input);
  }
  Emit(path, image, work.disk.inputs.front(), console, work.written);
}

}  // namespace

int Run(std::span<const std::string_view> args, const Console& console) {
  const std::string program(kProgramName);
  Options options;
  try {
    options = ParseOptions(args);
  } catch (const UsageError& error) {
    std::fprintf(console.err, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(),
                 error.what(), program.c_str());
    return kUsageError;
  }
  if (options.help) {
    std::fputs(HelpText().c_str(), console.out);
    return kAllConverted;
  }
  if (options.version) {
    std::fprintf(console.out, "%s %s\n", program.c_str(), QUELLMOOR_VERSION);
    return kAllConverted;
  }

  const OutputFormat format = ChooseFormat(options);
  const std::size_t count = options.inputs.size();
  Progress progress(console, count > 1 && console.errIsTerminal && !options.quiet);
  Workspace work;
  int status = kAllConverted;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& input = options.inputs[i];
    progress.Show(i + 1, count, input);
    std::string failure;
    try {
      ConvertOne(input, options, format, work, console);
      continue;
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    } catch (const std::exception& error) {
      failure = error.what();
    }
    progress.Clear();
    std::fprintf(console.err, "%s: %s: %s\n", program.c_str(), input.c_str(), failure.c_str());
    status = kSomeFailed;
  }
  progress.Clear();
  if (format == OutputFormat::kD64 && !work.disk.programs.empty()) {
    try {
      WriteDisk(options, work, console);
    } catch (const std::exception& error) {
      std::fprintf(console.err, "%s: %s: %s\n", program.c_str(), options.output->c_str(),
                   error.what());
      status = kSomeFailed;
    }
  }
  return status;
}

}  // namespace quellmoor::cli
