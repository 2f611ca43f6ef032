#pragma once
// What a C64 shows of a picture file, video frame by video frame and within its border: what the
// window's C64 Screen draws, large, blended, frame by frame or as a map of its flicker.
//
// The picture is read back from the very bytes a save or an export writes (c64::ReadC64Picture),
// so what is shown is what that file shows once loaded, whatever format it is: a Koala picture
// one frame, True Paint, Drazlace and the programs both.
//
// The visible screen is what a TV shows of the C64's picture, the 320 x 200 display window in
// its border (as the cycle-exact emulator in our tests captures it):
//
//   standard  screen      display window at
//   PAL       384 x 272   x 32..351, y 35..234
//   NTSC      384 x 247   x 32..351, y 23..222

#include "bitmap/Bitmap.h"
#include "imaging/Adjustments.h"
#include "imaging/ColourPicture.h"
#include "imaging/Palette.h"

#include <cstdint>
#include <span>
#include <string>

#include "conversion/Formats.h"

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

// What the screen shows of a picture, each 320 x 200 in a palette's colours.
struct ScreenFrames {
  bitmap::Bitmap a;      // video frames showing frame A
  bitmap::Bitmap b;      // and frame B, one screen pixel right (as imaging::RenderScreenFrames)
  bitmap::Bitmap blend;  // what the eye sees of the two (imaging::RenderColourPicture)
  // The two frames differ: an interlaced picture. False for a one-frame picture (Koala, FLI),
  // whose `b` is `a`: every video frame shows the same.
  bool interlaced = false;
  // Screen columns left of it show no picture (FLI's band): 0 or imaging::kFliBugColumns.
  int firstColumn = 0;
  // What the file holds, as its reader describes it (c64::C64PictureFile::description); empty
  // for a still picture.
  std::string description;
};

// The frames of `picture` in `palette`. A one-frame layout (kSingleFrame, kFli) shows frame A on
// every video frame, with no shift.
ScreenFrames FramesOf(const imaging::ColourPicture& picture, imaging::PaletteId palette);

// A still picture (the screen format's PNG): the same on every video frame.
ScreenFrames StillFrames(const bitmap::Bitmap& picture);

// The frames of a file of `format` (not a screen format) holding `bytes`, read back as our
// readers read it: a raw MCI image, which holds no colours, in the Greyscale scheme; a disk
// image's first picture program. Throws c64::ReadError where the bytes are not such a file, and
// std::invalid_argument for a screen format.
ScreenFrames FramesOfFile(std::span<const std::uint8_t> bytes, Format format,
                          imaging::PaletteId palette);

// `display` (320 x 200) at its place on the visible screen `geometry`, in `border` around it.
bitmap::Bitmap OnScreen(const bitmap::Bitmap& display, const ScreenGeometry& geometry,
                        bitmap::Pixel border);

// The flicker map's picture: `picture` dimmed to a third of its light, in grey, with `flicker`
// (320 x 200 values, row-major, as imaging::SeenFlickerMap gives them) laid over it as heat: from
// nothing through dark red, red, orange and yellow to white at kFullHeat and above.
inline constexpr float kFullHeat = 0.25f;
bitmap::Bitmap FlickerHeat(const bitmap::Bitmap& picture, std::span<const float> flicker);

}  // namespace quellmoor::conversion
