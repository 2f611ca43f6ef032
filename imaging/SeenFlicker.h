#pragma once
// Flicker as the eye sees it: where the two interlace frames differ in light, and how much of
// that difference survives the eye's blur at 25 Hz.
//
// At the frame rate the eye resolves far less than in a still picture, so a frame step that
// alternates in sign from one screen pixel to the next largely cancels, while the same step over
// an area is seen whole. The seen flicker of screen pixel (x, y) is
//
//   |G * (Y_A - Y_B)| (x, y)
//
// Y_A and Y_B the relative luminance of what frame A and frame B show there (Rec. 709 weights of
// the linear-light channels, white = 1; frame B as the screen shows it, one pixel right, as
// imaging::RenderScreenFrames draws it), G a Gaussian of sigma 0.6 screen pixels, separable
// (along the row, then down the column), cut at three taps each way and normalised:
//
//   offset     0             +-1           +-2            +-3
//   tap        0.663815045   0.165523748   0.00256625595  0.00000247380844
//
// (exp(-i^2 / 0.72) over their sum). Beyond the edges the field is reflected about the edge
// pixel: column -1 reads column 1, -2 reads 2, -3 reads 3, column 320 reads 318; the same at the
// rows. So a step alternating along a row keeps 0.338 of its size, a checkerboard 0.114, a period
// of four pixels (two and two) 0.659, and a flat area all of it.
//
// The pixel flicker is the same without the blur, |Y_A - Y_B|: every frame step counts alike.
//
// A column range restricts a map to screen columns [begin, end), as if the screen were only
// those columns: the blur reflects at the range's own edges (for a format whose leftmost columns
// show no picture), and the map is 0 outside. Maps are 320 x 200 floats, row-major.

#include "bitmap/Bitmap.h"
#include "imaging/GreyPlane.h"

#include <array>
#include <span>

namespace quellmoor::imaging {

// The seen-flicker kernel: taps at offsets 0, 1, 2, 3 (the same on either side).
inline constexpr std::array<float, 4> kSeenFlickerTaps = {0.663815045f, 0.165523748f,
                                                          0.00256625595f, 0.00000247380844f};
inline constexpr int kSeenFlickerRadius = 3;

// Screen columns [begin, end); 0 <= begin < end <= 320.
struct ScreenColumns {
  int begin = 0;
  int end = kPictureWidth;

  int Count() const { return end - begin; }
  friend bool operator==(const ScreenColumns&, const ScreenColumns&) = default;
};

// Y_A - Y_B of every screen pixel, signed, into `out` (64,000 values). Both frames 320 x 200.
void FrameLightStep(const bitmap::Bitmap& frameA, const bitmap::Bitmap& frameB,
                    std::span<float> out);

// G * field, in place, over columns [begin, end) of a field `width` wide and
// field.size() / width high, reflected at the range's and the field's edges as above; the other
// columns are left as they are. Any size of at least one pixel.
void BlurSeenFlicker(std::span<float> field, int width, ScreenColumns columns);
// The same over a whole field.
void BlurSeenFlicker(std::span<float> field, int width);

// The seen flicker of every screen pixel into `out` (64,000 values), 0 outside `columns`.
void SeenFlickerMap(const bitmap::Bitmap& frameA, const bitmap::Bitmap& frameB,
                    std::span<float> out, ScreenColumns columns = {});

// The pixel flicker of every screen pixel into `out` (64,000 values), 0 outside `columns`.
void PixelFlickerMap(const bitmap::Bitmap& frameA, const bitmap::Bitmap& frameB,
                     std::span<float> out, ScreenColumns columns = {});

// The mean of a 320 x 200 map over `columns` and every row.
double MeanOverColumns(std::span<const float> map, ScreenColumns columns = {});

// The mean seen and pixel flicker of two frames over `columns`.
double SeenFlicker(const bitmap::Bitmap& frameA, const bitmap::Bitmap& frameB,
                   ScreenColumns columns = {});
double PixelFlicker(const bitmap::Bitmap& frameA, const bitmap::Bitmap& frameB,
                    ScreenColumns columns = {});

}  // namespace quellmoor::imaging
