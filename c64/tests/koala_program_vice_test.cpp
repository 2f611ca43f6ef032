// A Koala file read and put in a colour program, run on the cycle-exact C64 (c64frames, see
// vice_run_test.cpp): the screen shows the Koala's frame exactly, pixel for pixel as the Koala's
// own bytes give it, on one video frame. The program is an interlace viewer, so on the other it
// shows the same frame one pixel to the right (the background in column 0): a single-frame
// picture as both frames of an interlace. The Koala file is random bytes in the Koala layout, so
// that every bit pair, nibble and cell plays its part. One run, labelled vice.

#include "screen_frames.h"
#include "test_files.h"

#include "c64/C64Picture.h"
#include "c64/ColourProgram.h"
#include "c64/Koala.h"
#include "imaging/Palette.h"
#include "picture/PictureReader.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace quellmoor::c64 {
namespace {

namespace fs = std::filesystem;
using testkit::Screen;

const fs::path kViceDir = QUELLMOOR_VICE_DIR;

// The 320 x 200 window of a PAL screenshot of c64frames (384 x 272, the window at 32, 35) as C64
// colour numbers, -1 for a pixel of no pepto colour.
Screen Window(const fs::path& png) {
  picture::ReadOptions options;
  options.limits.keepWidth = 384;
  options.limits.keepHeight = 272;
  const picture::Picture read = picture::ReadPicture(png.string(), options);
  EXPECT_EQ(read.width, 384);
  EXPECT_EQ(read.height, 272);
  const imaging::C64Palette& pepto = imaging::PaletteColours(imaging::PaletteId::kPepto);
  Screen window;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bitmap::Pixel p = read.corner.At(32 + x, 35 + y);
      const auto found = std::find(pepto.begin(), pepto.end(),
                                   imaging::Rgb{bitmap::Red(p), bitmap::Green(p), bitmap::Blue(p)});
      window.push_back(found == pepto.end() ? -1 : int(found - pepto.begin()));
    }
  }
  return window;
}

int Differences(const Screen& a, const Screen& b) {
  int differences = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differences += a[i] != b[i];
  return differences;
}

TEST(ViceKoalaProgram, ShowsTheKoalaFrameExactly) {
  if (!fs::exists(kViceDir / "c64frames"))
    GTEST_SKIP() << "no cycle-exact C64: " << (kViceDir / "c64frames").string() << " is not there";
  std::mt19937 random(2024);
  std::vector<std::uint8_t> koala(kKoalaBytes);
  for (auto& b : koala) b = static_cast<std::uint8_t>(random());
  koala[0] = 0x00;
  koala[1] = 0x60;

  // What the Koala file shows, from its bytes alone: its frame, and that frame a pixel right.
  const auto codes = testkit::DecodeBitmap(koala.data() + kKoalaBitmapOffset);
  const testkit::FrameSource frame{*codes, koala.data() + kKoalaScreenOffset,
                                   koala.data() + kKoalaColourRamOffset,
                                   koala[kKoalaBackgroundOffset] & 15};
  const auto want = testkit::ShownScreens(frame, frame);

  const auto read = ReadC64Picture(koala, "random.kla");
  ASSERT_EQ(read->format, C64Format::kKoala);
  testkit::TempDir dir;
  testkit::WriteFile(dir / "koala.prg", BuildColourProgram(read->picture));
  const std::string command = "C64_MODEL=pal C64_COUNT=2 '" + (kViceDir / "c64frames").string() +
                              "' '" + (dir / "koala.prg").string() + "' '" +
                              (dir / "frame").string() + "' >'" + (dir / "out.txt").string() +
                              "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "c64frames failed (status " << status << "):\n"
      << [&] {
           const auto out = testkit::ReadFile(dir / "out.txt");
           return std::string(out.begin(), out.end());
         }();
  const Screen first = Window(dir / "frame-1.png");
  const Screen second = Window(dir / "frame-2.png");
  ASSERT_EQ(first.size(), 64000u);
  ASSERT_EQ(second.size(), 64000u);
  // The frames come in either order.
  const int inOrder = Differences(first, want[0]) + Differences(second, want[1]);
  const int swapped = Differences(first, want[1]) + Differences(second, want[0]);
  EXPECT_TRUE(inOrder == 0 || swapped == 0)
      << "pixels differ from the Koala's frame: " << std::min(inOrder, swapped);
}

}  // namespace
}  // namespace quellmoor::c64
