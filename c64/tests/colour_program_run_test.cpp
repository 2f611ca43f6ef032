// The colour program file run on an emulated 6510: after either way of loading it, the screen
// must show, pixel for pixel and colour for colour, the two frames of the True Paint file made
// from the same picture, by turns once per video frame, on PAL and NTSC machines.

#include "colour_pictures.h"
#include "cpu6510.h"
#include "program_run.h"
#include "screen_frames.h"

#include "c64/ColourProgram.h"
#include "c64/TruePaint.h"
#include "imaging/ColourPicture.h"
#include "imaging/Palette.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quellmoor::c64 {
namespace {

using testkit::C64;
using testkit::ExpectWrite;
using testkit::RegisterWrite;
using testkit::ShownColour;
using testkit::StartState;
using testkit::VideoTiming;

static_assert(kColourProgramBytes == 23529);
static_assert(kColourProgramBackgroundOffset == 22 && kColourProgramScreenAOffset == 1025 &&
              kColourProgramColourRamOffset == 2049 && kColourProgramBitmapAOffset == 6145 &&
              kColourProgramBitmapBOffset == 14337 && kColourProgramScreenBOffset == 22529);

using testkit::Screen;

Screen ShownScreen(const C64& m) {
  Screen screen;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) screen.push_back(ShownColour(m, x, y));
  return screen;
}

void ExpectScreen(const C64& m, const Screen& want, const char* frame) {
  ASSERT_EQ(m.memory[0xD011] & 0x70, 0x30) << "not bitmap mode with the screen on";
  ASSERT_EQ(m.memory[0xD016] & 0x18, 0x18) << "not multicolor with 40 columns";
  const Screen shown = ShownScreen(m);
  int wrong = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != want[i] && ++wrong <= 5)
      ADD_FAILURE() << frame << " (" << i % 320 << "," << i / 320 << ") shows colour " << shown[i]
                    << ", want " << want[i];
  }
  EXPECT_EQ(wrong, 0) << frame;
}

enum class LoadWay { kAbsolute, kBasic };  // LOAD"NAME",8,1 or LOAD"NAME",8 then RUN

constexpr int kSwitches = 10;  // frame B, A, B, .. after the set-up showed frame A

void RunColourProgram(const VideoTiming& timing, const imaging::ColourPicture& picture, LoadWay way,
                      const StartState& start) {
  const std::vector<std::uint8_t> file = BuildColourProgram(picture);
  ASSERT_EQ(file.size(), 23529u);
  auto truePaint = std::make_unique<TruePaintFile>();
  BuildTruePaint(picture, *truePaint);
  const std::array<Screen, 2> want = testkit::TruePaintScreens(*truePaint);

  const std::uint64_t startCycle = std::uint64_t(start.rasterLine) * timing.cyclesPerLine + 11;
  auto machine = std::make_unique<C64>(timing, startCycle);
  C64& m = *machine;
  testkit::FillWithJunk(m);
  if (way == LoadWay::kAbsolute) {
    ASSERT_EQ(m.Load(file), 0x0801);
  } else {
    m.LoadRelocated(file);
  }
  // LOAD from the prompt relinks the BASIC lines; that must change no byte of the routine.
  const auto loaded = m.memory;
  testkit::RelinkBasic(m);
  ASSERT_TRUE(m.memory == loaded) << "relinking changed the program";
  EXPECT_EQ(testkit::ListBasic(m), std::vector<std::string>{"1680 SYS2049"});

  m.pc = 2049;  // SYS2049, which RUN reaches through the BASIC line
  m.a = start.a;
  m.carry = start.carry;
  const std::uint64_t limit = startCycle + 40ull * timing.cyclesPerLine * timing.linesPerFrame;
  int switches = 0;
  bool screenOn = false;
  std::size_t seen = 0;
  try {
    while (switches < kSwitches && m.cycle() < limit) {
      m.Step();
      if (m.registerWrites.size() == seen) continue;
      seen = m.registerWrites.size();
      const RegisterWrite& w = m.registerWrites.back();
      if (w.address == 0xD011 && w.value == 0x3B) {
        screenOn = true;
        ExpectScreen(m, want[0], "frame A as the screen comes on");
      }
      if (!screenOn || w.address != 0xDD00) continue;
      // The first two switches show frame B and frame A; later ones repeat them.
      ++switches;
      if (switches == 1) ExpectScreen(m, want[1], "frame B");
      if (switches == 2) ExpectScreen(m, want[0], "frame A");
    }
  } catch (const testkit::EmulationError& e) {
    FAIL() << e.what() << " (pc $" << std::hex << m.pc << ")";
  }
  ASSERT_EQ(switches, kSwitches) << "the program stopped switching frames";

  testkit::ExpectOnlyRoutineRan(m, 0x0884);
  EXPECT_TRUE(m.interruptsMasked);

  // The set-up: screen blanked, the colour RAM written while blanked, frame A's registers, then
  // the screen on.
  const auto& w = m.registerWrites;
  ASSERT_EQ(w.size(), 7u + 3u * kSwitches);
  ExpectWrite(w[0], 0xD020, 0x00);
  ExpectWrite(w[1], 0xD011, 0x00);
  ExpectWrite(w[2], 0xD021, picture.background & 15);
  ExpectWrite(w[3], 0xD016, 0x98);
  ExpectWrite(w[4], 0xD018, 0x38);
  ExpectWrite(w[5], 0xDD00, 0x03);
  ExpectWrite(w[6], 0xD011, 0x3B);
  EXPECT_LT(w[1].cycle, m.firstMemoryWrite);
  EXPECT_LT(m.lastMemoryWrite, w[6].cycle);

  // Then one switch a frame, all three registers at line 254, frame B and frame A by turns.
  EXPECT_LE(w[7].frame, w[6].frame + 1) << "first switch comes late";
  for (int i = 0; i < kSwitches; ++i) {
    SCOPED_TRACE(::testing::Message() << "switch " << i);
    const bool b = i % 2 == 0;
    const std::size_t first = 7 + 3 * std::size_t(i);
    ExpectWrite(w[first], 0xD016, b ? 0x99 : 0x98);
    ExpectWrite(w[first + 1], 0xD018, b ? 0x80 : 0x38);
    ExpectWrite(w[first + 2], 0xDD00, b ? 0x02 : 0x03);
    for (std::size_t j = first; j < first + 3; ++j) {
      EXPECT_EQ(w[j].frame, w[7].frame + std::uint64_t(i));
      EXPECT_EQ(w[j].line, 254);
    }
  }

  // The colour RAM is the file's; nothing but it and the registers was written, so every other
  // block the VIC-II shows is still what LOAD put there.
  for (unsigned i = 0; i < 1000; ++i)
    ASSERT_EQ(m.memory[0xD800 + i], picture.colourRam[i] & 15) << "colour RAM " << i;
  const unsigned registers[] = {0xD011, 0xD016, 0xD018, 0xD020, 0xD021, 0xDD00};
  for (unsigned a = 0; a < 0x10000; ++a) {
    if (!m.written[a]) continue;
    const bool allowed =
        (a >= 0xD800 && a <= 0xDBE7) ||
        std::find(std::begin(registers), std::end(registers), a) != std::end(registers);
    EXPECT_TRUE(allowed) << std::hex << "wrote $" << a;
  }
}

TEST(ColourProgramRun, ShowsBothFramesOfTheTruePaintFileByTurnsOncePerFrame) {
  const VideoTiming timings[] = {testkit::kPal, testkit::kNtsc, testkit::kOldNtsc};
  const auto& starts = testkit::kStartStates;
  const std::unique_ptr<imaging::ColourPicture> pictures[] = {
      testkit::NoisyColourPicture(1, 6), testkit::NoisyColourPicture(0xC64, 0)};
  const LoadWay ways[] = {LoadWay::kAbsolute, LoadWay::kBasic};
  int run = 0;
  for (const VideoTiming& timing : timings) {
    for (std::size_t p = 0; p < std::size(pictures); ++p) {
      for (LoadWay way : ways) {
        const StartState& start = starts[run++ % std::size(starts)];
        SCOPED_TRACE(::testing::Message()
                     << timing.name << ", picture " << p << ", "
                     << (way == LoadWay::kAbsolute ? "LOAD\"\",8,1" : "LOAD\"\",8 and RUN")
                     << ", SYS at line " << start.rasterLine << " carry " << start.carry);
        RunColourProgram(timing, *pictures[p], way, start);
      }
    }
  }
}

// The window's and the converter's drawing of each frame against the emulated machine: every
// screen pixel in the colour the program really shows there.
TEST(ColourProgramRun, RenderedFramesAreWhatTheMachineShows) {
  const auto picture = testkit::NoisyColourPicture(7, 9);
  const std::vector<std::uint8_t> file = BuildColourProgram(*picture);
  auto machine = std::make_unique<C64>(testkit::kPal, 0);
  C64& m = *machine;
  ASSERT_EQ(m.Load(file), 0x0801);
  m.pc = 2049;
  std::array<Screen, 2> shown;  // frame A, frame B
  std::size_t seen = 0;
  const std::uint64_t limit = 40ull * testkit::kPal.cyclesPerLine * testkit::kPal.linesPerFrame;
  while ((shown[0].empty() || shown[1].empty()) && m.cycle() < limit) {
    m.Step();
    if (m.registerWrites.size() == seen) continue;
    seen = m.registerWrites.size();
    if (m.registerWrites.back().address != 0xDD00 || m.memory[0xD011] != 0x3B) continue;
    shown[m.memory[0xDD00] == 0x03 ? 0 : 1] = ShownScreen(m);
  }
  ASSERT_FALSE(shown[0].empty() || shown[1].empty()) << "the program did not switch frames";

  const imaging::C64Palette& palette = imaging::kPalettes[0].colours;
  bitmap::Bitmap frameA(320, 200), frameB(320, 200);
  imaging::RenderScreenFrames(*picture, palette, frameA, frameB);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::size_t i = std::size_t(y) * 320 + std::size_t(x);
      for (int f = 0; f < 2; ++f) {
        const imaging::Rgb c = palette[shown[f][i]];
        ASSERT_EQ((f == 0 ? frameA : frameB).At(x, y), bitmap::Rgb(c.r, c.g, c.b))
            << "frame "
            << "AB"[f] << " (" << x << "," << y << ")";
      }
    }
  }
}

}  // namespace
}  // namespace quellmoor::c64
