#pragma once
// Colour pictures for the c64 tests, built in code, and the multicolor bitmap read back by the
// VIC-II's rule, written apart from the encoder.

#include "imaging/ColourPicture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quellmoor::c64::testkit {

// Every pixel of both frames a pseudo-random code, and every cell different from every other:
// frame A's screen byte and the colour RAM's low nibble together name the cell. Frame B's screen
// and the colour RAM's high nibble (which no file may carry) are noise.
inline std::unique_ptr<imaging::ColourPicture> NoisyColourPicture(std::uint32_t seed,
                                                                  std::uint8_t background) {
  auto picture = std::make_unique<imaging::ColourPicture>();
  std::uint32_t state = seed;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(state >> 24);
  };
  picture->background = background;
  for (std::size_t i = 0; i < imaging::kFramePixels; ++i) {
    picture->a.codes[i] = next() & 3;
    picture->b.codes[i] = next() & 3;
  }
  for (std::size_t cell = 0; cell < imaging::kCellCount; ++cell) {
    picture->a.screen[cell] = static_cast<std::uint8_t>(cell * 167 + seed);
    picture->b.screen[cell] = next();
    picture->colourRam[cell] = static_cast<std::uint8_t>((next() & 0xF0) | (cell >> 8));
  }
  return picture;
}

// A picture of an FLI layout (kFli or kIfli) with every pixel, screen byte, colour-RAM cell and
// line background pseudo-random: each of the eight screens apart, the colour RAM's and the
// backgrounds' high nibbles (which no file may carry) noise. For kFli frame B is frame A.
inline std::unique_ptr<imaging::ColourPicture> NoisyFliPicture(std::uint32_t seed,
                                                               imaging::ColourLayout layout) {
  auto picture = std::make_unique<imaging::ColourPicture>();
  std::uint32_t state = seed;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(state >> 24);
  };
  picture->layout = layout;
  for (imaging::ColourFrame* frame : {&picture->a, &picture->b}) {
    for (auto& code : frame->codes) code = next() & 3;
    for (auto& screen : frame->screens)
      for (auto& cell : screen) cell = next();
  }
  for (auto& cell : picture->colourRam) cell = next();
  for (auto& line : picture->lineBackground) line = next();
  if (layout == imaging::ColourLayout::kFli) picture->b = picture->a;
  return picture;
}

// One code everywhere in each frame (long runs, for the Drazlace packer).
inline std::unique_ptr<imaging::ColourPicture> FlatColourPicture(std::uint8_t codeA,
                                                                 std::uint8_t codeB) {
  auto picture = std::make_unique<imaging::ColourPicture>();
  picture->background = 11;
  picture->a.codes.fill(codeA);
  picture->b.codes.fill(codeB);
  picture->a.screen.fill(0x25);
  picture->b.screen.fill(0x7E);
  picture->colourRam.fill(0x0D);
  return picture;
}

using FrameCodes = std::array<std::uint8_t, imaging::kFramePixels>;

// The codes of a 8,000-byte multicolor bitmap: pixel (k, y) from bits 7-6 (k % 4 == 0) down to
// 1-0 (k % 4 == 3) of byte (y / 8) * 320 + (k / 4) * 8 + y % 8.
inline std::unique_ptr<FrameCodes> DecodeBitmap(const std::uint8_t* bitmap) {
  auto codes = std::make_unique<FrameCodes>();
  for (int y = 0; y < imaging::kFrameHeight; ++y) {
    for (int k = 0; k < imaging::kFrameWidth; ++k) {
      const std::uint8_t byte = bitmap[(y / 8) * 320 + (k / 4) * 8 + y % 8];
      (*codes)[std::size_t(y) * imaging::kFrameWidth + std::size_t(k)] =
          (byte >> (6 - 2 * (k % 4))) & 3;
    }
  }
  return codes;
}

}  // namespace quellmoor::c64::testkit
