// The program file a user saves, run on an emulated 6510: it must leave both frames in their
// banks with the chosen colours and then flip between them once per video frame.

#include "cpu6510.h"
#include "program_run.h"
#include "test_files.h"

#include "c64/Mci.h"
#include "c64/ProgramFile.h"
#include "c64/SafeFile.h"
#include "c64/Viewer.h"
#include "imaging/ColourPreview.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quellmoor::c64 {
namespace {

using testkit::C64;
using testkit::ExpectWrite;
using testkit::RegisterWrite;
using testkit::ShownColour;
using testkit::StartState;
using testkit::VideoTiming;

// The C64 colour each level shows under a scheme: black, then the two nibbles of the screen byte,
// then the colour-RAM colour.
struct SchemeColours {
  std::size_t scheme;
  int colours[4];  // for grey 0, 64, 128, 192
};
constexpr SchemeColours kSchemeColours[] = {
    {kGreyscale, {0, 11, 12, 15}},  // black, dark grey, medium grey, light grey
    {kSkinTone, {0, 9, 8, 10}},     // black, brown, orange, light red
    {kColdBlue, {0, 6, 14, 3}},     // black, blue, light blue, cyan
};

int LevelIndex(std::uint8_t grey) { return grey == 64 ? 1 : grey == 128 ? 2 : grey == 192 ? 3 : 0; }

// A picture that differs between neighbouring columns, with some off-level bytes that must show
// as black.
std::unique_ptr<imaging::GreyPlane> Picture() {
  auto plane = std::make_unique<imaging::GreyPlane>();
  std::uint32_t seed = 2049;
  const std::uint8_t values[] = {0, 64, 128, 192, 0, 64, 128, 192, 255, 65};
  for (std::size_t i = 0; i < imaging::kPictureBytes; ++i) {
    seed = seed * 1664525u + 1013904223u;
    (*plane)[i] = values[(seed >> 20) % 10];
  }
  return plane;
}

// Every column of the displayed frame against the picture: with x-scroll s, column x shows plane
// column x - ((x - s) & 1), so the columns of parity s show their own plane column.
void ExpectShowsPicture(const C64& m, const imaging::GreyPlane& plane, const int (&colours)[4]) {
  ASSERT_EQ(m.memory[0xD011] & 0x60, 0x20) << "not bitmap mode";
  ASSERT_EQ(m.memory[0xD016] & 0x10, 0x10) << "not multicolor";
  const int scroll = m.memory[0xD016] & 7;
  int wrong = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = scroll; x < 320; ++x) {
      const int source = x - ((x - scroll) & 1);
      const int want = colours[LevelIndex(plane[std::size_t(y) * 320 + std::size_t(source)])];
      const int shown = ShownColour(m, x, y);
      if (shown != want && ++wrong <= 5)
        ADD_FAILURE() << "scroll " << scroll << ", (" << x << "," << y << ") shows colour " << shown
                      << ", want " << want;
    }
  }
  EXPECT_EQ(wrong, 0);
}

bool MayWrite(unsigned address) {
  const unsigned operands[] = {0x0819, 0x081C, 0x082F, 0x0832};
  const unsigned registers[] = {0xD011, 0xD016, 0xD018, 0xD020, 0xD021, 0xDD00};
  for (unsigned a : operands)
    if (address == a) return true;
  for (unsigned a : registers)
    if (address == a) return true;
  return (address >= 0x0400 && address <= 0x07E7) || (address >= 0x4400 && address <= 0x47E7) ||
         (address >= 0x2000 && address <= 0x3FFF) || (address >= 0x6000 && address <= 0x7FFF) ||
         (address >= 0xD800 && address <= 0xDBE7);
}

constexpr int kSwitches = 10;

void RunViewer(const VideoTiming& timing, const SchemeColours& scheme, const StartState& start) {
  const auto plane = Picture();
  auto mci = std::make_unique<MciImage>();
  EncodeMci(*plane, *mci);
  ViewerBlock block = kInitialViewerBlock;
  ApplyColourScheme(block, kColourSchemes[scheme.scheme]);
  auto image = std::make_unique<ExecutableImage>();
  BuildExecutable(block, *mci, *image);
  testkit::TempDir dir;
  SaveFile(dir / "viewer.prg", ProgramFileBytes(*image));
  const std::vector<std::uint8_t> file = testkit::ReadFile(dir / "viewer.prg");
  ASSERT_EQ(file.size(), 16641u);

  const std::uint64_t startCycle = std::uint64_t(start.rasterLine) * timing.cyclesPerLine + 11;
  auto machine = std::make_unique<C64>(timing, startCycle);
  C64& m = *machine;
  testkit::FillWithJunk(m);
  ASSERT_EQ(m.Load(file), 0x0801);
  const auto loaded = m.memory;

  // BASIC's view: one line, whose link points just past its end byte.
  EXPECT_EQ(testkit::ListBasic(m), std::vector<std::string>{"1680 SYS2049"});
  EXPECT_EQ(m.memory[0x0801] | m.memory[0x0802] << 8, 0x080B);
  EXPECT_EQ(m.memory[0x080A], 0);
  EXPECT_EQ(m.memory[0x0805], 0x9E);

  m.pc = 2049;  // SYS2049
  m.a = start.a;
  m.carry = start.carry;
  const std::uint64_t limit = startCycle + 40ull * timing.cyclesPerLine * timing.linesPerFrame;
  int switches = 0;
  std::size_t seen = 0;
  try {
    while (switches < kSwitches && m.cycle() < limit) {
      m.Step();
      if (m.registerWrites.size() == seen) continue;
      seen = m.registerWrites.size();
      if (m.registerWrites.back().address != 0xDD00) continue;
      // The first two switches show frame A and frame B; later ones repeat them.
      if (++switches <= 2) ExpectShowsPicture(m, *plane, scheme.colours);
    }
  } catch (const testkit::EmulationError& e) {
    FAIL() << e.what() << " (pc $" << std::hex << m.pc << ")";
  }
  ASSERT_EQ(switches, kSwitches) << "the viewer stopped switching frames";

  testkit::ExpectOnlyRoutineRan(m, 0x08AA);
  EXPECT_TRUE(m.interruptsMasked);

  // The set-up: screen blanked first, every memory write while blanked, then the display on.
  const auto& w = m.registerWrites;
  ASSERT_EQ(w.size(), 5u + 2u * kSwitches);
  ExpectWrite(w[0], 0xD020, 0x00);
  ExpectWrite(w[1], 0xD021, 0x00);
  ExpectWrite(w[2], 0xD011, 0x00);
  ExpectWrite(w[3], 0xD011, 0x3B);
  ExpectWrite(w[4], 0xD018, 0x18);
  EXPECT_LT(w[2].cycle, m.firstMemoryWrite);
  EXPECT_LT(m.lastMemoryWrite, w[3].cycle);

  // Then one switch a frame at line 254, frame A and frame B by turns.
  EXPECT_LE(w[5].frame, w[4].frame + 1) << "first switch comes late";
  for (int i = 0; i < kSwitches; ++i) {
    SCOPED_TRACE(::testing::Message() << "switch " << i);
    const RegisterWrite& scroll = w[5 + 2 * std::size_t(i)];
    const RegisterWrite& bank = w[6 + 2 * std::size_t(i)];
    ExpectWrite(scroll, 0xD016, i % 2 == 0 ? 0x98 : 0x99);
    ExpectWrite(bank, 0xDD00, i % 2 == 0 ? 0x03 : 0x02);
    EXPECT_EQ(scroll.frame, w[5].frame + std::uint64_t(i));
    EXPECT_EQ(bank.frame, scroll.frame);
    EXPECT_EQ(scroll.line, 254);
    EXPECT_EQ(bank.line, 254);
  }

  // Memory after the set-up.
  const auto& mem = m.memory;
  for (unsigned i = 0; i < 8192; ++i) {
    ASSERT_EQ(mem[0x2000 + i], (*mci)[i]) << "bank 0 bitmap offset " << i;
    ASSERT_EQ(mem[0x6000 + i], (*mci)[8192 + i]) << "bank 1 bitmap offset " << i;
  }
  const ColourScheme& colours = kColourSchemes[scheme.scheme];
  for (unsigned i = 0; i < 1000; ++i) {
    ASSERT_EQ(mem[0x0400 + i], colours.screenByte) << "bank 0 screen " << i;
    ASSERT_EQ(mem[0x4400 + i], colours.screenByte) << "bank 1 screen " << i;
    ASSERT_EQ(mem[0xD800 + i], colours.colourRamByte) << "colour RAM " << i;
  }
  for (unsigned i = 1000; i < 1024; ++i) {  // sprite pointers and the rest behind the matrices
    EXPECT_EQ(mem[0x0400 + i], loaded[0x0400 + i]) << i;
    EXPECT_EQ(mem[0x4400 + i], loaded[0x4400 + i]) << i;
  }
  EXPECT_EQ(mem[0xD011], 0x3B);
  EXPECT_EQ(mem[0xD018], 0x18);
  EXPECT_EQ(mem[0xD020], 0x00);
  EXPECT_EQ(mem[0xD021], 0x00);
  EXPECT_EQ(mem[0x0819], 0x28);
  EXPECT_EQ(mem[0x081C], 0x5F);
  EXPECT_EQ(mem[0x082F], 0x08);
  EXPECT_EQ(mem[0x0832], 0x1F);
  for (unsigned a = 0; a < 0x10000; ++a) {  // no zero page, no stack, nothing else
    if (m.written[a]) {
      EXPECT_TRUE(MayWrite(a)) << std::hex << "wrote $" << a;
    }
  }
}

TEST(ViewerRun, ShowsBothFramesInTheSchemeAndSwitchesOncePerFrame) {
  const VideoTiming timings[] = {testkit::kPal, testkit::kNtsc, testkit::kOldNtsc};
  const auto& starts = testkit::kStartStates;
  for (std::size_t t = 0; t < std::size(timings); ++t) {
    for (std::size_t s = 0; s < std::size(kSchemeColours); ++s) {
      const StartState& start = starts[(t + s) % std::size(starts)];
      SCOPED_TRACE(::testing::Message()
                   << timings[t].name << ", " << kColourSchemes[kSchemeColours[s].scheme].caption
                   << ", SYS at line " << start.rasterLine << " carry " << start.carry);
      RunViewer(timings[t], kSchemeColours[s], start);
    }
  }
}

// The colour preview against the emulated machine: each pixel must be the blend of the colours
// the viewer really shows there in frame A and in frame B.
TEST(ViewerRun, ColourPreviewBlendsTheColoursBothFramesShow) {
  const auto plane = Picture();
  auto mci = std::make_unique<MciImage>();
  EncodeMci(*plane, *mci);
  for (const SchemeColours& scheme : kSchemeColours) {
    const ColourScheme& colours = kColourSchemes[scheme.scheme];
    SCOPED_TRACE(colours.caption);
    ViewerBlock block = kInitialViewerBlock;
    ApplyColourScheme(block, colours);
    auto image = std::make_unique<ExecutableImage>();
    BuildExecutable(block, *mci, *image);
    const auto file = ProgramFileBytes(*image);
    auto machine = std::make_unique<C64>(testkit::kPal, 0);
    C64& m = *machine;
    ASSERT_EQ(m.Load(file), 0x0801);
    m.pc = 2049;

    // The colour of every pixel in frame A, then frame B, as each is switched in.
    std::array<std::vector<int>, 2> shown;
    std::size_t seen = 0;
    const std::uint64_t limit = 40ull * testkit::kPal.cyclesPerLine * testkit::kPal.linesPerFrame;
    while (shown[1].empty() && m.cycle() < limit) {
      m.Step();
      if (m.registerWrites.size() == seen) continue;
      seen = m.registerWrites.size();
      if (m.registerWrites.back().address != 0xDD00) continue;
      std::vector<int>& frame = shown[shown[0].empty() ? 0 : 1];
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) frame.push_back(ShownColour(m, x, y));
    }
    ASSERT_FALSE(shown[1].empty()) << "the viewer did not switch frames";

    for (const imaging::PaletteInfo& palette : imaging::kPalettes) {
      bitmap::Bitmap preview(320, 200);
      imaging::RenderColourPreview(*plane, SchemeLevelColours(colours), palette.colours, preview);
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
          const std::size_t i = std::size_t(y) * 320 + std::size_t(x);
          ASSERT_EQ(preview.At(x, y),
                    imaging::BlendLight(palette.colours[shown[0][i]], palette.colours[shown[1][i]]))
              << palette.name << " (" << x << "," << y << ")";
        }
    }
  }
}

}  // namespace
}  // namespace quellmoor::c64
