#pragma once
// The measure of what the eye sees of a colour picture, against the picture itself: the figures
// `make quality` prints for every colour format and dither.
//
//   source   the framed 320 x 200 sRGB picture the conversion was given
//   frames   what frame A and frame B show at every screen pixel (imaging::RenderScreenFrames);
//            a single-frame picture passes frame A as both, so it shows its one colour
//   display  per screen pixel the linear-light mean of its frame-A and frame-B colours: what a
//            PAL screen shows at 50 frames a second
//
// Source and display are blurred in linear RGB with a Gaussian of sigma 1 px (radius 4, borders
// mirrored, as bench/Quality.h blurs), then converted to CIELAB (D65 white, the sRGB primaries).
//   deltaE      (de1) the mean CIEDE2000 difference over every pixel
//   deltaEFine  (de_fine) the same with both blurred by sigma 0.5 px (radius 2): grain and fine
//               detail count
//   ssimL       the SSIM of L*, with the grey measure's window (11 x 11 Gaussian, sigma 1.5,
//               window inside the picture). L* runs 0..100, so the dynamic range is 100 and the
//               constants are C1 = (0.01 * 100)^2, C2 = (0.03 * 100)^2. (SSIM is unchanged when
//               the values and the range scale together, so this is bench::Ssim of 2.55 L*.)
//   flickerPx   (flicker_px) the mean over every screen pixel of |Y(frame A) - Y(frame B)|, Y the
//               relative luminance (Rec. 709 weights of the linear channels), white = 1; 0 for
//               one frame
//   flickerSeen (flicker_seen) the mean of |G * (Y(frame A) - Y(frame B))|, G the Gaussian of
//               sigma 0.6 px of imaging/SeenFlicker.h: frame steps in opposite phase in
//               neighbouring pixels largely cancel, a step over an area stays
//   streak      lines along the rows: display and source each blurred along the rows only
//               (Gaussian sigma 2 px, radius 8, borders mirrored), taken to L*; the mean over the
//               screen's 199 pairs of neighbouring rows of
//               |(L_d(y + 1) - L_d(y)) - (L_s(y + 1) - L_s(y))|. Noise that averages out along a
//               row does not count; a row step the source does not have does.
//
// Cell colour, unblurred: for each of the 1,000 character cells (8 x 8 screen pixels, 40 x 25),
// the CIEDE2000 between the mean linear colour of the source's cell and that of the display's
// cell. The blurred mean above hides a cell of a wrong colour among good ones; this finds it.
// With a column range, only the cells wholly inside it.
//   cellMean   the mean over the 1,000 cells
//   cellP99    their 99th percentile (linear between the two nearest ranks of the sorted 1,000:
//              sorted[989] + 0.01 (sorted[990] - sorted[989])), the edge of the worst 1 %
//   cellMax    the worst cell, and worstCell its number (row * 40 + column)
//
// Every figure can be taken over a range of screen columns (a format whose leftmost columns show
// no picture is judged on the rest): the blurs then reflect at the range's edges, as if the screen
// were only those columns, and the means, SSIM windows and cells are those inside it.

#include "bitmap/Bitmap.h"
#include "imaging/Palette.h"
#include "imaging/SeenFlicker.h"

#include <array>
#include <vector>

namespace quellmoor::bench {

struct ColourQuality {
  double deltaE = 0;
  double deltaEFine = 0;
  double ssimL = 0;
  double flickerPx = 0;
  double flickerSeen = 0;
  double streak = 0;
  double cellMean = 0;
  double cellP99 = 0;
  double cellMax = 0;
  int worstCell = 0;
};

// CIELAB: L* 0 (black) .. 100 (white), a* and b* about -128..127.
struct Lab {
  double l = 0, a = 0, b = 0;
};

// Linear-light RGB (0..1 each) to CIELAB; white (1, 1, 1) is L* 100, a* = b* = 0 exactly.
Lab LinearToLab(double r, double g, double b);

// An sRGB colour to CIELAB.
Lab SrgbToLab(imaging::Rgb colour);

// The CIEDE2000 colour difference (kL = kC = kH = 1), as Sharma, Wu and Dalal state it (2005).
double Ciede2000(const Lab& x, const Lab& y);

// The source's side of the measure, worked out once for every way the picture is shown.
class ColourMeasure {
 public:
  // `source` 320 x 200.
  explicit ColourMeasure(const bitmap::Bitmap& source, imaging::ScreenColumns columns = {});

  // Every figure above for these frames, each 320 x 200.
  ColourQuality operator()(const bitmap::Bitmap& frameA, const bitmap::Bitmap& frameB) const;

 private:
  imaging::ScreenColumns columns_;
  std::array<std::vector<double>, 3> planes_;  // linear red, green, blue
  std::vector<Lab> lab_, labFine_;             // blurred by sigma 1 and 0.5
  std::vector<double> rowLightness_;           // L* blurred along the rows
};

// ColourMeasure(source, columns)(frameA, frameB).
ColourQuality MeasureColour(const bitmap::Bitmap& source, const bitmap::Bitmap& frameA,
                            const bitmap::Bitmap& frameB, imaging::ScreenColumns columns = {});

}  // namespace quellmoor::bench
