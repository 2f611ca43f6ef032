#pragma once
// The measure of what the eye sees of a converted picture, against the picture itself: the
// figures `make quality` prints for every dither, colour scheme and photo.
//
// Light is relative luminance (Rec. 709 weights of the sRGB-decoded channels), 0 = black,
// 1 = white. Y0..Y3 are the light of the four plane levels in the chosen scheme; Y0 is black.
//   target  T(x, y) = Y3 * lin(g / 255), g the captured grey (R + G + B) div 3 and lin the sRGB
//           decoding: the picture as bright as the C64 can show it, white at the brightest level.
//   seen    S(x, y) = (Y[q(x-1, y)] + Y[q(x, y)]) / 2 for x >= 1 and Y[q(0, y)] / 2 at x = 0:
//           screen column x shows plane pixel x-1 in one frame and x in the other, and at column 0
//           frame B shows black.
// Both are blurred with a Gaussian (sigma 1 px, borders mirrored) and encoded to sRGB 0-255; SSIM
// (11 x 11 Gaussian window, sigma 1.5, K1 = 0.01, K2 = 0.03, the mean over every position where
// the window lies inside the picture) and RMSE compare them. Flicker is the mean, over every
// screen pixel, of |light of frame A - light of frame B| = |Y[q(x-1)] - Y[q(x)]| (black left of
// column 0); the two-level share is the share of screen pixels whose two frames are two or more
// levels apart, which shimmer on a real CRT.
// Seen flicker and streak as the colour measure defines them (bench/ColourQuality.h): the mean of
// |G * (light of frame A - light of frame B)| (imaging/SeenFlicker.h; frame A shows plane column
// x & ~1 at screen column x, frame B column (x - 1) | 1, black at column 0), and the mean over the
// 199 pairs of neighbouring rows of |(L_S(y + 1) - L_S(y)) - (L_T(y + 1) - L_T(y))|, L_S and L_T
// the L* of the seen and the target light blurred along the rows (sigma 2 px, radius 8).

#include "imaging/GreyPlane.h"
#include "imaging/SeenFlicker.h"

#include <array>
#include <vector>

namespace quellmoor::bench {

// Light of level 0..3.
using LevelLight = std::array<double, 4>;

// A 320 x 200 picture of doubles, row-major.
using Field = std::vector<double>;

struct Quality {
  double ssim = 0;
  double rmse = 0;           // sRGB 0-255
  double flicker = 0;        // light, white = 1
  double twoLevelShare = 0;  // 0..1
  double flickerSeen = 0;    // light, white = 1
  double streak = 0;         // L*
};

// T from a captured plane (picture bytes 0-255).
Field TargetLight(const imaging::GreyPlane& captured, const LevelLight& light);

// S from a quantised plane (picture bytes 0, 64, 128, 192: level = byte / 64).
Field SeenLight(const imaging::GreyPlane& quantised, const LevelLight& light);

// Gaussian blur, sigma 1 px (radius 4, borders mirrored), of any 320 x 200 field.
Field Blurred(const Field& field);

// A normalised Gaussian of `sigma` cut at `radius` taps each way, over the columns of `columns`
// as if the picture were only those, reflected at the borders with the edge pixel once (-1 reads
// 1, -2 reads 2; the colour measure's convention, where Blurred(field) repeats the edge pixel);
// the columns outside are 0. The radius must be below the columns' count.
Field Blurred(const Field& field, double sigma, int radius, imaging::ScreenColumns columns = {});
// The same along the rows alone.
Field BlurredAlongRows(const Field& field, double sigma, int radius,
                       imaging::ScreenColumns columns = {});

// Blurred, then sRGB encoding to 0-255.
Field BlurredSrgb(const Field& light);

// Mean SSIM of two 320 x 200 pictures of values 0-255; with `columns`, over the window
// positions that lie inside those columns.
double Ssim(const Field& a, const Field& b, imaging::ScreenColumns columns = {});

double Rmse(const Field& a, const Field& b);

// Flicker and the two-level share of a quantised plane; the other members are left at 0.
Quality Flicker(const imaging::GreyPlane& quantised, const LevelLight& light);

// The seen flicker of a quantised plane.
double SeenFlicker(const imaging::GreyPlane& quantised, const LevelLight& light);

// The streak of the seen light against the target light.
double Streak(const Field& target, const Field& seen);

// Everything above: `captured` the plane before the dither, `quantised` after it.
Quality Measure(const imaging::GreyPlane& captured, const imaging::GreyPlane& quantised,
                const LevelLight& light);

}  // namespace quellmoor::bench
