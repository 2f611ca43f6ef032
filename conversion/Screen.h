#pragma once
// What a C64 shows of a picture file once it is loaded, within its border: what the window's
// C64 Screen draws, large, blended, frame by frame or as a map of its flicker.
//
// The picture is read back from the very bytes a save or an export writes (c64::ReadC64Picture),
// so what is shown is what that file shows, whatever format it is: a Koala picture one frame,
// True Paint, Drazlace and the programs two.
//
// The visible screen is what a TV shows of the C64's picture, the 320 x 200 display window in
// its border (as the cycle-exact emulator in our tests captures it):
//
//   standard  screen      display window at
//   PAL       384 x 272   x 32..351, y 35..234
//   NTSC      384 x 247   x 32..351, y 23..222

#include "bitmap/Bitmap.h"
#include "imaging/Adjustments.h"
#include "imaging/Palette.h"

#include <cstdint>
#include <span>
#include <string>

#include "conversion/Formats.h"
#include "conversion/ScreenView.h"

namespace quellmoor::conversion {

struct ScreenGeometry {
  int width = 384;
  int height = 272;
  int left = 32;  // where the display window starts
  int top = 35;
};

// The visible screen of an NTSC C64 for kNtsc, of a PAL one for the others.
ScreenGeometry ScreenOf(imaging::PixelAspect aspect);

// The border colour our viewers set ($D020 = 0, black); Koala, Drazlace and True Paint files
// carry none, and their paint programs' viewers show them in black too.
inline constexpr std::uint8_t kBorderColour = 0;

// A file as the screen shows it, each picture 320 x 200 in a palette's colours.
struct FileOnScreen {
  PreviewFrames frames;  // each frame and the columns that show the picture (RenderFrames)
  bitmap::Bitmap blend;  // what the eye sees of the two (Conversion::ColourView)
  // The two frames take turns: false for a picture of one frame (Koala, FLI), whose frames are
  // the same.
  bool interlaced = false;
  // What the file holds, as its reader describes it (c64::C64PictureFile::description).
  std::string description;
};

// The file of `format` (not a screen format) holding `bytes`, read back as our readers read it:
// a raw MCI image, which holds no colours, in the Greyscale scheme; a disk image's first picture
// program. Throws c64::ReadError where the bytes are not such a file, and std::invalid_argument
// for a screen format.
FileOnScreen ReadOnScreen(std::span<const std::uint8_t> bytes, Format format,
                          imaging::PaletteId palette);

// `display` (320 x 200) at its place on the visible screen `geometry`, in `border` around it.
bitmap::Bitmap OnScreen(const bitmap::Bitmap& display, const ScreenGeometry& geometry,
                        bitmap::Pixel border);

}  // namespace quellmoor::conversion
