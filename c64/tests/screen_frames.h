#pragma once
// What each frame of a picture file shows on the C64's screen, read from the file's bytes alone
// by the VIC-II's multicolor rule (written apart from the encoders): the colour number of every
// pixel of the 320 x 200 window. Frame A's multicolor pixel k covers screen columns 2k and 2k + 1;
// frame B is shown one pixel to the right, so its pixel k covers 2k + 1 and 2k + 2, and screen
// column 0 shows the background.

#include "colour_pictures.h"

#include "c64/Drazlace.h"
#include "c64/Fli.h"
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

// What an FLI screen shows of an FLI Graph or Gunpaint file, read from its bytes: raster line y
// takes its screen colours from screen y % 8 and its background from the line's byte; screen
// columns 0-23 are the FLI bug's band, which our viewers keep black, and in shifted frame B
// column 24 shows the line's background (the bug's last cell). FLI Graph: both frames alike.
inline std::array<Screen, 2> FliScreens(const std::vector<std::uint8_t>& file) {
  const bool gunpaint = file.size() == kGunpaintBytes;
  const auto background = [&](int y) {
    return (gunpaint ? file[GunpaintBackgroundOffset(y)] : file[2 + std::size_t(y)]) & 15;
  };
  const std::size_t screensA = gunpaint ? 2 : 1282;
  const auto codesA = DecodeBitmap(file.data() + (gunpaint ? 8194 : 9474));
  const auto codesB = DecodeBitmap(file.data() + (gunpaint ? 25602 : 9474));
  const std::size_t screensB = gunpaint ? 17410 : 1282;
  const std::uint8_t* colourRam = file.data() + (gunpaint ? 16386 : 258);
  const auto colour = [&](const FrameCodes& codes, std::size_t screens, int k, int y) {
    const std::size_t cell = std::size_t(y / 8) * 40 + std::size_t(k / 4);
    const std::uint8_t screen = file[screens + 1024 * std::size_t(y % 8) + cell];
    switch (codes[std::size_t(y) * 160 + std::size_t(k)]) {
      case 0:
        return background(y);
      case 1:
        return screen >> 4;
      case 2:
        return screen & 15;
      default:
        return colourRam[cell] & 15;
    }
  };
  std::array<Screen, 2> screens;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      screens[0].push_back(x < 24 ? 0 : colour(*codesA, screensA, x / 2, y));
      if (!gunpaint)
        screens[1].push_back(screens[0].back());
      else
        screens[1].push_back(x < 24    ? 0
                             : x == 24 ? background(y)
                                       : colour(*codesB, screensB, (x - 1) / 2, y));
    }
  }
  return screens;
}

}  // namespace quellmoor::c64::testkit
