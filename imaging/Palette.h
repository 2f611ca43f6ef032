#pragma once
// The C64's sixteen colours as RGB, and the light arithmetic every colour-aware step shares.
//
// A C64 colour is a number 0-15; what it looks like depends on the monitor, so a palette is a
// measurement. Two are offered:
//   colodore  Philip Timmermans' 2017 model of a PAL VIC-II on a CRT ("colodore"): the colours
//             its own calculator (colodore.com) gives at its defaults, brightness 50, contrast
//             100, saturation 50. (VICE's colodore.vpl holds another, more saturated set: its red
//             is 96282E where this one's is 813338.)
//   pepto     his 2001 model ("Calculating the color palette of the VIC II", pepto.de/projects/
//             colorvic, VICE's pepto-pal.vpl), the figures most converters and measures cite.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quellmoor::imaging {

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

using C64Palette = std::array<Rgb, 16>;

enum class PaletteId { kColodore, kPepto };

struct PaletteInfo {
  PaletteId id;
  std::string_view name;  // the command-line name
  const C64Palette& colours;
};

// colodore (the default) first, then pepto.
extern const std::array<PaletteInfo, 2> kPalettes;

const C64Palette& PaletteColours(PaletteId id);
std::optional<PaletteId> PaletteByName(std::string_view name);

// The colours of the four plane levels (0, 64, 128, 192) under one scheme, as C64 colour numbers:
// level 0 shows the background, 1 and 2 the screen byte's high and low nibble, 3 the colour-RAM
// byte's low nibble (the multicolor bit pairs 00, 01, 10, 11).
using LevelColours = std::array<std::uint8_t, 4>;

// sRGB decoding and encoding of one channel, 0..1 both ways (IEC 61966-2-1).
double SrgbToLinear(double encoded);
double LinearToSrgb(double linear);

// The sRGB decoding of every byte value, so hot loops need not call pow().
const std::array<float, 256>& SrgbToLinearTable();

// Relative luminance (Rec. 709 weights of the sRGB-decoded channels), 0..1.
double Luminance(Rgb colour);

}  // namespace quellmoor::imaging
