#pragma once
// The viewer block: the first 192 bytes of every C64 program file we write.
//
//   offset   C64 address   content
//   0-1      (not loaded)  load address $0801, low byte first
//   2-11     $0801-$080A   BASIC line "1680 SYS2049"; its link and line number (0B 08 90 06) also
//                          run as ANC #$08 / BCC +6, which jumps over the SYS token into the
//                          routine
//   12-23    $080B-$0816   set-up: SEI, border, background and $D011 to 0 (screen blanked)
//   24-45    $0817-$082C   copy frame B, $2900-$48FF -> $6000-$7FFF, top page first
//   46-67    $082D-$0842   copy frame A, $0900-$28FF -> $2000-$3FFF, top page first
//   68-110   $0843-$086D   fill both screen matrices and colour RAM with the colour scheme
//              69 ($0844)    screen byte: high nibble = colour of bit pair 01, low = 10
//              95 ($085E)    colour-RAM byte: low nibble = colour of bit pair 11
//   111-120  $086E-$0877   $D011 = $3B (bitmap mode), $D018 = $18
//   121-171  $0878-$08AA   forever: at raster line 254, show frame A ($D016 $98, $DD00 $03),
//                          next frame frame B ($D016 $99, $DD00 $02)
//   172-191  $08AB-$08BE   zero

#include "imaging/Palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quellmoor::c64 {

inline constexpr std::size_t kViewerBytes = 192;
inline constexpr std::size_t kScreenByteOffset = 69;
inline constexpr std::size_t kColourRamByteOffset = 95;

using ViewerBlock = std::array<std::uint8_t, kViewerBytes>;

// The block as the program starts with it: the Greyscale scheme ($BC / $0F).
extern const ViewerBlock kInitialViewerBlock;

// Stores the screen byte at offset 69, then the colour-RAM byte at offset 95; nothing else.
void ApplyColourScheme(ViewerBlock& block, std::uint8_t screenByte, std::uint8_t colourRamByte);

struct ColourScheme {
  std::string_view caption;     // the menu item's text
  std::string_view name;        // the command-line name
  std::string_view statusText;  // what the window's status bar says when it is chosen
  std::uint8_t screenByte;
  std::uint8_t colourRamByte;
};

// Greyscale, Skin Tone, Cold Blue, in menu order. Greyscale is the program's start scheme and
// the one every program-file save returns to.
extern const std::array<ColourScheme, 3> kColourSchemes;
inline constexpr std::size_t kGreyscale = 0;
inline constexpr std::size_t kSkinTone = 1;
inline constexpr std::size_t kColdBlue = 2;

void ApplyColourScheme(ViewerBlock& block, const ColourScheme& scheme);

// The C64 colour of each plane level under `scheme`, as the viewer shows it: level 0 is the
// background, which the viewer sets to black; 1 and 2 the screen byte's high and low nibble; 3 the
// colour-RAM byte's low nibble.
imaging::LevelColours SchemeLevelColours(const ColourScheme& scheme);

}  // namespace quellmoor::c64
