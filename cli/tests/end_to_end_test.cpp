// The real quellmoor-convert program, run as a process.

#include "Fixtures.h"

#include "c64/C64Picture.h"
#include "c64/ColourProgram.h"
#include "c64/DiskImage.h"
#include "c64/Drazlace.h"
#include "c64/Koala.h"
#include "c64/Mci.h"
#include "c64/TruePaint.h"
#include "c64/Viewer.h"
#include "cli/Cli.h"
#include "cli/PictureReader.h"
#include "imaging/ColourConversion.h"
#include "imaging/ColourPicture.h"
#include "imaging/ColourPreview.h"
#include "imaging/Conversion.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "conversion/Conversion.h"
#include "conversion/Moves.h"
#include "conversion/PngFile.h"

extern char** environ;

namespace quellmoor::cli {
namespace {

namespace fs = std::filesystem;
using bitmap::Bitmap;
using testing::Bytes;
using testing::ReadFile;
using testing::TempDir;
using testing::WindowSaves;
using testing::WriteFile;

struct Outcome {
  int status = -1;
  Bytes out;
  std::string err;
};

// The environment a run of the program gets: this process's, in the locale `locale` (the C locale
// unless a test asks for another), so that its lines do not depend on where the tests run.
std::vector<std::string> Environment(const std::string& locale) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text(*variable);
    if (!text.starts_with("LC_ALL=") && !text.starts_with("LC_CTYPE=") &&
        !text.starts_with("LANG="))
      variables.emplace_back(text);
  }
  variables.push_back("LC_ALL=" + locale);
  return variables;
}

// Starts the program with `args`, standard input empty, standard output `out` (or /dev/null) and
// standard error into `errPath`; the caller waits for it.
pid_t StartProgram(const std::vector<std::string>& args, const std::string& errPath, int out = -1,
                   const std::string& locale = "C") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> argvStrings = {QUELLMOOR_CONVERT_EXE};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = Environment(locale);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs the program with `args`, standard input empty, standard output and error captured.
Outcome RunProgram(const std::vector<std::string>& args, const std::string& locale = "C") {
  TempDir capture;
  const std::string outPath = capture / "stdout", errPath = capture / "stderr";
  Outcome outcome;
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = out >= 0 ? StartProgram(args, errPath, out, locale) : -1;
  if (out >= 0) ::close(out);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << QUELLMOOR_CONVERT_EXE;
    return outcome;
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  outcome.out = ReadFile(outPath);
  const Bytes err = ReadFile(errPath);
  outcome.err.assign(err.begin(), err.end());
  return outcome;
}

// The line of a text file given as a picture.
const std::string kTextIsNoPicture =
    "not a picture (starts with text; reads BMP, PNG, JPEG, GIF, WebP and C64 pictures)";

// What the program said of its INPUTs, its notes and failures: standard error without the lines
// of the files written and of the run's summary.
std::string Said(const std::string& err) {
  std::string said;
  for (std::size_t at = 0; at < err.size();) {
    const std::size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
    const std::string_view line(err.data() + at, end - at);
    if (line.starts_with("quellmoor-convert: ")) said += line;
    at = end;
  }
  return said;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A flat-block picture: JPEG keeps it close, and its dithered result still tests the pipeline.
Bitmap Blocks(int width, int height) {
  Bitmap picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int block = (x / 16) * 5 + (y / 16) * 11;
      picture.Set(x, y,
                  bitmap::Rgb(static_cast<std::uint8_t>(block * 29 % 256),
                              static_cast<std::uint8_t>(block * 71 % 256),
                              static_cast<std::uint8_t>(block * 13 % 256)));
    }
  return picture;
}

TEST(EndToEnd, BmpPngAndJpegInputsGiveTheWindowsBytes) {
  TempDir dir;
  const Bitmap bmpPicture = testing::PhotoLike(320, 200, 21);
  const Bitmap pngPicture = testing::PhotoLike(333, 207, 22);  // cut to 320 x 200
  const Bitmap jpegPicture = Blocks(200, 120);                 // extended with white
  WriteFile(dir / "one.bmp", testing::EncodeBmp24(bmpPicture));
  WriteFile(dir / "two.png", testing::EncodeRgbPng(pngPicture, true));
  WriteFile(dir / "three.jpg", testing::EncodeJpeg(jpegPicture, false, true));

  const Outcome outcome = RunProgram({dir / "one.bmp", dir / "two.png", dir / "three.jpg"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // No progress line (standard error is not a terminal); the note of the one picture cut.
  EXPECT_EQ(Said(outcome.err),
            "quellmoor-convert: " + (dir / "two.png") +
                ": 333 x 207, only its top-left 320 x 200 is used; -r fill frames "
                "the whole picture\n");
  const auto floyd = imaging::DitherMethod::kFloydSteinberg;
  EXPECT_EQ(ReadFile(dir / "one.prg"), WindowSaves(bmpPicture, floyd, c64::kGreyscale).prg);
  EXPECT_EQ(ReadFile(dir / "two.prg"), WindowSaves(pngPicture, floyd, c64::kGreyscale).prg);
  // The JPEG as our decoder reads it: lossy, so not the picture that went in.
  EXPECT_EQ(ReadFile(dir / "three.prg"),
            WindowSaves(ReadPicture(dir / "three.jpg"), floyd, c64::kGreyscale).prg);
}

// A picture larger than the screen, converted without -r, keeps only its corner: said once for
// each such INPUT, in the INPUTs' order, and not with -q or any -r.
TEST(EndToEnd, PictureLargerThanTheScreenWithoutResizeIsNotedOncePerInput) {
  TempDir dir;
  WriteFile(dir / "screen.bmp", testing::EncodeBmp24(testing::PhotoLike(320, 200, 1)));
  WriteFile(dir / "wide.bmp", testing::EncodeBmp24(testing::PhotoLike(640, 200, 2)));
  // Over a megabyte: read by the BMP reader's file path.
  WriteFile(dir / "large.bmp", testing::EncodeBmp24(testing::PhotoLike(700, 500, 3)));
  WriteFile(dir / "tall.png", testing::EncodeRgbPng(testing::PhotoLike(200, 201, 4)));
  WriteFile(dir / "small.png", testing::EncodeRgbPng(testing::PhotoLike(100, 80, 5)));
  const auto note = [&](const std::string& name, const std::string& size) {
    return "quellmoor-convert: " + (dir / name) + ": " + size +
           ", only its top-left 320 x 200 is used; -r fill frames the whole picture\n";
  };
  const std::vector<std::string> all = {dir / "screen.bmp", dir / "wide.bmp", dir / "large.bmp",
                                        dir / "tall.png", dir / "small.png"};
  const std::string notes = note("wide.bmp", "640 x 200") + note("large.bmp", "700 x 500") +
                            note("tall.png", "200 x 201");
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  const Case cases[] = {
      {{"-j", "1"}, notes}, {{"-j", "3"}, notes}, {{"-q"}, ""},
      {{"-r", "none"}, ""}, {{"-r", "fill"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-O", dir.Path().string()});
    args.insert(args.end(), all.begin(), all.end());
    const Outcome outcome = RunProgram(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(Said(outcome.err), c.err);
  }
  const Outcome one = RunProgram({"-o", dir / "one.prg", dir / "large.bmp"});
  EXPECT_EQ(Said(one.err), note("large.bmp", "700 x 500"));
}

TEST(EndToEnd, EveryDitherAndSchemeAndBothFormats) {
  TempDir dir;
  const Bitmap picture = testing::PhotoLike(320, 200, 23);
  WriteFile(dir / "in.bmp", testing::EncodeBmp24(picture));
  for (const imaging::DitherInfo& dither : imaging::kDitherMethods) {
    for (std::size_t scheme = 0; scheme < c64::kColourSchemes.size(); ++scheme) {
      const std::string schemeName(c64::kColourSchemes[scheme].name);
      SCOPED_TRACE(std::string(dither.name) + " " + schemeName);
      const Outcome outcome = RunProgram({"-d", std::string(dither.name), "--scheme", schemeName,
                                          "-o", dir / "out.prg", dir / "in.bmp"});
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(ReadFile(dir / "out.prg"), WindowSaves(picture, dither.method, scheme).prg);
    }
    SCOPED_TRACE(std::string(dither.name) + " mci");
    // The format from the output's extension; an existing file is replaced.
    const Outcome outcome =
        RunProgram({"--dither=" + std::string(dither.name), "-o", dir / "out.MCI", dir / "in.bmp"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFile(dir / "out.MCI"), WindowSaves(picture, dither.method, 0).mci);
  }
  const Outcome outcome = RunProgram({"-f", "mci", "-O", dir.Path().string(), dir / "in.bmp"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(dir / "in.mci"),
            WindowSaves(picture, imaging::DitherMethod::kFloydSteinberg, 0).mci);
}

TEST(EndToEnd, OutputDirWithABrokenInputConvertsTheOthersAndNamesIt) {
  TempDir dir;
  fs::create_directory(dir.Path() / "out");
  const Bitmap first = testing::PhotoLike(320, 200, 31), last = testing::PhotoLike(320, 200, 32);
  WriteFile(dir / "first.bmp", testing::EncodeBmp24(first));
  const std::string text = "a text file, not a picture\n";
  WriteFile(dir / "broken.bmp", Bytes(text.begin(), text.end()));
  WriteFile(dir / "last.png", testing::EncodeRgbPng(last));

  const Outcome outcome = RunProgram({"-O", dir / "out", "-s", "skin-tone", dir / "first.bmp",
                                      dir / "broken.bmp", dir / "last.png"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(Said(outcome.err),
            "quellmoor-convert: " + (dir / "broken.bmp") + ": " + kTextIsNoPicture + "\n");
  EXPECT_EQ(FilesIn(dir.Path() / "out"), (std::vector<std::string>{"first.prg", "last.prg"}));
  const auto floyd = imaging::DitherMethod::kFloydSteinberg;
  EXPECT_EQ(ReadFile(dir / "out/first.prg"), WindowSaves(first, floyd, c64::kSkinTone).prg);
  EXPECT_EQ(ReadFile(dir / "out/last.prg"), WindowSaves(last, floyd, c64::kSkinTone).prg);
}

TEST(EndToEnd, DashWritesToStandardOutputAndNoFile) {
  TempDir dir;
  const Bitmap picture = testing::PhotoLike(320, 200, 41);
  WriteFile(dir / "in.png", testing::EncodeRgbPng(picture));
  const auto jarvis = imaging::DitherMethod::kJarvis;

  Outcome outcome = RunProgram({"-o", "-", "-d", "jarvis", "-s", "cold-blue", dir / "in.png"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, WindowSaves(picture, jarvis, c64::kColdBlue).prg);

  outcome = RunProgram({"-f", "mci", "-d", "jarvis", "-o", "-", dir / "in.png"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, WindowSaves(picture, jarvis, 0).mci);

  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"in.png"});
}

TEST(EndToEnd, PreviewPngDecodesToTheWindowsPreview) {
  TempDir dir;
  const Bitmap picture = testing::PhotoLike(300, 180, 51);
  WriteFile(dir / "in.bmp", testing::EncodeBmp24(picture));
  const Bitmap windowPreview = WindowSaves(picture, imaging::DitherMethod::kStucki, 0).preview;

  Outcome outcome = RunProgram({"-d", "stucki", "--preview", dir / "p.png", dir / "in.bmp"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(testing::DecodePngForTest(ReadFile(dir / "p.png")), windowPreview);
  EXPECT_TRUE(fs::exists(dir / "in.prg"));

  outcome = RunProgram({"-d", "stucki", "--preview", "-", "-o", dir / "x.prg", dir / "in.bmp"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(testing::DecodePngForTest(outcome.out), windowPreview);
}

TEST(EndToEnd, DrazlaceAndTruePaintHoldTheWindowsFramesInTheScheme) {
  TempDir dir;
  const Bitmap picture = testing::PhotoLike(320, 200, 61);
  WriteFile(dir / "in.bmp", testing::EncodeBmp24(picture));
  const Bytes mciBytes = WindowSaves(picture, imaging::DitherMethod::kJarvis, 0).mci;
  auto mci = std::make_unique<c64::MciImage>();
  std::copy(mciBytes.begin(), mciBytes.end(), mci->begin());
  const auto levels = c64::SchemeLevelColours(c64::kColourSchemes[c64::kSkinTone]);
  auto drazlace = std::make_unique<c64::DrazlaceFile>();
  c64::BuildDrazlace(*mci, levels, *drazlace);
  auto truePaint = std::make_unique<c64::TruePaintFile>();
  c64::BuildTruePaint(*mci, levels, *truePaint);

  for (const char* format : {"drazlace", "truepaint"}) {
    const Outcome outcome = RunProgram(
        {"-f", format, "-d", "jarvis", "-s", "skin-tone", "-O", dir.Path(), dir / "in.bmp"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }
  EXPECT_EQ(ReadFile(dir / "in.drl"), Bytes(drazlace->begin(), drazlace->end()));
  EXPECT_EQ(ReadFile(dir / "in.tp.mci"), Bytes(truePaint->begin(), truePaint->end()));

  const Outcome outcome = RunProgram(
      {"--pack", "-d", "jarvis", "-s", "skin-tone", "-o", "-", "-f", "drazlace", dir / "in.bmp"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, c64::PackDrazlace(*drazlace));
}

TEST(EndToEnd, DiskHoldsEveryPictureThatConvertedAndNamesTheBrokenOne) {
  TempDir dir;
  const Bitmap first = testing::PhotoLike(320, 200, 71), last = testing::PhotoLike(320, 200, 72);
  WriteFile(dir / "first.bmp", testing::EncodeBmp24(first));
  const std::string text = "not a picture\n";
  WriteFile(dir / "broken.png", Bytes(text.begin(), text.end()));
  WriteFile(dir / "Last Photo.png", testing::EncodeRgbPng(last));

  const Outcome outcome = RunProgram({"-o", dir / "pics.d64", "-s", "cold-blue", "--disk-name",
                                      "test disk", "--disk-id", "T1", dir / "first.bmp",
                                      dir / "broken.png", dir / "Last Photo.png"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find(dir / "broken.png"), std::string::npos) << outcome.err;
  const auto floyd = imaging::DitherMethod::kFloydSteinberg;
  const Bytes firstPrg = WindowSaves(first, floyd, c64::kColdBlue).prg;
  const Bytes lastPrg = WindowSaves(last, floyd, c64::kColdBlue).prg;
  const std::vector<c64::DiskFile> files = {{"FIRST", firstPrg}, {"LAST PHOTO", lastPrg}};
  EXPECT_EQ(ReadFile(dir / "pics.d64"), c64::BuildDiskImage(files, "TEST DISK", "T1"));
  EXPECT_EQ(FilesIn(dir.Path()),
            (std::vector<std::string>{"Last Photo.png", "broken.png", "first.bmp", "pics.d64"}));
}

// The level code of pixel (x, y) in the MCI image: frame A for even x, frame B for odd.
int LevelIn(const Bytes& mci, int x, int y) {
  const std::size_t frame = x % 2 == 0 ? c64::kFrameAOffset : c64::kFrameBOffset;
  const std::uint8_t byte = mci[frame + (y / 8) * 320 + (x / 8) * 8 + y % 8];
  return byte >> (6 - 2 * ((x % 8) / 2)) & 3;
}

TEST(EndToEnd, ColourPreviewShowsTheFramesOfTheFileWritten) {
  TempDir dir;
  const Bitmap picture = testing::PhotoLike(320, 200, 81);
  WriteFile(dir / "in.png", testing::EncodeRgbPng(picture));
  const Outcome outcome =
      RunProgram({"-f", "mci", "-o", dir / "out.mci", "-s", "cold-blue", "--palette", "pepto",
                  "--colour-preview", dir / "look.png", "--preview-scale", "2", dir / "in.png"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const Bytes mci = ReadFile(dir / "out.mci");
  const Bitmap look = testing::DecodePngForTest(ReadFile(dir / "look.png"));
  ASSERT_EQ(look.Width(), 640);
  ASSERT_EQ(look.Height(), 400);
  const auto levels = c64::SchemeLevelColours(c64::kColourSchemes[c64::kColdBlue]);
  const imaging::C64Palette& pepto = imaging::PaletteColours(imaging::PaletteId::kPepto);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Frame A shows its pixel over x and x + 1, frame B one pixel further right.
      const int a = LevelIn(mci, x & ~1, y);
      const int b = x == 0 ? 0 : LevelIn(mci, (x - 1) | 1, y);
      const bitmap::Pixel want = imaging::BlendLight(pepto[levels[a]], pepto[levels[b]]);
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(look.At(2 * x + k % 2, 2 * y + k / 2) & 0xFFFFFF, want) << x << "," << y;
    }
  }
}

TEST(EndToEnd, UsageErrorsExitWithTwoAndAHint) {
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  const Case cases[] = {
      {{}, "quellmoor-convert: no INPUT given"},
      {{"-d", "atkinson", "a.bmp"},
       "quellmoor-convert: unknown dither 'atkinson' (choose none, floyd-steinberg, jarvis, "
       "stucki or interlace)"},
      {{"-s", "green", "a.bmp"},
       "quellmoor-convert: unknown scheme 'green' (choose greyscale, skin-tone, cold-blue or "
       "colour)"},
      {{"-f", "mci", "-s", "colour", "a.bmp"},
       "quellmoor-convert: the mci format has no room for colours: -s colour writes prg, "
       "drazlace, truepaint, d64, koala, fli, ifli, fli-prg or ifli-prg"},
      {{"-o", "-", "a.bmp", "b.bmp"},
       "quellmoor-convert: -o/--output names one file but 2 INPUTs were given (use "
       "-O/--output-dir DIR)"},
      {{"-o", "-", "--preview", "-", "a.bmp"},
       "quellmoor-convert: -o - and --preview - cannot both write to standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    const Outcome outcome = RunProgram(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              c.firstLine + "\nTry 'quellmoor-convert --help' for more information.\n");
    EXPECT_TRUE(outcome.out.empty());
  }
}

TEST(EndToEnd, HelpAndVersion) {
  Outcome outcome = RunProgram({"--help"});
  EXPECT_EQ(outcome.status, 0);
  const std::string help(outcome.out.begin(), outcome.out.end());
  EXPECT_EQ(help.rfind("Usage: quellmoor-convert [OPTIONS] INPUT...\n", 0), 0u);
  EXPECT_NE(help.find("Examples:"), std::string::npos);
  outcome = RunProgram({"-V"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(std::string(outcome.out.begin(), outcome.out.end()), "quellmoor-convert 4.0\n");
}

// Without -o, "picture.prg" holding a BMP names itself as its output; writing it would destroy
// the picture.
TEST(EndToEnd, OutputThatWouldReplaceItsInputIsRefused) {
  TempDir dir;
  const Bytes bmp = testing::EncodeBmp24(testing::PhotoLike(64, 64, 61));
  WriteFile(dir / "picture.prg", bmp);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{dir / "picture.prg"},
        std::vector<std::string>{"-o", dir / "picture.prg", dir / "picture.prg"}}) {
    const Outcome outcome = RunProgram(args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(Said(outcome.err), "quellmoor-convert: " + (dir / "picture.prg") + ": the output " +
                                     (dir / "picture.prg") + " would replace the INPUT itself\n");
    EXPECT_EQ(ReadFile(dir / "picture.prg"), bmp);
  }
}

// With -O, a.bmp and a.png both name DIR/a.prg; writing both would lose the first output while
// the run reported success.
TEST(EndToEnd, SecondOutputOfTheSameNameIsRefused) {
  TempDir dir;
  const Bitmap bmpPicture = testing::PhotoLike(320, 200, 71);
  WriteFile(dir / "a.bmp", testing::EncodeBmp24(bmpPicture));
  WriteFile(dir / "a.png", testing::EncodeRgbPng(testing::PhotoLike(320, 200, 72)));
  fs::create_directory(dir.Path() / "out");
  const Outcome outcome = RunProgram({"-O", dir / "out", dir / "a.bmp", dir / "a.png"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(Said(outcome.err), "quellmoor-convert: " + (dir / "a.png") + ": the output " +
                                   (dir / "out/a.prg") + " was already written from " +
                                   (dir / "a.bmp") + "\n");
  EXPECT_EQ(ReadFile(dir / "out/a.prg"),
            WindowSaves(bmpPicture, imaging::DitherMethod::kFloydSteinberg, 0).prg);
}

// The progress line is drawn only on a terminal, only for several INPUTs, and erased at the end;
// error lines appear on a line of their own.
// ---- Batches: several INPUTs converted at a time, saved with one flush ----

// Twelve INPUTs with a broken one, an unwritable target (a folder in the output's place) and two
// INPUTs bound for the same output among good ones: with one thread and with several, every file
// equals what converting each INPUT on its own writes, and the error lines come in the INPUTs'
// order.
TEST(Batch, SameFilesAndErrorLinesWithAnyNumberOfThreads) {
  TempDir dir;
  std::vector<std::string> inputs;
  std::string expectedErrors;
  for (int n = 0; n < 12; ++n) {
    std::string name = "p";  // (not "p" + ...: GCC 12 warns wrongly on that)
    name += std::to_string(n);
    name += n % 3 == 0 ? ".png" : ".bmp";
    const std::string input = dir / name;
    const Bitmap picture = testing::PhotoLike(320, 200, 40 + static_cast<unsigned>(n));
    WriteFile(input, n % 3 == 0 ? testing::EncodeRgbPng(picture) : testing::EncodeBmp24(picture));
    if (n == 4) {
      const std::string text = "not a picture\n";
      WriteFile(input, Bytes(text.begin(), text.end()));
      expectedErrors += "quellmoor-convert: " + input + ": " + kTextIsNoPicture + "\n";
    }
    inputs.push_back(input);
  }
  // p7 and "p7.png" give the same output name: the second is refused.
  const std::string twin = dir / "p7.png";
  WriteFile(twin, testing::EncodeRgbPng(testing::PhotoLike(320, 200, 99)));
  inputs.insert(inputs.begin() + 8, twin);

  // One INPUT at a time, each into a folder of its own.
  std::map<std::string, Bytes> alone;
  for (const std::string& input : inputs) {
    TempDir out;
    const Outcome outcome = RunProgram({"-q", "-s", "cold-blue", "-O", out.Path(), input});
    for (const std::string& name : FilesIn(out.Path())) alone.emplace(name, ReadFile(out / name));
  }
  ASSERT_EQ(alone.size(), 11u);  // every INPUT but the broken one; p7's first

  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    TempDir out;
    fs::create_directory(out.Path() / "p10.prg");  // the folder p10's file cannot replace
    std::vector<std::string> args = {"-q", "-j", jobs, "-s", "cold-blue", "-O", out.Path()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const Outcome outcome = RunProgram(args);
    EXPECT_EQ(outcome.status, 1);
    std::string errors = expectedErrors;
    errors += "quellmoor-convert: " + twin + ": the output " + (out / "p7.prg") +
              " was already written from " + (dir / "p7.bmp") + "\n";
    errors += "quellmoor-convert: " + (dir / "p10.bmp") + ": Cannot save \"" + (out / "p10.prg") +
              "\": Is a directory\n";
    EXPECT_EQ(Said(outcome.err), errors);
    std::vector<std::string> names = FilesIn(out.Path());
    EXPECT_EQ(names.size(), 11u);  // ten files and the folder: no temporary file
    for (const std::string& name : names) {
      if (name == "p10.prg") continue;
      EXPECT_EQ(ReadFile(out / name), alone.at(name)) << name;
    }
  }
}

// Ctrl-C or kill in the middle of a long batch: the program ends by the signal, leaves no
// temporary file, and every file it left in place is whole.
TEST(Batch, InterruptedBatchLeavesNoTemporaryAndNoPartFile) {
  TempDir dir;
  const Bitmap picture = testing::PhotoLike(320, 200, 77);
  const std::string first = dir / "in0.bmp";
  WriteFile(first, testing::EncodeBmp24(picture));
  constexpr int kInputs = 3000;  // links to one file: cheap to make, slow enough to interrupt
  for (int n = 1; n < kInputs; ++n)
    fs::create_hard_link(first, dir / ("in" + std::to_string(n) + ".bmp"));
  const Bytes expected = WindowSaves(picture, imaging::DitherMethod::kFloydSteinberg, 0).prg;

  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    const fs::path out = dir.Path() / ("out" + std::to_string(signal));
    fs::create_directory(out);
    std::vector<std::string> argvStrings = {QUELLMOOR_CONVERT_EXE, "-q", "-j", "2", "-O", out};
    for (int n = 0; n < kInputs; ++n)
      argvStrings.push_back(dir / ("in" + std::to_string(n) + ".bmp"));
    std::vector<char*> argv;
    for (std::string& arg : argvStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // Wait until the batch is under way: its first temporary file or first output appears.
    for (int wait = 0; wait < 10000 && fs::is_empty(out); ++wait) ::usleep(1000);
    ::usleep(20000);
    ::kill(pid, signal);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the batch ended before the signal came";
    EXPECT_EQ(WTERMSIG(wstatus), signal);
    const std::vector<std::string> names = FilesIn(out);
    EXPECT_LT(names.size(), std::size_t(kInputs));
    for (const std::string& name : names) {
      ASSERT_NE(name.front(), '.') << "a temporary file was left: " << name;
      ASSERT_EQ(ReadFile(out / name), expected) << name;
    }
  }
}

TEST(Progress, ShownOnATerminalAndErasedAtTheEnd) {
  TempDir dir;
  WriteFile(dir / "a.bmp", testing::EncodeBmp24(testing::PhotoLike(320, 200, 81)));
  WriteFile(dir / "b.bmp", Bytes{'x'});
  auto run = [&](std::vector<std::string_view> args, bool terminal) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = open_memstream(&text, &size);
    std::FILE* out = std::tmpfile();
    Console console{out, err, terminal, 200};
    const int status = cli::Run(args, console);
    std::fclose(err);
    std::fclose(out);
    std::string captured(text, size);
    std::free(text);
    return std::pair{status, captured};
  };
  const std::string a = dir / "a.bmp", b = dir / "b.bmp", outDir = dir.Path().string();
  const std::string failure = "quellmoor-convert: " + b + ": " + kTextIsNoPicture + "\n";
  const std::string written = a + " -> " + (dir / "a.prg") + " (C64 program, 16,641 bytes)\n";
  // The last line, the summary, takes what time it takes.
  const auto lines = [](const std::string& err) {
    const std::size_t last = err.rfind('\n', err.size() - 2) + 1;
    return std::pair{err.substr(0, last), err.substr(last)};
  };
  const std::regex summary("1 of 2 INPUTs converted in [0-9]+\\.[0-9]+ s \\(1 failed\\)\n");

  auto [status, err] = run({"-O", outDir, a, b}, true);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(lines(err).first,
            "\r\033[K[1/2] " + a + "\r\033[K[2/2] " + b + "\r\033[K" + written + failure);
  EXPECT_TRUE(std::regex_match(lines(err).second, summary)) << err;

  std::tie(status, err) = run({"-O", outDir, a, b}, false);
  EXPECT_EQ(lines(err).first, written + failure);
  EXPECT_TRUE(std::regex_match(lines(err).second, summary)) << err;
  std::tie(status, err) = run({"-q", "-O", outDir, a, b}, true);
  EXPECT_EQ(err, failure);
  std::tie(status, err) = run({"-O", outDir, a}, true);  // a single INPUT: no summary
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, written);
}

}  // namespace
}  // namespace quellmoor::cli

namespace quellmoor::cli {
namespace {

// Framing, grey and tone through the program: the file equals the core's conversion of what
// the picture reader keeps for the framing.
TEST(EndToEnd, PhotoOptionsGiveTheCoresConversion) {
  TempDir dir;
  const Bitmap picture = testing::PhotoLike(900, 500, 4);
  WriteFile(dir / "photo.png", testing::EncodeRgbPng(picture));
  imaging::Adjustments adjustments;
  adjustments.framing = imaging::Framing::kFill;
  adjustments.gravity = imaging::Gravity::kEast;
  adjustments.grey = imaging::GreyRule::kLuma;
  adjustments.contrast = 30;
  adjustments.autoLevels = true;
  const Outcome outcome =
      RunProgram({"-r", "fill", "--gravity", "east", "--grey", "luma", "--contrast", "30",
                  "--levels", "auto", "-d", "jarvis", "-f", "mci", "-o", "-", dir / "photo.png"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const picture::Picture read =
      picture::ReadPicture(dir / "photo.png", picture::OptionsFor(imaging::Framing::kFill));
  auto plane = std::make_unique<imaging::GreyPlane>();
  imaging::PreviewFields fields;
  imaging::Convert(read.whole, imaging::DitherMethod::kJarvis, adjustments, *plane, fields);
  auto mci = std::make_unique<c64::MciImage>();
  c64::EncodeMci(*plane, *mci);
  EXPECT_EQ(outcome.out, Bytes(mci->begin(), mci->end()));
  // Without the options the same picture gives the classic bytes, which differ.
  const Outcome classic = RunProgram({"-d", "jarvis", "-f", "mci", "-o", "-", dir / "photo.png"});
  EXPECT_EQ(classic.out, WindowSaves(picture, imaging::DitherMethod::kJarvis, 0).mci);
  EXPECT_NE(classic.out, outcome.out);
}

// The colour conversion as the core makes it of `framed` for `layout`.
std::unique_ptr<imaging::ColourPicture> CoreColour(
    const Bitmap& framed, imaging::ColourLayout layout, imaging::DitherMethod dither,
    imaging::PaletteId palette, imaging::ColourFlicker flicker = imaging::ColourFlicker::kMedium) {
  imaging::ColourSettings settings;
  settings.layout = layout;
  settings.dither = dither;
  settings.palette = palette;
  settings.flicker = flicker;
  auto picture = std::make_unique<imaging::ColourPicture>();
  imaging::ConvertColour(framed, settings, *picture);
  return picture;
}

TEST(EndToEnd, ColourFormatsHoldTheWritersFilesOfTheCoresConversion) {
  TempDir dir;
  WriteFile(dir / "in.png", testing::EncodeRgbPng(testing::PhotoLike(480, 270, 91)));
  imaging::Adjustments adjustments;
  adjustments.framing = imaging::Framing::kFill;
  adjustments.gravity = imaging::Gravity::kEast;
  adjustments.contrast = 20;
  const picture::Picture read =
      picture::ReadPicture(dir / "in.png", picture::OptionsFor(imaging::Framing::kFill));
  const Bitmap framed = imaging::PrepareColour(read.whole, adjustments);
  const auto jarvis = imaging::DitherMethod::kJarvis;
  const auto pepto = imaging::PaletteId::kPepto;
  const auto run = [&](std::vector<std::string> args) {
    const std::vector<std::string> common = {"-s",        "colour", "-r",         "fill",
                                             "--gravity", "east",   "--contrast", "20",
                                             "-d",        "jarvis", "--palette",  "pepto"};
    args.insert(args.begin(), common.begin(), common.end());
    args.push_back(dir / "in.png");
    return RunProgram(args);
  };

  auto koala = std::make_unique<c64::KoalaFile>();
  c64::BuildKoala(*CoreColour(framed, imaging::ColourLayout::kSingleFrame, jarvis, pepto), *koala);
  Outcome outcome = run({"-f", "koala", "-O", dir.Path()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(dir / "in.kla"), Bytes(koala->begin(), koala->end()));

  auto drazlace = std::make_unique<c64::DrazlaceFile>();
  c64::BuildDrazlace(*CoreColour(framed, imaging::ColourLayout::kSharedScreen, jarvis, pepto),
                     *drazlace);
  outcome = run({"-f", "drazlace", "-O", dir.Path()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(dir / "in.drl"), Bytes(drazlace->begin(), drazlace->end()));
  outcome = run({"-f", "drazlace", "--pack", "-o", "-"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, c64::PackDrazlace(*drazlace));

  // True Paint, with the colour preview of the same conversion: the PAL screen, enlarged.
  const auto truePaintPicture =
      CoreColour(framed, imaging::ColourLayout::kScreenPerFrame, jarvis, pepto);
  auto truePaint = std::make_unique<c64::TruePaintFile>();
  c64::BuildTruePaint(*truePaintPicture, *truePaint);
  outcome = run({"-f", "truepaint", "-O", dir.Path(), "--colour-preview", dir / "look.png",
                 "--preview-scale", "2"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(dir / "in.tp.mci"), Bytes(truePaint->begin(), truePaint->end()));
  Bitmap screen(imaging::kPictureWidth, imaging::kPictureHeight);
  imaging::RenderColourPicture(*truePaintPicture, imaging::PaletteColours(pepto), screen);
  const Bitmap look = testing::DecodePngForTest(ReadFile(dir / "look.png"));
  ASSERT_EQ(look.Width(), 640);
  ASSERT_EQ(look.Height(), 400);
  const Bitmap want = bitmap::Enlarged(screen, 2);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x)
      ASSERT_EQ(look.At(x, y) & 0xFFFFFF, want.At(x, y) & 0xFFFFFF) << x << "," << y;

  // Another flicker level: another conversion, the file of the core's at that level.
  for (const imaging::ColourFlicker level :
       {imaging::ColourFlicker::kLow, imaging::ColourFlicker::kHigh}) {
    auto file = std::make_unique<c64::TruePaintFile>();
    c64::BuildTruePaint(
        *CoreColour(framed, imaging::ColourLayout::kScreenPerFrame, jarvis, pepto, level), *file);
    const std::string name(level == imaging::ColourFlicker::kLow ? "low" : "high");
    outcome = run({"-f", "truepaint", "--flicker", name, "-o", "-"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, Bytes(file->begin(), file->end())) << name;
    EXPECT_NE(outcome.out, Bytes(truePaint->begin(), truePaint->end())) << name;
  }

  // The program shows what True Paint holds: the same conversion.
  const std::vector<std::uint8_t> program = c64::BuildColourProgram(*truePaintPicture);
  outcome = run({"-o", dir / "in.prg"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(dir / "in.prg"), program);
}

TEST(EndToEnd, ColourDiskHoldsTheColourProgramOfEachPicture) {
  TempDir dir;
  const Bitmap first = testing::PhotoLike(320, 200, 95), second = testing::PhotoLike(320, 200, 96);
  WriteFile(dir / "first.bmp", testing::EncodeBmp24(first));
  WriteFile(dir / "second.bmp", testing::EncodeBmp24(second));
  const Outcome outcome = RunProgram({"-s", "colour", "-d", "stucki", "-o", dir / "pics.d64",
                                      dir / "first.bmp", dir / "second.bmp"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::vector<Bytes> programs;
  for (const Bitmap* picture : {&first, &second}) {
    const auto colour = CoreColour(imaging::PrepareColour(*picture, imaging::Adjustments{}),
                                   imaging::ColourLayout::kScreenPerFrame,
                                   imaging::DitherMethod::kStucki, imaging::PaletteId::kColodore);
    programs.push_back(c64::BuildColourProgram(*colour));
  }
  const std::vector<c64::DiskFile> files = {{"FIRST", programs[0]}, {"SECOND", programs[1]}};
  EXPECT_EQ(ReadFile(dir / "pics.d64"), c64::BuildDiskImage(files, "QUELLMOOR", "QM"));
}

TEST(EndToEnd, KoalaByItsNameTakesColourWithTheDefaults) {
  // A small BMP: the classic framing, the top-left corner extended with white.
  TempDir dir;
  const Bitmap picture = testing::PhotoLike(200, 150, 93);
  WriteFile(dir / "in.bmp", testing::EncodeBmp24(picture));
  const Outcome outcome = RunProgram({"-o", dir / "out.KOA", dir / "in.bmp"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const picture::Picture read =
      picture::ReadPicture(dir / "in.bmp", picture::OptionsFor(imaging::Framing::kNone));
  const Bitmap framed = imaging::PrepareColour(read.corner, imaging::Adjustments{});
  auto koala = std::make_unique<c64::KoalaFile>();
  c64::BuildKoala(
      *CoreColour(framed, imaging::ColourLayout::kSingleFrame,
                  imaging::DitherMethod::kFloydSteinberg, imaging::PaletteId::kColodore),
      *koala);
  EXPECT_EQ(ReadFile(dir / "out.KOA"), Bytes(koala->begin(), koala->end()));
}

TEST(EndToEnd, AdjustmentOutOfRangeExitsWithTwo) {
  const Outcome outcome = RunProgram({"--gamma", "9", "a.jpg"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err,
            "quellmoor-convert: --gamma must be a number from 0.2 to 5, not '9'\n"
            "Try 'quellmoor-convert --help' for more information.\n");
}

}  // namespace
}  // namespace quellmoor::cli

// ---- Runs that an attacker, a full system or an impatient user makes hard ----

#include <atomic>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace quellmoor::cli {
namespace {

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every INPUT's outputs are compared by the file they land in, not by how they are spelled, and
// none may replace any INPUT of the run.
TEST(Hostile, OutputsAreComparedByTheFileTheyReplace) {
  TempDir dir;
  const Bytes bmp = testing::EncodeBmp24(testing::PhotoLike(64, 48, 3));
  const Bytes png = testing::EncodeRgbPng(testing::PhotoLike(64, 48, 4));
  WriteFile(dir / "a.png", png);
  WriteFile(dir / "a.jpg", png);  // named .jpg, read by content
  WriteFile(dir / "x.png", png);
  WriteFile(dir / "x.prg", bmp);  // a BMP named .prg, itself an INPUT
  fs::create_directory_symlink(".", dir.Path() / "link");
  const std::string a = dir / "a.png", linked = dir / "link/a.jpg", x = dir / "x.png",
                    xPrg = dir / "x.prg";

  Outcome outcome = RunProgram({a, linked});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(Said(outcome.err), "quellmoor-convert: " + linked + ": the output " +
                                   (dir / "link/a.prg") + " was already written from " + a + "\n");
  EXPECT_EQ(
      ReadFile(dir / "a.prg"),
      WindowSaves(testing::PhotoLike(64, 48, 4), imaging::DitherMethod::kFloydSteinberg, 0).prg);

  outcome = RunProgram({x, xPrg});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(Said(outcome.err), "quellmoor-convert: " + x + ": the output " + xPrg +
                                   " would replace the INPUT " + xPrg +
                                   "\nquellmoor-convert: " + xPrg + ": the output " + xPrg +
                                   " would replace the INPUT itself\n");
  EXPECT_EQ(ReadFile(dir / "x.prg"), bmp);

  // A link to an INPUT is that INPUT, and so is a second name of the same file (a hard link,
  // which no comparison of names or of where links lead would catch); the rest of the run goes
  // on.
  fs::create_symlink("x.prg", dir.Path() / "to-input.prg");
  outcome = RunProgram({"-o", dir / "to-input.prg", xPrg});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReadFile(dir / "x.prg"), bmp);
  fs::create_hard_link(dir.Path() / "x.prg", dir.Path() / "same.prg");
  outcome = RunProgram({"-o", dir / "same.prg", xPrg});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(Said(outcome.err), "quellmoor-convert: " + xPrg + ": the output " + (dir / "same.prg") +
                                   " would replace the INPUT itself\n");
  EXPECT_EQ(ReadFile(dir / "x.prg"), bmp);
  fs::remove(dir.Path() / "same.prg");

  // A dangling link leads to the file it names: out/a.prg -> b.prg makes a's output and b's
  // the same file, and only the first is written.
  fs::create_directory(dir.Path() / "out");
  fs::create_symlink("b.prg", dir.Path() / "out/a.prg");
  WriteFile(dir / "b.png", bmp);
  outcome = RunProgram({"-O", dir / "out", a, dir / "b.png"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(Said(outcome.err), "quellmoor-convert: " + (dir / "b.png") + ": the output " +
                                   (dir / "out/b.prg") + " was already written from " + a + "\n");
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "out/a.prg"));
  EXPECT_EQ(
      ReadFile(dir / "out/b.prg"),
      WindowSaves(testing::PhotoLike(64, 48, 4), imaging::DitherMethod::kFloydSteinberg, 0).prg);
}

// A picture's outputs are written together or not at all: a preview that cannot be written
// leaves no program file either.
TEST(Hostile, AnInputsOutputsSucceedOrFailTogether) {
  TempDir dir;
  WriteFile(dir / "in.bmp", testing::EncodeBmp24(testing::PhotoLike(64, 48, 5)));
  fs::create_directory(dir.Path() / "folder");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--preview", dir / "folder", "-o", dir / "out.prg",
                                 dir / "in.bmp"},
        std::vector<std::string>{"--preview", dir / "p.png", "--colour-preview", dir / "folder",
                                 "-o", dir / "out.prg", dir / "in.bmp"},
        std::vector<std::string>{"--preview", dir / "folder", "-o", "-", dir / "in.bmp"}}) {
    SCOPED_TRACE(args[1] + " " + args[3]);
    const Outcome outcome = RunProgram(args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("Is a directory"), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.out.empty());  // standard output comes last, once the files are written
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"folder", "in.bmp"}));
  }
}

// One line for each failure, with the system's reason where the picture could not be opened.
TEST(Hostile, ReadFailuresAreOneLineWithTheReason) {
  TempDir dir;
  Bytes badWidth = testing::EncodeBmp24(testing::PhotoLike(8, 8, 6));
  std::fill(badWidth.begin() + 18, badWidth.begin() + 22, 0);  // biWidth 0
  WriteFile(dir / "zero-width.bmp", badWidth);
  fs::create_directory(dir.Path() / "folder.bmp");
  const std::string zero = dir / "zero-width.bmp", missing = dir / "missing.bmp",
                    folder = dir / "folder.bmp";
  const Outcome outcome = RunProgram({"-O", dir / "folder.bmp", zero, missing, folder});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(Said(outcome.err), "quellmoor-convert: " + zero +
                                   ": Win32 Error.  Code: 87. The parameter is incorrect.\n" +
                                   "quellmoor-convert: " + missing + ": Cannot open file " +
                                   missing + ": No such file or directory\nquellmoor-convert: " +
                                   folder + ": Cannot open file " + folder + ": Is a directory\n");
}

// Out of file descriptors, the INPUT that cannot be opened says so, not just "Cannot open file".
// Run in a child process whose limit leaves no descriptor free.
TEST(Hostile, NoDescriptorLeftIsTheReasonGiven) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build's undefined-behaviour checks test whether memory is readable through a
  // pipe; with no descriptor left that fails, and they report a fault that is not there.
  GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  TempDir dir;
  const std::string input = dir / "in.bmp";
  WriteFile(input, testing::EncodeBmp24(testing::PhotoLike(32, 32, 12)));
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = open_memstream(&text, &size);
    std::FILE* out = std::tmpfile();
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    const rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
    if (err == nullptr || out == nullptr || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(10);
    const std::vector<std::string_view> args = {"-j", "1", "-o", "-", input};
    const int status = cli::Run(args, Console{out, err, false, 80});
    std::fclose(err);
    const std::string want =
        "quellmoor-convert: " + input + ": Cannot open file " + input + ": Too many open files\n";
    if (status != 1 || std::string(text, size) != want) {
      std::fprintf(stderr, "status %d: %.*s", status, static_cast<int>(size), text);
      ::_exit(11);
    }
    ::_exit(0);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
}

// Standard output's reader goes away (`... --preview - | true`): the program ends by SIGPIPE, as
// a pipeline expects, and leaves no temporary file; with SIGPIPE ignored, the failure is
// reported instead. Either way the other output is not written.
TEST(Hostile, BrokenPipeLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string input = dir / "in.bmp";
  WriteFile(input, testing::EncodeBmp24(testing::PhotoLike(320, 200, 7)));
  struct Case {
    std::vector<std::string> args;
    std::string failing;  // the name the error line gives when SIGPIPE is ignored
  };
  const Case cases[] = {
      {{"--preview", "-", "-o", dir / "x.prg", input}, input},
      {{"-f", "d64", "-o", "-", input, input}, "-"},  // the disk, written after the batch
  };
  for (const Case& c : cases) {
    for (const bool ignored : {false, true}) {
      SCOPED_TRACE(c.args[0] + (ignored ? " SIGPIPE ignored" : " SIGPIPE by default"));
      int pipe[2];
      ASSERT_EQ(::pipe(pipe), 0);
      ::close(pipe[0]);                                                    // nobody reads
      const auto old = std::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);  // the child's too
      const pid_t pid = StartProgram(c.args, dir / "err.txt", pipe[1]);
      std::signal(SIGPIPE, old);
      ::close(pipe[1]);
      ASSERT_GT(pid, 0);
      int wstatus = 0;
      ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
      const std::string err = Text(ReadFile(dir / "err.txt"));
      if (ignored) {
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 1);
        EXPECT_EQ(Said(err), "quellmoor-convert: " + c.failing +
                                 ": cannot write to standard output: Broken pipe\n");
      } else {
        ASSERT_TRUE(WIFSIGNALED(wstatus));
        EXPECT_EQ(WTERMSIG(wstatus), SIGPIPE);
        EXPECT_EQ(err, "");
      }
      fs::remove(dir / "err.txt");
      EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"in.bmp"});
    }
  }
}

// With few descriptors to spare a batch still converts every INPUT: a temporary file is closed
// once written.
TEST(Hostile, LowDescriptorLimitFailsNoInput) {
  TempDir dir;
  const std::string first = dir / "in0.bmp";
  WriteFile(first, testing::EncodeBmp24(testing::PhotoLike(320, 200, 8)));
  std::string command = "ulimit -n 24 && exec '" + std::string(QUELLMOOR_CONVERT_EXE) +
                        "' -q -j 2 -O '" + (dir / "out") + "'";
  for (int n = 0; n < 300; ++n) {
    std::string name = std::to_string(n);  // (not "in" + ...: GCC 12 warns wrongly on that)
    name.insert(0, "in");
    name += ".bmp";
    if (n > 0) fs::create_hard_link(first, dir.Path() / name);
    command += " '" + (dir / name) + "'";
  }
  fs::create_directory(dir.Path() / "out");
  const std::string errPath = dir / "err.txt";
  command += " 2>'" + errPath + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << Text(ReadFile(errPath));
  EXPECT_EQ(FilesIn(dir.Path() / "out").size(), 300u);
}

// Waits for the program `pid` to end: its wait status, or -1 when it was still running after
// ten seconds (then it is killed): a guard against a hang, not a speed goal.
int WaitOrKill(pid_t pid) {
  int wstatus = 0;
  for (int wait = 0; wait < 1000; ++wait) {
    if (::waitpid(pid, &wstatus, WNOHANG) == pid) return wstatus;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &wstatus, 0);
  return -1;
}

// The run's first picture waits in the batch (its temporary file shows the run is under way);
// the second INPUT is a FIFO that the program reads slowly or not at all.
struct SlowRun {
  TempDir dir;
  fs::path out;
  std::string fifo;
  pid_t pid = -1;

  SlowRun() {
    WriteFile(dir / "first.bmp", testing::EncodeBmp24(testing::PhotoLike(320, 200, 9)));
    out = dir.Path() / "out";
    fs::create_directory(out);
    fifo = dir / "slow.bmp";
    ::mkfifo(fifo.c_str(), 0600);
  }
  void Start(const char* jobs) {
    pid = StartProgram({"-q", "-j", jobs, "-O", out, dir / "first.bmp", fifo}, dir / "err.txt");
    for (int wait = 0; wait < 10000 && fs::is_empty(out); ++wait) ::usleep(1000);
    ::usleep(100000);
  }
};

// SIGTERM while a picture trickles in (a byte every 10 ms, never ending): the reader sees the
// stop between reads, so the one signal ends the run, by that signal, with no temporary file.
TEST(Hostile, StopSignalEndsARunReadingASlowInput) {
  const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);  // the feeder's reader goes
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    SlowRun run;
    std::atomic<bool> done{false};
    std::thread feeder([&] {
      const int fd = ::open(run.fifo.c_str(), O_WRONLY);  // waits for the program to open it
      if (fd < 0) return;
      const Bytes bmp = testing::EncodeBmp24(testing::PhotoLike(320, 200, 10));
      for (std::size_t i = 0; !done; i = (i + 1) % bmp.size()) {
        if (::write(fd, &bmp[i], 1) != 1) break;
        ::usleep(10000);
      }
      ::close(fd);
    });
    run.Start(jobs);
    ::kill(run.pid, SIGTERM);
    const int wstatus = WaitOrKill(run.pid);
    done = true;
    feeder.join();
    ASSERT_NE(wstatus, -1) << "one SIGTERM did not end the run";
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << Text(ReadFile(run.dir / "err.txt"));
    EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
    EXPECT_EQ(FilesIn(run.out), std::vector<std::string>{});
  }
  std::signal(SIGPIPE, oldPipeHandler);
}

// A FIFO that no one writes: the run waits for a writer polling, not in open(), so the first
// stop signal ends it within a poll period, by that signal, with nothing half done in place.
TEST(Hostile, StopSignalEndsARunWaitingForAFifoWriter) {
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    SlowRun run;
    run.Start(jobs);
    ::kill(run.pid, SIGTERM);
    int wstatus = WaitOrKill(run.pid);
    ASSERT_NE(wstatus, -1) << "one SIGTERM did not end the run";
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << Text(ReadFile(run.dir / "err.txt"));
    EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
    EXPECT_EQ(FilesIn(run.out), std::vector<std::string>{});
  }
}

// "-" reads the picture from standard input, a pipe or a file alike, as the file itself gives.
TEST(Hostile, DashReadsThePictureFromStandardInput) {
  TempDir dir;
  const Bitmap picture = testing::PhotoLike(320, 200, 11);
  const Bytes png = testing::EncodeRgbPng(picture);
  WriteFile(dir / "in.png", png);
  const Bytes expected = WindowSaves(picture, imaging::DitherMethod::kFloydSteinberg, 0).prg;
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a pipe" : "a file");
    std::string command = "'" + std::string(QUELLMOOR_CONVERT_EXE) + "' -o '" + (dir / "out.prg") +
                          "' - 2>'" + (dir / "err.txt") + "'";
    command = pipe ? "cat '" + (dir / "in.png") + "' | " + command
                   : command + " <'" + (dir / "in.png") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << Text(ReadFile(dir / "err.txt"));
    EXPECT_EQ(ReadFile(dir / "out.prg"), expected);
    fs::remove(dir / "out.prg");
  }
  // Standard input has no name for -O or the default naming, and is read once; the other
  // INPUTs are converted.
  const std::string err = dir / "err.txt";
  const std::string program = "'" + std::string(QUELLMOOR_CONVERT_EXE) + "' ";
  const std::string commands[] = {
      program + "-O '" + dir.Path().string() + "' '" + (dir / "in.png") + "' - <'" +
          (dir / "in.png") + "' 2>'" + err + "'",
      program + "-o '" + (dir / "disk.d64") + "' - '" + (dir / "in.png") + "' - <'" +
          (dir / "in.png") + "' 2>'" + err + "'",
  };
  const std::string messages[] = {
      "quellmoor-convert: -: standard input has no name to name its output after: use "
      "-o/--output\n",
      "quellmoor-convert: -: standard input is read once, for the first INPUT -\n",
  };
  for (int c = 0; c < 2; ++c) {
    const int status = std::system(commands[c].c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Said(Text(ReadFile(err))), messages[c]);
  }
  EXPECT_EQ(ReadFile(dir / "in.prg"), expected);
  EXPECT_TRUE(fs::exists(dir / "disk.d64"));
}

}  // namespace
}  // namespace quellmoor::cli

namespace quellmoor::cli {
namespace {

// C64 picture files in: every format out is what the conversion makes of the file read (its
// own frames where the move is exact), and a move that is not exact is said unless -q.
TEST(C64In, EveryFormatOutIsTheConversionsAndInexactMovesAreSaid) {
  TempDir dir;
  const Bitmap picture = testing::PhotoLike(320, 200, 61);
  conversion::Conversion maker;
  maker.SetPicture(picture, picture);
  conversion::Settings colour;
  colour.colour = true;
  maker.SetSettings(colour);
  WriteFile(dir / "in.kla", conversion::FileBytes(maker, conversion::Format::kKoala));
  WriteFile(dir / "in.tp.mci", conversion::FileBytes(maker, conversion::Format::kTruePaint));
  maker.SetSettings({});
  WriteFile(dir / "in.prg", conversion::FileBytes(maker, conversion::Format::kPrg));

  for (const std::string input : {"in.kla", "in.tp.mci", "in.prg"})
    for (const conversion::FormatInfo& target : conversion::kFormats)
      for (const bool quiet : {false, true}) {
        SCOPED_TRACE(input + " to " + std::string(target.name) + (quiet ? " -q" : ""));
        const Bytes bytes = ReadFile(dir / input);
        auto file = c64::ReadC64Picture(bytes, input);
        const conversion::Move move = conversion::MoveOf(*file, target.format);
        conversion::Settings settings;
        settings.colour = conversion::ReconvertsInColour(*file, target.format, false, false) ||
                          !conversion::HoldsGrey(target);
        settings.colourSettings.layout = target.layout;
        settings.colourSettings.palette = imaging::PaletteId::kPepto;
        conversion::Conversion expected;
        expected.SetC64Picture(std::move(file));
        expected.SetSettings(settings);
        conversion::FileOptions options;
        const std::string stem = fs::path(input).stem();  // the disk's program, as named
        options.stem = stem;
        options.palette = imaging::PaletteId::kPepto;
        options.scale = 2;
        std::vector<std::string> args = {"-f",
                                         std::string(target.name),
                                         "--palette",
                                         "pepto",
                                         "--preview-scale",
                                         "2",
                                         "-o",
                                         "-",
                                         dir / input};
        if (target.disk) args[7] = dir / "out.d64";
        if (quiet) args.insert(args.begin(), "-q");
        const Outcome outcome = RunProgram(args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        const Bytes out = target.disk ? ReadFile(dir / "out.d64") : outcome.out;
        EXPECT_EQ(out, conversion::FileBytes(expected, target.format, options));
        // A move that loses something is said: converted again, or the frames alone.
        const std::string note = conversion::MoveNote(*expected.C64(), target.format);
        EXPECT_EQ(note.empty(), conversion::KeepsFrames(move) ? move == conversion::Move::kExact
                                                              : move == conversion::Move::kScreen);
        EXPECT_EQ(Said(outcome.err), note.empty() || quiet ? ""
                                                           : "quellmoor-convert: " + (dir / input) +
                                                                 ": " + note + "\n");
      }
}

TEST(C64In, AScreenPictureOfAKoalaAndOfAnyPicture) {
  TempDir dir;
  const Bitmap picture = testing::PhotoLike(320, 200, 62);
  WriteFile(dir / "in.png", testing::EncodeRgbPng(picture));
  // A picture to convert: its conversion's colour preview, as --colour-preview writes it.
  Outcome outcome = RunProgram({"-s", "skin-tone", "-o", dir / "look.png", "--colour-preview",
                                dir / "preview.png", dir / "in.png"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(dir / "look.png"), ReadFile(dir / "preview.png"));
  // A Koala: the Koala frame itself, by the name .png alone.
  ASSERT_EQ(RunProgram({"-o", dir / "in.kla", dir / "in.png"}).status, 0);
  outcome = RunProgram({"-o", dir / "kla.png", dir / "in.kla"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const Bytes kla = ReadFile(dir / "in.kla");
  const auto file = c64::ReadC64Picture(kla, "in.kla");
  Bitmap screen(320, 200);
  imaging::RenderColourPicture(file->picture,
                               imaging::PaletteColours(imaging::PaletteId::kColodore), screen);
  EXPECT_EQ(ReadPicture(dir / "kla.png"), screen);
}

TEST(C64In, ADamagedFileIsItsReadersOneLineAndTheOthersAreConverted) {
  TempDir dir;
  const Bitmap picture = testing::PhotoLike(320, 200, 63);
  WriteFile(dir / "good.png", testing::EncodeRgbPng(picture));
  ASSERT_EQ(RunProgram({"-o", dir / "good.kla", dir / "good.png"}).status, 0);
  const Bytes kla = ReadFile(dir / "good.kla");
  fs::create_directory(dir / "out");
  const struct {
    std::string name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"short.kla", Bytes(kla.begin(), kla.end() - 1),
       "Koala picture: 10002 bytes, where it has 10003"},
      {"long.kla",
       [&] {
         Bytes b = kla;
         b.push_back(0);
         return b;
       }(),
       "Koala picture: 10004 bytes, where it has 10003"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.bytes);
    const Outcome outcome =
        RunProgram({"-f", "png", "-O", dir / "out", dir / c.name, dir / "good.kla"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(Said(outcome.err), "quellmoor-convert: " + (dir / c.name) + ": " + c.message + "\n");
    EXPECT_TRUE(fs::exists(dir / "out/good.c64.png"));
  }
}

}  // namespace
}  // namespace quellmoor::cli

namespace quellmoor::cli {
namespace {

// ---- What the run says of the files it wrote ----

// The screen picture is named .c64.png by default, so that a PNG INPUT's picture is never
// replaced by a picture of its screen (as "-f png coffee.png" once replaced coffee.png);
// -o names it as given.
TEST(Report, ScreenPictureNamedC64PngLeavesThePngItCameFrom) {
  TempDir dir;
  const Bytes png = testing::EncodeRgbPng(testing::PhotoLike(320, 200, 101));
  WriteFile(dir / "coffee.png", png);
  Outcome outcome = RunProgram({"-f", "png", dir / "coffee.png"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(dir / "coffee.png"), png);
  EXPECT_EQ(ReadPicture(dir / "coffee.c64.png").Width(), 320);
  outcome = RunProgram({"-o", dir / "look.png", dir / "coffee.png"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(FilesIn(dir.Path()),
            (std::vector<std::string>{"coffee.c64.png", "coffee.png", "look.png"}));
}

// One line for each file in place, in the words of the format table, with "→" where the locale
// is UTF-8 and "->" where it is not; a summary after several INPUTs; nothing with -q.
TEST(Report, ALineForEachFileWrittenAndASummaryForABatch) {
  TempDir dir;
  WriteFile(dir / "a.bmp", testing::EncodeBmp24(testing::PhotoLike(320, 200, 102)));
  WriteFile(dir / "b.png", testing::EncodeRgbPng(testing::PhotoLike(320, 200, 103)));
  const std::string a = dir / "a.bmp", b = dir / "b.png";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string locale;
    std::string lines;  // before the summary
    bool summary;
  };
  const Case cases[] = {
      {"one", {a}, "C", a + " -> " + (dir / "a.prg") + " (C64 program, 16,641 bytes)\n", false},
      {"utf-8",
       {"-s", "colour", a},
       "C.UTF-8",
       a + " \u2192 " + (dir / "a.prg") + " (C64 program, 23,529 bytes)\n",
       false},
      {"latin-1 locale",
       {"-f", "drazlace", a},
       "de_DE.ISO-8859-1",
       a + " -> " + (dir / "a.drl") + " (Drazlace picture, 18,242 bytes)\n",
       false},
      // Standard output as it is written, the files as they are put in place, after it.
      {"previews and standard output",
       {"-o", "-", "--preview", dir / "p.png", a},
       "C",
       a + " -> standard output (C64 program, 16,641 bytes)\n" + a + " -> " + (dir / "p.png") +
           " (preview, SIZE bytes)\n",
       false},
      {"batch",
       {"-f", "truepaint", a, b},
       "C",
       a + " -> " + (dir / "a.tp.mci") + " (True Paint picture, 19,434 bytes)\n" + b + " -> " +
           (dir / "b.tp.mci") + " (True Paint picture, 19,434 bytes)\n",
       true},
      {"disk",
       {"-o", dir / "two.d64", a, b},
       "C",
       a + " and " + b + " -> " + (dir / "two.d64") + " (Disk image, 174,848 bytes)\n",
       true},
      {"quiet", {"-q", "-f", "mci", a, b}, "C.UTF-8", "", false},
  };
  const std::regex summary("2 INPUTs converted in [0-9]+\\.[0-9]+ s\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunProgram(c.args, c.locale);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::string lines = c.lines;
    // The preview's size is the PNG encoder's: 9,678 bytes, say.
    if (const std::size_t at = lines.find("SIZE"); at != std::string::npos) {
      std::string size = std::to_string(ReadFile(dir / "p.png").size());
      if (size.size() > 3) size.insert(size.size() - 3, 1, ',');
      lines.replace(at, 4, size);
    }
    const std::size_t cut =
        c.summary ? outcome.err.rfind('\n', outcome.err.size() - 2) + 1 : outcome.err.size();
    EXPECT_EQ(outcome.err.substr(0, cut), lines);
    EXPECT_EQ(std::regex_match(outcome.err.substr(cut), summary), c.summary) << outcome.err;
  }
}

}  // namespace
}  // namespace quellmoor::cli

namespace quellmoor::cli {
namespace {

// An INPUT that no reader knows is one line naming it, what it starts with and what is read;
// it once gave the BMP reader's "Stream read error", which says neither.
TEST(Hostile, InputOfNoKindIsOneLineOfWhatItStartsWith) {
  TempDir dir;
  const std::string text = "shopping list\n", binary = std::string("PK\3\4\0\0", 6);
  WriteFile(dir / "notes.txt", Bytes(text.begin(), text.end()));
  WriteFile(dir / "archive.zip", Bytes(binary.begin(), binary.end()));
  const Outcome outcome = RunProgram({"-q", dir / "notes.txt", dir / "archive.zip"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "quellmoor-convert: " + (dir / "notes.txt") + ": " + kTextIsNoPicture +
                             "\nquellmoor-convert: " + (dir / "archive.zip") +
                             ": not a picture (starts with bytes 50 4B 03 04 00 00; reads BMP, "
                             "PNG, JPEG, GIF, WebP and C64 pictures)\n");
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"archive.zip", "notes.txt"}));
}

// A picture file cut short (or a JPEG whose data is corrupt) is refused with one line naming it,
// and nothing is written for it; a cut JPEG once converted into an almost flat grey picture.
TEST(Hostile, TruncatedJpegGifAndWebpAreRefusedAndWriteNothing) {
  TempDir dir;
  const Bytes jpeg = testing::EncodeJpeg(testing::PhotoLike(320, 200, 111), false, false);
  Bytes marker = jpeg;  // a restart marker within the scan
  marker[jpeg.size() / 2] = 0xFF;
  marker[jpeg.size() / 2 + 1] = 0xD0;
  // A 1 x 1 GIF cut after its frame's header, before the frame's data.
  const Bytes gif = {'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF,
                     0xFF, 0,   0,   0,   ',', 0,   0, 0, 0, 1, 0,    1, 0, 0,    2};
  // A WebP whose header declares more than the file holds.
  const Bytes webp = {'R', 'I', 'F', 'F', 0xE8, 3,    0, 0, 'W', 'E',  'B',
                      'P', 'V', 'P', '8', 'L',  0xDC, 3, 0, 0,   0x2F, 0x3F};
  const struct {
    std::string name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)),
       "JPEG image is not valid: the file ends early"},
      {"corrupt.jpg", marker,
       "JPEG image is not valid: Corrupt JPEG data: premature end of data segment"},
      {"cut.gif", gif, "GIF image is not valid: Failed to read from given file"},
      {"cut.webp", webp, "WebP image is not valid: the file ends early"},
  };
  WriteFile(dir / "good.bmp", testing::EncodeBmp24(testing::PhotoLike(320, 200, 112)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.bytes);
    for (const std::string framing : {"none", "fill"}) {
      fs::remove_all(dir / "out");
      fs::create_directory(dir / "out");
      const Outcome outcome =
          RunProgram({"-r", framing, "-O", dir / "out", dir / c.name, dir / "good.bmp"});
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(Said(outcome.err),
                "quellmoor-convert: " + (dir / c.name) + ": " + c.message + "\n");
      EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{"good.prg"});
    }
  }
}

}  // namespace
}  // namespace quellmoor::cli

namespace quellmoor::cli {
namespace {

// -O's folder is not made (a mistyped name would make one): a missing folder, or a file in its
// place, is said once and nothing is read or written, where each INPUT once failed on its own.
TEST(EndToEnd, OutputDirThatIsNotThereFailsTheRunOnce) {
  TempDir dir;
  WriteFile(dir / "a.bmp", testing::EncodeBmp24(testing::PhotoLike(320, 200, 121)));
  WriteFile(dir / "b.bmp", testing::EncodeBmp24(testing::PhotoLike(320, 200, 122)));
  WriteFile(dir / "file", Bytes{1});
  const struct {
    std::string dir;
    std::string why;
  } cases[] = {
      {dir / "missing", "no such folder (-O does not make it: mkdir -p it first)"},
      {dir / "missing/deeper", "no such folder (-O does not make it: mkdir -p it first)"},
      {dir / "file", "not a folder, as -O needs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    const Outcome outcome = RunProgram({"-O", c.dir, dir / "a.bmp", dir / "b.bmp"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "quellmoor-convert: " + c.dir + ": " + c.why + "\n");
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"a.bmp", "b.bmp", "file"}));
  }
}

}  // namespace
}  // namespace quellmoor::cli

namespace quellmoor::cli {
namespace {

// "disk.d64:NAME" picks a picture program on a disk by its name (in any letter case), named
// <disk>.<NAME> after it; a name not on the disk lists those there; a file whose own name holds
// the ':' is that file; the disk, an INPUT, is never replaced.
TEST(C64In, AProgramOnADiskIsPickedByItsName) {
  TempDir dir;
  WriteFile(dir / "a.bmp", testing::EncodeBmp24(testing::PhotoLike(320, 200, 131)));
  WriteFile(dir / "b.bmp", testing::EncodeBmp24(testing::PhotoLike(320, 200, 132)));
  WriteFile(dir / "x:y.bmp", testing::EncodeBmp24(testing::PhotoLike(320, 200, 131)));
  ASSERT_EQ(RunProgram({"-o", dir / "two.d64", dir / "a.bmp", dir / "b.bmp"}).status, 0);
  ASSERT_EQ(RunProgram({dir / "a.bmp", dir / "b.bmp"}).status, 0);  // a.prg, b.prg
  const Bytes disk = ReadFile(dir / "two.d64");

  Outcome outcome = RunProgram({dir / "two.d64:B", dir / "two.d64:a"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(dir / "two.B.prg"), ReadFile(dir / "b.prg"));
  EXPECT_EQ(ReadFile(dir / "two.a.prg"), ReadFile(dir / "a.prg"));
  EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1),
            dir / "two.d64:B" + " -> " + (dir / "two.B.prg") + " (C64 program, 16,641 bytes)\n");

  // On a disk made of it, the program keeps its name.
  outcome = RunProgram({"-o", dir / "one.d64", dir / "two.d64:b"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(c64::DiskPictureNames(ReadFile(dir / "one.d64")), std::vector<std::string>{"B"});

  const struct {
    std::vector<std::string> args;
    std::string said;
  } refused[] = {
      {{dir / "two.d64:C"},
       dir / "two.d64:C" + ": disk image: no program named \"C\" (it holds A, B)"},
      {{dir / "a.bmp:A"},
       dir / "a.bmp:A" + ": " + (dir / "a.bmp") +
           " is not a disk image: \":A\" picks a picture program on a .d64 disk"},
      {{dir / "b.prg:A"},
       dir / "b.prg:A" + ": grey picture program: holds no programs to choose by name"},
      {{dir / "none.d64:A"},
       dir / "none.d64:A" + ": Cannot open file " + (dir / "none.d64:A") +
           ": No such file or directory"},
      {{"-o", dir / "two.d64", dir / "two.d64:A"},
       dir / "two.d64" + ": the output " + (dir / "two.d64") + " would replace the INPUT itself"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args.back());
    outcome = RunProgram(c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "quellmoor-convert: " + c.said + "\n");
  }
  EXPECT_EQ(ReadFile(dir / "two.d64"), disk);

  outcome = RunProgram({"-q", dir / "x:y.bmp"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(dir / "x:y.prg"), ReadFile(dir / "a.prg"));
}

}  // namespace
}  // namespace quellmoor::cli
