#pragma once
// A picture in the C64's own colours: the multicolor pixels of both interlace frames and the
// colours each 4 x 8 cell gives its bit pairs. The colour conversion fills it; the Koala,
// Drazlace, True Paint and program-file writers in c64/ read it; the previews draw it.
//
// Multicolor bit pairs and where their colour comes from, for the cell at (column c, row r):
//
//   bit pair  colour
//   00        `background`, the same for every cell of both frames ($D021)
//   01        high nibble of the frame's `screen[r * 40 + c]`
//   10        low nibble of the frame's `screen[r * 40 + c]`
//   11        low nibble of `colourRam[r * 40 + c]`, the same for both frames (the C64 has one
//             colour RAM, too slow to rewrite between frames)
//
// In the FLI layouts the screen colours (01 and 10) change on every raster line: raster line y
// takes them from the frame's `screens[y % 8]`, and bit pair 00 from `lineBackground[y]`; the
// colour RAM stays one per cell. The leftmost three cell columns (kFliBugColumns screen pixels)
// show no picture on a real C64 (the VIC reads no colours there), so they are drawn in
// kFliBandColour, as our FLI viewers keep them. In IFLI frame B is shown one pixel right, so its
// column kFliBugColumns is the last pixel of those cells: it shows the line's background.
//
// A frame is 160 x 200 multicolor pixels, each two screen pixels wide. Frame A's pixel k covers
// screen columns 2k and 2k + 1; frame B is shown one screen pixel to the right, so its pixel k
// covers columns 2k + 1 and 2k + 2 (column 320 falls off the screen) and screen column 0 shows
// the background in frame B. Pixel k of either frame lies in cell column k / 4. A picture may say
// instead that frame B is shown unshifted, in frame A's columns (ColourPicture::shiftB false): a
// Drazlace file whose shift flag is 0 says so, and only Drazlace can hold it.

#include "bitmap/Bitmap.h"
#include "imaging/Palette.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quellmoor::imaging {

inline constexpr int kFrameWidth = 160;  // multicolor pixels in a row of one frame
inline constexpr int kFrameHeight = 200;
inline constexpr int kCellColumns = 40;
inline constexpr int kCellRows = 25;
inline constexpr std::size_t kCellCount = 1000;
inline constexpr std::size_t kFramePixels = std::size_t{kFrameWidth} * kFrameHeight;  // 32,000

// Which colours the two frames may choose apart, as the file formats allow.
enum class ColourLayout {
  kSingleFrame,     // Koala: one frame; frame B is a copy of frame A, so nothing alternates
  kSharedScreen,    // Drazlace: one screen RAM for both frames (a.screen == b.screen)
  kScreenPerFrame,  // True Paint and our colour program file: a screen RAM for each frame
  kFli,             // FLI: one frame, eight screens (one a raster line of each cell row)
  kIfli,            // IFLI: two FLI frames, each with eight screens of its own
};

// Whether the layout's screen colours change per raster line (kFli, kIfli).
constexpr bool IsFli(ColourLayout layout) {
  return layout == ColourLayout::kFli || layout == ColourLayout::kIfli;
}

inline constexpr int kFliBugColumns = 24;          // screen columns 0..23 show no picture in FLI
inline constexpr std::uint8_t kFliBandColour = 0;  // black: what those columns show
// kIfli: lines kIfliSharedBackgroundLine..199 have one background (a Gunpaint file holds one).
inline constexpr int kIfliSharedBackgroundLine = 196;

struct ColourFrame {
  // The bit pair (0-3) of multicolor pixel (k, y) at y * 160 + k.
  std::array<std::uint8_t, kFramePixels> codes{};
  // Per cell: high nibble the colour of bit pair 01, low nibble that of 10. Unused in the FLI
  // layouts.
  std::array<std::uint8_t, kCellCount> screen{};
  // The FLI layouts' screens, alike per cell: `screens[y % 8]` serves raster line y. All zero
  // in the other layouts.
  std::array<std::array<std::uint8_t, kCellCount>, 8> screens{};

  friend bool operator==(const ColourFrame&, const ColourFrame&) = default;
};

struct ColourPicture {
  ColourLayout layout = ColourLayout::kScreenPerFrame;
  std::uint8_t background = 0;                       // 0-15
  std::array<std::uint8_t, kCellCount> colourRam{};  // low nibble: the colour of bit pair 11
  ColourFrame a;
  ColourFrame b;
  // The FLI layouts' background of each raster line (bit pair 00), in place of `background`.
  // All zero in the other layouts.
  std::array<std::uint8_t, kFrameHeight> lineBackground{};
  // Whether frame B is shown one screen pixel right of frame A (the interlace every format
  // holds), or in frame A's columns (false: a Drazlace file with shift flag 0; its writer keeps
  // it, every other format is converted again). Not looked at for one frame (kSingleFrame, kFli).
  bool shiftB = true;

  friend bool operator==(const ColourPicture&, const ColourPicture&) = default;
};

// The C64 colour (0-15) that multicolor pixel (k, y) of `frame` shows (in the FLI layouts also
// for pixels in the leftmost cell columns, which the screen does not show).
std::uint8_t PixelColour(const ColourPicture& picture, const ColourFrame& frame, int k, int y);

// What each frame shows at every screen pixel, as palette colours: `frameA` and `frameB` must be
// 320 x 200; every pixel is written (fourth byte 0). Frame B's column 0 is the background, unless
// it is unshifted (shiftB false).
void RenderScreenFrames(const ColourPicture& picture, const C64Palette& palette,
                        bitmap::Bitmap& frameA, bitmap::Bitmap& frameB);

// What a PAL screen shows: each screen pixel the linear-light mean of its frame-A and frame-B
// colours (imaging::BlendLight). `out` must be 320 x 200. For kSingleFrame this is frame A
// itself, but for column 0, where even a single-frame picture's frame B would show the
// background, it is still frame A: a Koala picture is never interlaced. The same holds for kFli.
// In the FLI layouts screen columns 0..kFliBugColumns-1 are kFliBandColour in both frames.
void RenderColourPicture(const ColourPicture& picture, const C64Palette& palette,
                         bitmap::Bitmap& out);

}  // namespace quellmoor::imaging
