// Our C64 programs on a cycle-exact C64: VICE's x64sc, run headless by the c64frames script
// (QUELLMOOR_VICE_DIR, ../shared/vice beside the repository), which loads a program file or a
// disk, runs it and saves two consecutive video frames as PNGs in the pepto palette. The two
// frames the screen shows must be, pixel for pixel, the two frames of the picture file made from
// the same picture with the same settings (the raw MCI image with the scheme's colours, True Paint
// or Drazlace), in either order. Raster timing, bad lines, the bank switch through $DD00 and the
// true 1541's loading all play their part, which the emulated 6510 of the other tests knows
// nothing of.
//
// Each program run takes seconds, the disk a minute or more; ctest labels these tests "vice".

#include "colour_pictures.h"
#include "screen_frames.h"
#include "test_files.h"

#include "c64/ColourProgram.h"
#include "c64/DiskImage.h"
#include "c64/Drazlace.h"
#include "c64/Fli.h"
#include "c64/FliProgram.h"
#include "c64/Mci.h"
#include "c64/ProgramFile.h"
#include "c64/TruePaint.h"
#include "c64/Viewer.h"
#include "imaging/ColourConversion.h"
#include "imaging/Conversion.h"
#include "picture/PictureReader.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace quellmoor::c64 {
namespace {

namespace fs = std::filesystem;
using testkit::Screen;
using Frames = std::array<Screen, 2>;

const fs::path kViceDir = QUELLMOOR_VICE_DIR;
const fs::path kTestData = QUELLMOOR_TESTDATA_DIR;

enum class Model { kPal, kNtsc };

// Where c64frames puts the 320 x 200 window in its screenshots.
struct ModelShot {
  const char* name;  // C64_MODEL
  int width, height, left, top;
};
constexpr ModelShot kShots[] = {{"pal", 384, 272, 32, 35}, {"ntsc", 384, 247, 32, 23}};

std::string Quoted(const fs::path& path) {
  std::string quoted = "'";
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

std::string Tail(const fs::path& log) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::ostringstream out;
  for (std::size_t i = lines.size() > 15 ? lines.size() - 15 : 0; i < lines.size(); ++i)
    out << "  " << lines[i] << "\n";
  return out.str();
}

// The screen's 320 x 200 window in one screenshot, as C64 colour numbers (-1 where a pixel is no
// pepto colour).
Screen ReadWindow(const fs::path& png, const ModelShot& shot) {
  picture::ReadOptions options;
  options.limits.keepWidth = shot.width;
  options.limits.keepHeight = shot.height;
  const picture::Picture read = picture::ReadPicture(png.string(), options);
  if (read.width != shot.width || read.height != shot.height) {
    ADD_FAILURE() << png << " is " << read.width << " x " << read.height << ", want " << shot.width
                  << " x " << shot.height;
    return {};
  }
  const imaging::C64Palette& pepto = imaging::PaletteColours(imaging::PaletteId::kPepto);
  Screen window;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bitmap::Pixel p = read.corner.At(shot.left + x, shot.top + y);
      int colour = -1;
      for (int c = 0; c < 16; ++c) {
        if (pepto[c] == imaging::Rgb{bitmap::Red(p), bitmap::Green(p), bitmap::Blue(p)}) colour = c;
      }
      window.push_back(colour);
    }
  }
  return window;
}

// The pixels of a screenshot outside the 320 x 200 window that are not black.
int NotBlackOutside(const fs::path& png, const ModelShot& shot) {
  picture::ReadOptions options;
  options.limits.keepWidth = shot.width;
  options.limits.keepHeight = shot.height;
  const picture::Picture read = picture::ReadPicture(png.string(), options);
  int count = 0;
  for (int y = 0; y < read.height; ++y)
    for (int x = 0; x < read.width; ++x) {
      const bool inside =
          x >= shot.left && x < shot.left + 320 && y >= shot.top && y < shot.top + 200;
      if (!inside && (read.corner.At(x, y) & 0xFFFFFF) != 0) ++count;
    }
  return count;
}

// Runs `file` (a .prg or .d64) on the cycle-exact C64 and returns the windows of two consecutive
// frames; a failed run fails the test and returns empty screens. `higher`: the window that many
// lines above the usual one (the FLI programs show the picture from raster line 48). `outside`,
// when given, gets the number of pixels outside the window, in both frames, that are not black.
// `wait`: video frames before the first capture (0: c64frames' default).
Frames RunOnC64(const fs::path& file, Model model, const fs::path& folder, int higher = 0,
                int* outside = nullptr, int wait = 0) {
  ModelShot shot = kShots[model == Model::kPal ? 0 : 1];
  shot.top -= higher;
  const fs::path prefix = folder / "frame";
  const fs::path output = folder / "c64frames.txt";
  const std::string command = std::string("C64_MODEL=") + shot.name + " C64_COUNT=2 " +
                              (wait ? "C64_WAIT=" + std::to_string(wait) + " " : "") +
                              Quoted(kViceDir / "c64frames") + " " + Quoted(file) + " " +
                              Quoted(prefix) + " >" + Quoted(output) + " 2>&1";
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "c64frames failed (status " << status << "):\n"
                  << Tail(output) << "its log:\n"
                  << Tail(folder / "frame-vice.log");
    return {};
  }
  if (outside)
    *outside = NotBlackOutside(folder / "frame-1.png", shot) +
               NotBlackOutside(folder / "frame-2.png", shot);
  return {ReadWindow(folder / "frame-1.png", shot), ReadWindow(folder / "frame-2.png", shot)};
}

int Differences(const Screen& shown, const Screen& want) {
  int differences = 0;
  for (std::size_t i = 0; i < want.size(); ++i) differences += shown[i] != want[i];
  return differences;
}

// The two captured frames are the file's frames A and B, in either order.
void ExpectFramesOf(const Frames& shown, const Frames& want) {
  ASSERT_EQ(shown[0].size(), 64000u);
  ASSERT_EQ(shown[1].size(), 64000u);
  ASSERT_NE(want[0], want[1]) << "the picture's frames are alike: the test would prove nothing";
  const int inOrder = Differences(shown[0], want[0]) + Differences(shown[1], want[1]);
  const int swapped = Differences(shown[0], want[1]) + Differences(shown[1], want[0]);
  if (inOrder == 0 || swapped == 0) return;
  // Show where the nearer order goes wrong.
  const bool aFirst = inOrder <= swapped;
  int shownFaults = 0;
  for (int f = 0; f < 2; ++f) {
    const Screen& w = want[aFirst ? f : 1 - f];
    for (std::size_t i = 0; i < w.size() && shownFaults < 8; ++i) {
      if (shown[f][i] == w[i]) continue;
      ++shownFaults;
      ADD_FAILURE() << "capture " << f + 1 << " (frame "
                    << "AB"[aFirst ? f : 1 - f] << ") at (" << i % 320 << "," << i / 320
                    << ") shows colour " << shown[f][i] << ", want " << w[i];
    }
  }
  FAIL() << std::min(inOrder, swapped) << " of 128,000 pixels differ";
}

// What a program is made of, and the file whose frames it must show.
enum class Kind { kGrey, kColour };
enum class Reference { kMci, kTruePaint, kDrazlace };

struct ProgramCase {
  const char* name;
  const char* picture;  // under the shared test data
  Kind kind;
  Model model;
  Reference reference;
  imaging::Framing framing;
  imaging::PixelAspect aspect;
  imaging::DitherMethod dither;
  std::size_t scheme;            // grey
  imaging::ColourLayout layout;  // colour
  imaging::PaletteId palette;    // colour
};

void PrintTo(const ProgramCase& c, std::ostream* out) {
  *out << c.name << " (" << c.picture << ")";
}

// A program file and the frames of its reference file.
struct Built {
  std::vector<std::uint8_t> program;
  Frames want;
};

Built Build(const ProgramCase& c) {
  imaging::Adjustments adjustments;
  adjustments.framing = c.framing;
  adjustments.aspect = c.aspect;
  const picture::Picture read =
      picture::ReadPicture((kTestData / c.picture).string(), picture::OptionsFor(c.framing));
  Built built;
  if (c.kind == Kind::kGrey) {
    auto plane = std::make_unique<imaging::GreyPlane>();
    imaging::ConvertPlane(read.For(c.framing), c.dither, adjustments, *plane);
    auto mci = std::make_unique<MciImage>();
    EncodeMci(*plane, *mci);
    const ColourScheme& scheme = kColourSchemes.at(c.scheme);
    ViewerBlock block = kInitialViewerBlock;
    ApplyColourScheme(block, scheme);
    auto executable = std::make_unique<ExecutableImage>();
    BuildExecutable(block, *mci, *executable);
    const auto bytes = ProgramFileBytes(*executable);
    built.program.assign(bytes.begin(), bytes.end());
    const imaging::LevelColours levels = SchemeLevelColours(scheme);
    switch (c.reference) {
      case Reference::kMci:
        built.want = testkit::MciScreens(*mci, levels);
        break;
      case Reference::kTruePaint: {
        auto file = std::make_unique<TruePaintFile>();
        BuildTruePaint(*mci, levels, *file);
        built.want = testkit::TruePaintScreens(*file);
        break;
      }
      case Reference::kDrazlace: {
        auto file = std::make_unique<DrazlaceFile>();
        BuildDrazlace(*mci, levels, *file);
        built.want = testkit::DrazlaceScreens(*file);
        break;
      }
    }
    return built;
  }
  auto colour = std::make_unique<imaging::ColourPicture>();
  imaging::ColourSettings settings;
  settings.layout = c.layout;
  settings.dither = c.dither;
  settings.palette = c.palette;
  imaging::ConvertColour(imaging::PrepareColour(read.For(c.framing), adjustments), settings,
                         *colour);
  built.program = BuildColourProgram(*colour);
  if (c.reference == Reference::kDrazlace) {
    auto file = std::make_unique<DrazlaceFile>();
    BuildDrazlace(*colour, *file);
    built.want = testkit::DrazlaceScreens(*file);
  } else {
    auto file = std::make_unique<TruePaintFile>();
    BuildTruePaint(*colour, *file);
    built.want = testkit::TruePaintScreens(*file);
  }
  return built;
}

class ViceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kViceDir / "c64frames"))
      GTEST_SKIP() << "no cycle-exact C64: " << (kViceDir / "c64frames").string()
                   << " is missing (VICE's x64sc and c64frames belong in ../shared/vice)";
    if (!fs::exists(kTestData / "photos"))
      GTEST_SKIP() << "no test pictures in " << kTestData.string();
  }
  testkit::TempDir dir_;
};

class ViceProgramRun : public ViceRun, public ::testing::WithParamInterface<ProgramCase> {};

using imaging::ColourLayout;
using imaging::DitherMethod;
using imaging::Framing;
using imaging::PaletteId;
using imaging::PixelAspect;

// A few real pictures, each program on both video standards, each reference file at least once.
// The colour program made from a shared-screen picture must show what its Drazlace file shows.
const ProgramCase kProgramCases[] = {
    {"GreyPalAsTheMci", "photos/astronaut.png", Kind::kGrey, Model::kPal, Reference::kMci,
     Framing::kFit, PixelAspect::kPal, DitherMethod::kFloydSteinberg, kGreyscale,
     ColourLayout::kScreenPerFrame, PaletteId::kColodore},
    {"GreyNtscAsTheDrazlaceFile", "pictures/bythewater.png", Kind::kGrey, Model::kNtsc,
     Reference::kDrazlace, Framing::kFill, PixelAspect::kNtsc, DitherMethod::kStucki, kColdBlue,
     ColourLayout::kScreenPerFrame, PaletteId::kColodore},
    {"ColourPalAsTheTruePaintFile", "photos/coffee.png", Kind::kColour, Model::kPal,
     Reference::kTruePaint, Framing::kFill, PixelAspect::kPal, DitherMethod::kFloydSteinberg,
     kGreyscale, ColourLayout::kScreenPerFrame, PaletteId::kColodore},
    {"ColourNtscAsTheDrazlaceFile", "pictures/colorfulcups.png", Kind::kColour, Model::kNtsc,
     Reference::kDrazlace, Framing::kFit, PixelAspect::kNtsc, DitherMethod::kJarvis, kGreyscale,
     ColourLayout::kSharedScreen, PaletteId::kPepto},
};

TEST_P(ViceProgramRun, ShowsTheFramesOfItsPictureFile) {
  const ProgramCase& c = GetParam();
  const Built built = Build(c);
  const fs::path file = dir_ / "picture.prg";
  testkit::WriteFile(file, built.program);
  ExpectFramesOf(RunOnC64(file, c.model, dir_.path()), built.want);
}

INSTANTIATE_TEST_SUITE_P(Programs, ViceProgramRun, ::testing::ValuesIn(kProgramCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk of colour programs as the converter and the window write it, loaded from a true 1541 by
// LOAD"*",8,1 and RUN: the first program shows the frames of its True Paint file.
TEST_F(ViceRun, DiskOfColourProgramsLoadsThroughTheDriveAndShowsTheFirst) {
  const ProgramCase first = {"",
                             "photos/chelsea.png",
                             Kind::kColour,
                             Model::kPal,
                             Reference::kTruePaint,
                             Framing::kFill,
                             PixelAspect::kPal,
                             DitherMethod::kStucki,
                             kGreyscale,
                             ColourLayout::kScreenPerFrame,
                             PaletteId::kColodore};
  ProgramCase second = first;
  second.picture = "pictures/city.png";
  const Built shown = Build(first);
  const std::vector<std::string> stems = {"chelsea", "city"};
  const std::vector<std::vector<std::uint8_t>> programs = {shown.program, Build(second).program};
  const fs::path disk = dir_ / "pictures.d64";
  testkit::WriteFile(disk, BuildPictureDisk(stems, programs));
  ExpectFramesOf(RunOnC64(disk, Model::kPal, dir_.path()), shown.want);
}

// The FLI and IFLI programs: on PAL and NTSC the frames on screen are those of the FLI Graph or
// Gunpaint file of the same picture, pixel for pixel, lines 0-199 on raster lines 48-247 (three
// lines above the other programs' window), the band of columns 0-23 black in both frames, and
// nothing else on the screen but black. A real picture and one of random bytes in the layout.
enum class FliKind { kFli, kIfli };

struct FliBuilt {
  std::vector<std::uint8_t> program;
  Frames want;
};

FliBuilt BuildFli(const imaging::ColourPicture& source, FliKind kind) {
  imaging::ColourPicture picture = source;
  // A Gunpaint file holds one background for lines 196-199; the program would show four.
  for (std::size_t y = 197; y < 200; ++y) picture.lineBackground[y] = picture.lineBackground[196];
  FliBuilt built;
  std::vector<std::uint8_t> file;
  if (kind == FliKind::kFli) {
    auto bytes = std::make_unique<FliGraphFile>();
    BuildFliGraph(picture, *bytes);
    file.assign(bytes->begin(), bytes->end());
    built.program = BuildFliProgram(picture);
  } else {
    auto bytes = std::make_unique<GunpaintFile>();
    BuildGunpaint(picture, *bytes);
    file.assign(bytes->begin(), bytes->end());
    built.program = BuildIfliProgram(picture);
  }
  built.want = testkit::FliScreens(file);
  return built;
}

std::unique_ptr<imaging::ColourPicture> ConvertedFli(const char* name, FliKind kind,
                                                     imaging::PaletteId palette) {
  imaging::Adjustments adjustments;
  adjustments.framing = imaging::Framing::kFill;
  const picture::Picture read =
      picture::ReadPicture((kTestData / name).string(), picture::OptionsFor(adjustments.framing));
  auto colour = std::make_unique<imaging::ColourPicture>();
  imaging::ColourSettings settings;
  settings.layout = kind == FliKind::kFli ? ColourLayout::kFli : ColourLayout::kIfli;
  settings.palette = palette;
  imaging::ConvertColour(imaging::PrepareColour(read.For(adjustments.framing), adjustments),
                         settings, *colour);
  return colour;
}

// The frames must be the file's (in either order for IFLI; FLI shows one frame twice).
void ExpectFliFrames(const Frames& shown, const Frames& want, FliKind kind) {
  ASSERT_EQ(shown[0].size(), 64000u);
  if (kind == FliKind::kIfli) return ExpectFramesOf(shown, want);
  EXPECT_EQ(Differences(shown[0], want[0]), 0) << "capture 1";
  EXPECT_EQ(Differences(shown[1], want[0]), 0) << "capture 2";
}

struct FliCase {
  const char* name;
  FliKind kind;
  Model model;
  const char* picture;  // nullptr: random bytes in the layout
};

void PrintTo(const FliCase& c, std::ostream* out) { *out << c.name; }

class ViceFliRun : public ViceRun, public ::testing::WithParamInterface<FliCase> {};

const FliCase kFliCases[] = {
    {"FliPal", FliKind::kFli, Model::kPal, "photos/coffee.png"},
    {"FliNtsc", FliKind::kFli, Model::kNtsc, "pictures/colorfulcups.png"},
    {"IfliPal", FliKind::kIfli, Model::kPal, "photos/chelsea.png"},
    {"IfliNtsc", FliKind::kIfli, Model::kNtsc, "pictures/city.png"},
    {"FliPalRandom", FliKind::kFli, Model::kPal, nullptr},
    {"IfliNtscRandom", FliKind::kIfli, Model::kNtsc, nullptr},
};

TEST_P(ViceFliRun, ShowsTheFramesOfItsFileWithTheBandBlack) {
  const FliCase& c = GetParam();
  const ColourLayout layout = c.kind == FliKind::kFli ? ColourLayout::kFli : ColourLayout::kIfli;
  const auto picture = c.picture ? ConvertedFli(c.picture, c.kind, PaletteId::kPepto)
                                 : testkit::NoisyFliPicture(64, layout);
  const FliBuilt built = BuildFli(*picture, c.kind);
  const fs::path file = dir_ / "picture.prg";
  testkit::WriteFile(file, built.program);
  int outside = -1;
  ExpectFliFrames(RunOnC64(file, c.model, dir_.path(), 3, &outside), built.want, c.kind);
  EXPECT_EQ(outside, 0) << "pixels outside the picture that are not black";
}

INSTANTIATE_TEST_SUITE_P(Programs, ViceFliRun, ::testing::ValuesIn(kFliCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The routine's timing is what makes the picture: the line code entered one cycle late (the
// delay before line 48 one turn longer) and the frames are not the file's.
TEST_F(ViceRun, FliProgramWithAByteOfItsRoutineChangedShowsOtherFrames) {
  const auto picture = testkit::NoisyFliPicture(65, ColourLayout::kFli);
  FliBuilt built = BuildFli(*picture, FliKind::kFli);
  // $09C2 LDY #$1D: the PAL wait before line 48.
  const std::size_t delay = 0x09C2 - 0x0801 + 2 + 1;
  ASSERT_EQ(built.program[delay - 1], 0xA0);
  ASSERT_EQ(built.program[delay], 0x1D);
  built.program[delay] = 0x1E;
  const fs::path file = dir_ / "changed.prg";
  testkit::WriteFile(file, built.program);
  const Frames shown = RunOnC64(file, Model::kPal, dir_.path(), 3);
  ASSERT_EQ(shown[0].size(), 64000u);
  EXPECT_GT(Differences(shown[0], built.want[0]), 0);
}

// A disk that mixes the programs, loaded through a true 1541: the first, an FLI program, shows
// its frames.
TEST_F(ViceRun, DiskOfFliIfliAndColourProgramsShowsTheFirst) {
  const auto fli = testkit::NoisyFliPicture(66, ColourLayout::kFli);
  const auto ifli = testkit::NoisyFliPicture(67, ColourLayout::kIfli);
  const auto colour = testkit::NoisyColourPicture(68, 3);
  const FliBuilt shown = BuildFli(*fli, FliKind::kFli);
  const std::vector<std::string> stems = {"fli", "ifli", "colour"};
  const std::vector<std::vector<std::uint8_t>> programs = {shown.program, BuildIfliProgram(*ifli),
                                                           BuildColourProgram(*colour)};
  const fs::path disk = dir_ / "mixed.d64";
  testkit::WriteFile(disk, BuildPictureDisk(stems, programs));
  // 121 blocks at the 1541's speed.
  ExpectFliFrames(RunOnC64(disk, Model::kPal, dir_.path(), 3, nullptr, 6000), shown.want,
                  FliKind::kFli);
}

}  // namespace
}  // namespace quellmoor::c64
