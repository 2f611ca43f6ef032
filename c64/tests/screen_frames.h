#pragma once
// What each frame of a picture file shows on the C64's screen, read from the file's bytes alone
// by the VIC-II's multicolor rule (written apart from the encoders): the colour number of every
// pixel of the 320 x 200 window. Frame A's multicolor pixel k covers screen columns 2k and 2k + 1;
// frame B is shown one pixel to the right, so its pixel k covers 2k + 1 and 2k + 2, and screen
// column 0 shows the background.

#include "colour_pictures.h"

#include "c64/Drazlace.h"
#include "c64/Mci.h"
#include "c64/TruePaint.h"
#include "imaging/Palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quellmoor::c64::testkit {

// A screen's worth of C64 colours, (x, y) at y * 320 + x.
using Screen = std::vector<int>;

// The colour of multicolor pixel (k, y) of one frame: the background, the screen byte's high or
// low nibble, or the colour RAM's low nibble.
struct FrameSource {
  const FrameCodes& codes;
  const std::uint8_t* screen;     // 1000 bytes
  const std::uint8_t* colourRam;  // 1000 bytes
  int background;

  int Colour(int k, int y) const {
    const std::size_t cell = std::size_t(y / 8) * 40 + std::size_t(k / 4);
    switch (codes[std::size_t(y) * 160 + std::size_t(k)]) {
      case 0:
        return background;
      case 1:
        return screen[cell] >> 4;
      case 2:
        return screen[cell] & 15;
      default:
        return colourRam[cell] & 15;
    }
  }
};

inline std::array<Screen, 2> ShownScreens(const FrameSource& a, const FrameSource& b) {
  std::array<Screen, 2> screens;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      screens[0].push_back(a.Colour(x / 2, y));
      screens[1].push_back(x == 0 ? b.background : b.Colour((x - 1) / 2, y));
    }
  }
  return screens;
}

inline std::array<Screen, 2> TruePaintScreens(const TruePaintFile& file) {
  const int background = file[kTruePaintBackgroundOffset] & 15;
  const auto codesA = DecodeBitmap(file.data() + kTruePaintBitmapAOffset);
  const auto codesB = DecodeBitmap(file.data() + kTruePaintBitmapBOffset);
  const std::uint8_t* colourRam = file.data() + kTruePaintColourRamOffset;
  return ShownScreens({*codesA, file.data() + kTruePaintScreen1Offset, colourRam, background},
                      {*codesB, file.data() + kTruePaintScreen2Offset, colourRam, background});
}

// The unpacked Drazlace file: one screen RAM for both frames; frame B shifted by the flag.
inline std::array<Screen, 2> DrazlaceScreens(const DrazlaceFile& file) {
  const int background = file[kDrazlaceBackgroundOffset] & 15;
  const auto codesA = DecodeBitmap(file.data() + kDrazlaceBitmapAOffset);
  const auto codesB = DecodeBitmap(file.data() + kDrazlaceBitmapBOffset);
  const std::uint8_t* screen = file.data() + kDrazlaceScreenOffset;
  const std::uint8_t* colourRam = file.data() + kDrazlaceColourRamOffset;
  return ShownScreens({*codesA, screen, colourRam, background},
                      {*codesB, screen, colourRam, background});
}

// The raw MCI image shown with one colour per level (as a colour scheme gives them): every cell
// the same screen and colour-RAM byte.
inline std::array<Screen, 2> MciScreens(const MciImage& mci, const imaging::LevelColours& levels) {
  std::vector<std::uint8_t> screen(1000, std::uint8_t(levels[1] << 4 | levels[2]));
  std::vector<std::uint8_t> colourRam(1000, levels[3]);
  const auto codesA = DecodeBitmap(mci.data() + kFrameAOffset);
  const auto codesB = DecodeBitmap(mci.data() + kFrameBOffset);
  return ShownScreens({*codesA, screen.data(), colourRam.data(), levels[0]},
                      {*codesB, screen.data(), colourRam.data(), levels[0]});
}

}  // namespace quellmoor::c64::testkit
