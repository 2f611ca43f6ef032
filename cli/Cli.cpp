#include "cli/Cli.h"

#include "c64/C64Picture.h"
#include "c64/DiskImage.h"
#include "c64/SafeFile.h"
#include "cli/ConvertError.h"
#include "cli/Options.h"
#include "cli/OrderedWork.h"
#include "picture/PictureReader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "conversion/Conversion.h"
#include "conversion/Input.h"
#include "conversion/InputFile.h"
#include "conversion/Moves.h"
#include "conversion/PngFile.h"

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

// The files this run writes, by where they land (the real folder and name, links followed as a
// save follows them), and its INPUTs, by device and inode. No output may replace an INPUT of the
// run (its own, which would lose the picture, or another's, as "x.png x.prg" would), or a file
// written earlier in the same run (as a.bmp and a.png would with -O, or "a.png link/a.jpg" with
// link a link to "."): the first would lose a picture, the second an output reported as written.
class WrittenFiles {
 public:
  using Key = std::tuple<std::uint64_t, std::uint64_t, std::string>;

  // `inputs` as given, for the messages; `paths`, the files they read (a disk for "disk.d64:NAME").
  WrittenFiles(const std::vector<std::string>& inputs, const std::vector<std::string>& paths)
      : inputs_(inputs) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      struct stat status {};
      if (paths[i] == kStandardInput ? ::fstat(STDIN_FILENO, &status) == 0
                                     : ::stat(paths[i].c_str(), &status) == 0)
        inputIds_.emplace(std::pair<std::uint64_t, std::uint64_t>(status.st_dev, status.st_ino), i);
    }
  }

  // Throws ConvertError when the output `path` of INPUT `input`, to be saved at `target` (as
  // SaveBatch::Add finds it), may not be written; else returns its key for Add. `alsoWritten`:
  // the keys of this INPUT's files checked before.
  Key Check(const c64::SaveTarget& target, const std::string& path, std::size_t input,
            const std::vector<Key>& alsoWritten) const {
    if (target.exists) {
      const auto it = inputIds_.find({target.device, target.inode});
      if (it != inputIds_.end() && it->second == input)
        throw ConvertError("the output " + path + " would replace the INPUT itself");
      if (it != inputIds_.end())
        throw ConvertError("the output " + path + " would replace the INPUT " +
                           inputs_[it->second]);
    }
    Key key{target.folderDevice, target.folderInode, target.name};
    if (const auto it = written_.find(key); it != written_.end())
      throw ConvertError("the output " + path + " was already written from " + inputs_[it->second]);
    if (std::find(alsoWritten.begin(), alsoWritten.end(), key) != alsoWritten.end())
      throw ConvertError("the output " + path + " was already written from " + inputs_[input]);
    return key;
  }
  void Add(const Key& key, std::size_t input) { written_.emplace(key, input); }

 private:
  const std::vector<std::string>& inputs_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> inputIds_;
  std::map<Key, std::size_t> written_;  // the INPUT each came from
};

// 23529 as "23,529", as the help gives sizes.
std::string WithCommas(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

// How the lines name an INPUT or an output: as given, "-" as the stream it stands for.
std::string Shown(const std::string& name, const char* stream) {
  return name == kStandardInput ? std::string(stream) : name;
}

// "coffee.jpg → coffee.prg (C64 program, 23,529 bytes)": a file in place. `from` is the INPUT,
// or the INPUTs of a disk as one text.
std::string WrittenLine(const std::string& from, const std::string& path, std::string_view what,
                        std::size_t bytes, const Console& console) {
  return from + (console.utf8 ? " \xE2\x86\x92 " : " -> ") + Shown(path, "standard output") + " (" +
         std::string(what) + ", " + WithCommas(bytes) + " bytes)";
}

// "a.jpg, b.png and c.bmp": the INPUTs on a disk, in their order.
std::string Listed(const std::vector<std::string>& inputs, const std::vector<std::size_t>& which) {
  std::string text;
  for (std::size_t k = 0; k < which.size(); ++k) {
    if (k > 0) text += k + 1 == which.size() ? " and " : ", ";
    text += Shown(inputs[which[k]], "standard input");
  }
  return text;
}

// "3 INPUTs converted in 0.42 s", or "2 of 3 INPUTs converted in 0.42 s (1 failed)".
std::string Summary(std::size_t converted, std::size_t count, double seconds) {
  char time[32];
  std::snprintf(time, sizeof time, seconds < 10 ? "%.2f s" : "%.1f s", seconds);
  if (converted == count) return std::to_string(count) + " INPUTs converted in " + time;
  return std::to_string(converted) + " of " + std::to_string(count) + " INPUTs converted in " +
         time + " (" + std::to_string(count - converted) + " failed)";
}

void WriteAll(std::FILE* out, std::span<const std::uint8_t> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0)
    throw ConvertError(std::string("cannot write to standard output: ") + std::strerror(errno));
}

// The program files of the pictures bound for a disk, and the names they came from.
struct DiskContents {
  std::vector<std::vector<std::uint8_t>> programs;
  std::vector<std::size_t> inputs;  // by number
};

// What a worker made of one INPUT: its files in the order they are written, then what went
// wrong, if anything, after the last of them.
struct Converted {
  struct File {
    const std::string* path;  // "-" for standard output; nullptr for the disk's program
    std::vector<std::uint8_t> bytes;
    std::string_view what;  // what the file is, for the line that reports it
  };
  std::vector<File> files;
  std::string failure;
  std::string note;      // for standard error, once, when it is taken
  bool stopped = false;  // the read was stopped by a stop signal: neither done nor failed
};

// The system's reason why `input` cannot be opened as a picture, as ": reason", or nothing when
// it can be opened now.
std::string WhyNotOpened(const std::string& input) {
  const int fd = ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ": " + std::generic_category().message(errno);
  struct stat status {};
  const bool known = ::fstat(fd, &status) == 0;
  ::close(fd);
  if (known && S_ISDIR(status.st_mode)) return ": " + std::generic_category().message(EISDIR);
  if (known && !S_ISREG(status.st_mode))
    return ": not a regular file (a pipe or device cannot be read; save the picture to a file)";
  return {};
}

// A picture larger than the screen, converted without -r, gives its top-left corner alone: what
// a new user rarely expects of a photo, so it is said once for each such INPUT.
std::string CornerNote(const picture::Picture& picture, const Options& options) {
  if (options.framingChosen || options.quiet) return {};
  if (picture.width <= imaging::kPictureWidth && picture.height <= imaging::kPictureHeight)
    return {};
  return std::to_string(picture.width) + " x " + std::to_string(picture.height) +
         ", only its top-left " + std::to_string(imaging::kPictureWidth) + " x " +
         std::to_string(imaging::kPictureHeight) + " is used; -r fill frames the whole picture";
}

// An INPUT "disk.d64:NAME" picks the picture program NAME on the disk image disk.d64, unless a
// file of that whole name is there (a name may hold ':'): the file to read, and the program.
struct InputFile {
  std::string path;
  std::optional<std::string> program;
};

InputFile Locate(const std::string& input) {
  const std::size_t colon = input.rfind(':');
  if (input == kStandardInput || colon == std::string::npos || colon == 0 ||
      colon + 1 == input.size() || input.find('/', colon) != std::string::npos)
    return {input, std::nullopt};
  struct stat status {};
  if (::stat(input.c_str(), &status) == 0 || errno != ENOENT) return {input, std::nullopt};
  const std::string disk = input.substr(0, colon);
  // Neither there: the whole name is what cannot be opened.
  if (::stat(disk.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {input, std::nullopt};
  return {disk, input.substr(colon + 1)};
}

// The picture program `program` on the disk image `in` holds, which was read from `path`.
std::unique_ptr<c64::C64PictureFile> PickedProgram(const conversion::Input& in,
                                                   const std::string& path,
                                                   const std::string& program) {
  if (!in.c64)
    throw ConvertError(path + " is not a disk image: \":" + program +
                       "\" picks a picture program on a .d64 disk");
  return conversion::ReadC64Input(in.c64Bytes, path, program);
}

// Reads and converts one INPUT, the file `input` (and on it, a disk image, `program`), with a
// worker's own reader and conversion. Never throws.
Converted ConvertOne(const std::string& input, const std::optional<std::string>& program,
                     const std::string& outputPath, const Options& options, OutputFormat format,
                     picture::PictureReader& reader, conversion::Conversion& conversion,
                     const std::atomic<bool>* stop) {
  Converted result;
  try {
    const imaging::Adjustments& adjustments = options.adjustments;
    conversion::Settings settings;
    settings.adjustments = adjustments;
    settings.dither = options.dither;
    settings.colour = options.colour;
    settings.scheme = options.scheme;
    // Converted once, in the layout of the format written; the colour preview shows it.
    settings.colourSettings.layout = conversion::Info(format).layout;
    settings.colourSettings.palette = options.palette;
    settings.colourSettings.flicker = options.flicker;
    // A C64 picture file is read as the picture itself, any other as a picture to convert; "-"
    // is standard input. Both are told apart by conversion/Input.h's rule.
    picture::ReadOptions readOptions = picture::OptionsFor(adjustments.framing);
    readOptions.stop = stop;
    conversion::Input in = input == kStandardInput
                               ? conversion::ReadInput(stdin, input, reader, readOptions)
                               : conversion::ReadInput(input, reader, readOptions);
    if (program) in.c64 = PickedProgram(in, input, *program);
    if (in.c64) {
      settings.colour =
          conversion::ReconvertsInColour(*in.c64, format, options.colour, options.schemeGiven);
      if (!options.quiet) result.note = conversion::MoveNote(*in.c64, format);
      conversion.SetC64Picture(std::move(in.c64));
    } else {
      result.note = CornerNote(in.picture, options);
      conversion.SetPicture(std::move(in.picture.corner), std::move(in.picture.whole));
    }
    conversion.SetSettings(settings);
    conversion::FileOptions fileOptions;
    fileOptions.pack = options.pack;
    fileOptions.palette = options.palette;
    fileOptions.scale = options.previewScale;
    // A disk is written once every INPUT's program is made.
    const bool disk = conversion::Info(format).disk;
    std::vector<std::uint8_t> output;
    if (disk) {
      const std::span<const std::uint8_t> program = conversion.Program();
      output.assign(program.begin(), program.end());
    } else {
      output = conversion::FileBytes(conversion, format, fileOptions);
    }
    result.files.push_back(
        {disk ? nullptr : &outputPath, std::move(output), conversion::Info(format).what});
    if (options.preview)
      result.files.push_back(
          {&*options.preview, conversion::EncodeGreyPng(conversion.Fields().even), "preview"});
    if (options.colourPreview)
      result.files.push_back({&*options.colourPreview,
                              conversion::ScreenPng(conversion, fileOptions), "colour preview"});
  } catch (const picture::ReadStopped&) {
    result.stopped = true;
  } catch (const std::bad_alloc&) {
    result.failure = "out of memory";
  } catch (const bitmap::BitmapError& error) {
    result.failure = error.what();
    if (error.Fault() == bitmap::BitmapFault::kCannotOpen) result.failure += WhyNotOpened(input);
  } catch (const std::exception& error) {
    result.failure = error.what();
  }
  // One line a failure: the BMP reader's messages of two lines (as the window shows them) are
  // joined.
  std::replace(result.failure.begin(), result.failure.end(), '\n', ' ');
  if (!result.failure.empty()) result.files.clear();
  return result;
}

// The disk with every picture that converted, in the order given, each named after its INPUT
// (a program picked on a disk, after its name). Returns its size.
std::size_t WriteDisk(const Options& options, const std::vector<InputFile>& files,
                      const DiskContents& disk, WrittenFiles& written, const Console& console) {
  std::vector<std::string> stems;
  for (const std::size_t input : disk.inputs)
    stems.push_back(files[input].program.value_or(fs::path(files[input].path).stem().string()));
  const std::vector<std::uint8_t> image = c64::BuildPictureDisk(
      stems, disk.programs, options.diskName.value_or(std::string(kDefaultDiskName)),
      options.diskId.value_or(std::string(kDefaultDiskId)));
  const std::string& path = *options.output;
  if (path == "-") {
    WriteAll(console.out, image);
    return image.size();
  }
  const std::vector<WrittenFiles::Key> none;
  c64::SaveBatch batch;
  batch.Add(path, image, [&](const c64::SaveTarget& target) {
    for (const std::size_t input : disk.inputs) written.Check(target, path, input, none);
  });
  if (auto failures = batch.Commit(); !failures.empty() && failures.front())
    throw *failures.front();
  return image.size();
}

// The files of at most this many INPUTs are saved with one flush, so that error lines (which
// wait for the flush, to keep the INPUTs' order) and open temporary files never pile up.
constexpr std::size_t kInputsPerFlush = 256;

// How many INPUTs the threads may convert ahead of the one being saved: enough to go on
// converting while a flush waits for the disk (about 10 ms on a busy disk, 100 or more
// pictures), with their files (16 to 24 KB each) held meanwhile.
constexpr std::size_t kConvertedAhead = 128;

// The INPUTs handled since the last flush and how each fared so far.
struct Pending {
  std::size_t inputs = 0;
  std::map<std::size_t, std::string> failures;              // by INPUT number
  std::vector<std::size_t> fileOwners;                      // the INPUT of each file in the batch
  std::vector<std::string> fileLines;                       // the line of each, once it is in place
  std::map<std::size_t, std::vector<std::string>> written;  // lines of files in place, by INPUT
};

std::size_t Threads(const Options& options) {
  if (options.jobs != 0) return options.jobs;
  return std::max(1u, std::thread::hardware_concurrency());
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

  // -O's folder must be there, as -o's is: it is not made, so that a mistyped name makes
  // nothing. Said once, before any work.
  if (options.outputDir) {
    struct stat status {};
    std::string why;
    if (::stat(options.outputDir->c_str(), &status) != 0)
      why = errno == ENOENT ? "no such folder (-O does not make it: mkdir -p it first)"
                            : std::generic_category().message(errno);
    else if (!S_ISDIR(status.st_mode))
      why = "not a folder, as -O needs";
    if (!why.empty()) {
      std::fprintf(console.err, "%s: %s: %s\n", program.c_str(), options.outputDir->c_str(),
                   why.c_str());
      return kSomeFailed;
    }
  }

  const auto started = std::chrono::steady_clock::now();
  const OutputFormat format = ChooseFormat(options);
  const std::vector<std::string>& inputs = options.inputs;
  const std::size_t count = inputs.size();
  std::vector<std::string> outputPaths;
  std::vector<InputFile> files;
  std::vector<std::string> paths;
  for (const std::string& input : inputs) {
    files.push_back(Locate(input));
    paths.push_back(files.back().path);
    outputPaths.push_back(
        OutputPath(options, files.back().path, format, files.back().program.value_or("")));
  }
  // Standard input has no name to name an output after, and can be read once.
  std::vector<std::string> refused(count);
  bool standardInputTaken = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (inputs[i] != kStandardInput) continue;
    if (standardInputTaken)
      refused[i] = "standard input is read once, for the first INPUT -";
    else if (!options.output)
      refused[i] = "standard input has no name to name its output after: use -o/--output";
    standardInputTaken = true;
  }

  OrderedWork<Converted> work(
      count, std::min(Threads(options), count),
      [&] {
        auto reader = std::make_shared<picture::PictureReader>();
        auto conversion = std::make_shared<conversion::Conversion>();
        return [&, reader, conversion](std::size_t i) {
          if (!refused[i].empty()) {
            Converted result;
            result.failure = refused[i];
            return result;
          }
          return ConvertOne(files[i].path, files[i].program, outputPaths[i], options, format,
                            *reader, *conversion, console.stopReading);
        };
      },
      console.interrupted, kConvertedAhead);

  Progress progress(console, count > 1 && console.errIsTerminal && !options.quiet);
  WrittenFiles written(inputs, paths);
  DiskContents disk;
  c64::SaveBatch batch;
  Pending pending;
  std::size_t firstPending = 0;  // the first INPUT since the last flush
  std::size_t converted = 0;     // INPUTs whose files are all in place
  int status = kAllConverted;
  // Puts the batch's files in place and reports the INPUTs since the last flush, in their order:
  // the files in place (unless -q), then the failure.
  const auto flush = [&] {
    const std::vector<std::optional<c64::SaveError>> failures = batch.Commit();
    for (std::size_t f = 0; f < failures.size(); ++f) {
      if (failures[f])
        pending.failures.emplace(pending.fileOwners[f], failures[f]->what());
      else
        pending.written[pending.fileOwners[f]].push_back(std::move(pending.fileLines[f]));
    }
    if (!pending.failures.empty() || (!options.quiet && !pending.written.empty())) progress.Clear();
    for (std::size_t i = firstPending; i < firstPending + pending.inputs; ++i) {
      if (!options.quiet)
        for (const std::string& line : pending.written[i])
          std::fprintf(console.err, "%s\n", line.c_str());
      if (const auto failure = pending.failures.find(i); failure != pending.failures.end()) {
        std::fprintf(console.err, "%s: %s: %s\n", program.c_str(), inputs[i].c_str(),
                     failure->second.c_str());
        status = kSomeFailed;
      } else {
        ++converted;
      }
    }
    firstPending += pending.inputs;
    pending = {};
  };
  // Hands on the files of INPUT i, all of them or none: its saved files go to the batch (in
  // place at the flush), then standard output is written, once every other file of the INPUT
  // has been written, as bytes sent down a pipe cannot be taken back. Returns the failure.
  const auto emit = [&](std::size_t i, const Converted& converted) {
    std::string failure = converted.failure;
    const std::size_t mark = batch.Size();
    std::vector<WrittenFiles::Key> keys;
    std::vector<std::string> lines;  // of the files added to the batch
    const auto line = [&](const Converted::File& file) {
      return WrittenLine(Shown(inputs[i], "standard input"), *file.path, file.what,
                         file.bytes.size(), console);
    };
    try {
      if (failure.empty()) {
        for (const Converted::File& file : converted.files) {
          if (file.path == nullptr || *file.path == "-") continue;
          // The place is looked up once, to check it and to write there.
          batch.Add(*file.path, file.bytes, [&](const c64::SaveTarget& target) {
            keys.push_back(written.Check(target, *file.path, i, keys));
          });
          lines.push_back(line(file));
        }
        for (const Converted::File& file : converted.files)
          if (file.path != nullptr && *file.path == "-") {
            WriteAll(console.out, file.bytes);
            pending.written[i].push_back(line(file));
          }
      }
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (!failure.empty()) {
      for (const std::string& leftover : batch.DiscardFrom(mark)) failure += "; " + leftover;
      return failure;
    }
    for (const WrittenFiles::Key& key : keys) written.Add(key, i);
    pending.fileOwners.resize(batch.Size(), i);
    for (std::string& added : lines) pending.fileLines.push_back(std::move(added));
    for (const Converted::File& file : converted.files) {
      if (file.path != nullptr) continue;
      disk.programs.push_back(file.bytes);
      disk.inputs.push_back(i);
    }
    return failure;
  };

  const auto stopped = [&console] {
    return console.interrupted != nullptr && console.interrupted->load() != 0;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<Converted> converted = work.Next(console.interrupted);
    if (!converted || converted->stopped) break;
    if (!converted->note.empty()) {
      progress.Clear();
      std::fprintf(console.err, "%s: %s: %s\n", program.c_str(), inputs[i].c_str(),
                   converted->note.c_str());
    }
    progress.Show(i + 1, count, inputs[i]);
    std::string failure;
    try {
      failure = emit(i, *converted);
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    }
    ++pending.inputs;
    if (!failure.empty()) pending.failures.emplace(i, failure);
    if (pending.inputs == kInputsPerFlush && !stopped()) flush();
  }
  if (stopped()) {
    // Stopped by a signal: what is not in place yet is dropped, temporary files and all.
    const int signal = console.interrupted->load();
    const std::vector<std::string> leftovers = batch.Discard();
    pending.fileOwners.clear();
    pending.fileLines.clear();
    // A reader that went away needs no word on it: the signal is the report.
    if (signal == SIGPIPE) pending.failures.clear();
    flush();
    progress.Clear();
    for (const std::string& leftover : leftovers)
      std::fprintf(console.err, "%s: %s\n", program.c_str(), leftover.c_str());
    return 128 + signal;
  }
  flush();
  progress.Clear();
  if (conversion::Info(format).disk && !disk.programs.empty()) {
    try {
      const std::size_t size = WriteDisk(options, files, disk, written, console);
      if (!options.quiet)
        std::fprintf(console.err, "%s\n",
                     WrittenLine(Listed(inputs, disk.inputs), *options.output,
                                 conversion::Info(format).what, size, console)
                         .c_str());
    } catch (const std::exception& error) {
      if (!stopped() || console.interrupted->load() != SIGPIPE)
        std::fprintf(console.err, "%s: %s: %s\n", program.c_str(), options.output->c_str(),
                     error.what());
      status = kSomeFailed;
      converted -= disk.inputs.size();
    }
  }
  if (stopped()) return 128 + console.interrupted->load();
  if (count > 1 && !options.quiet) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::fprintf(console.err, "%s\n", Summary(converted, count, took.count()).c_str());
  }
  return status;
}

}  // namespace quellmoor::cli
