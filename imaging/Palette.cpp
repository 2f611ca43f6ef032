/*
 * Holds two fixed sixteen-colour tables, finds them by id or by name, and converts channel values
 * between sRGB encoding and linear light. Luminance weighs channels decoded through a shared
 * 256-entry table, which is filled from the exact formula on first use.
 */
#include "imaging/Palette.h"

#include <algorithm>
#include <cmath>

namespace quellmoor::imaging {
namespace {

// Black, white, red, cyan, purple, green, blue, yellow, orange, brown, light red, dark grey,
// grey, light green, light blue, light grey.
constexpr C64Palette kColodore = {{
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x81, 0x33, 0x38}, {0x75, 0xCE, 0xC8},
    {0x8E, 0x3C, 0x97}, {0x56, 0xAC, 0x4D}, {0x2E, 0x2C, 0x9B}, {0xED, 0xF1, 0x71},
    {0x8E, 0x50, 0x29}, {0x55, 0x38, 0x00}, {0xC4, 0x6C, 0x71}, {0x4A, 0x4A, 0x4A},
    {0x7B, 0x7B, 0x7B}, {0xA9, 0xFF, 0x9F}, {0x70, 0x6D, 0xEB}, {0xB2, 0xB2, 0xB2},
}};

constexpr C64Palette kPepto = {{
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x68, 0x37, 0x2B}, {0x70, 0xA4, 0xB2},
    {0x6F, 0x3D, 0x86}, {0x58, 0x8D, 0x43}, {0x35, 0x28, 0x79}, {0xB8, 0xC7, 0x6F},
    {0x6F, 0x4F, 0x25}, {0x43, 0x39, 0x00}, {0x9A, 0x67, 0x59}, {0x44, 0x44, 0x44},
    {0x6C, 0x6C, 0x6C}, {0x9A, 0xD2, 0x84}, {0x6C, 0x5E, 0xB5}, {0x95, 0x95, 0x95},
}};

std::array<float, 256> MakeSrgbTable() {
  std::array<float, 256> table{};
  for (int v = 0; v < 256; ++v) table[v] = static_cast<float>(SrgbToLinear(v / 255.0));
  return table;
}

}  // namespace

const std::array<PaletteInfo, 2> kPalettes = {{
    {PaletteId::kColodore, "colodore", kColodore},
    {PaletteId::kPepto, "pepto", kPepto},
}};

const C64Palette& PaletteColours(PaletteId id) {
  // Any id but kPepto gets colodore.
  return id == PaletteId::kPepto ? kPepto : kColodore;
}

// The match is exact and case-sensitive; an unknown or empty name gives nullopt, leaving the
// fallback to the caller.
std::optional<PaletteId> PaletteByName(std::string_view name) {
  for (const PaletteInfo& info : kPalettes) {
    if (info.name == name) return info.id;
  }
  return std::nullopt;
}

double SrgbToLinear(double encoded) {
  // Bytes 0 to 10 take the straight line (10 / 255 = 0.039), 11 and up the power curve.
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double linear) {
  // Sums of light can stray outside 0..1; clamping first keeps the result in that range too.
  linear = std::clamp(linear, 0.0, 1.0);
  return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

const std::array<float, 256>& SrgbToLinearTable() {
  // Built once, even when threads race to the first call.
  static const std::array<float, 256> table = MakeSrgbTable();
  return table;
}

double Luminance(Rgb colour) {
  const std::array<float, 256>& lin = SrgbToLinearTable();
  // The weights add up to 1, so a grey yields its own table entry: 0x95 gives about 0.30.
  return 0.2126 * lin[colour.r] + 0.7152 * lin[colour.g] + 0.0722 * lin[colour.b];
}

}  // namespace quellmoor::imaging
