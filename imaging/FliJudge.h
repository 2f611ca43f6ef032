#pragma once
// The FLI conversion's last look: what the eye sees of a one-frame FLI picture against our Koala
// of the same picture, and the picture kept that is no worse than the Koala on any of three views
// of it.
//
// An FLI picture can show any Koala picture exactly (every line's background the Koala's, every
// screen its screen, the same colour RAM and bit pairs), so the Koala is always a candidate. The
// refinement lowers its own price, which follows the eye closely but not everywhere (a dark
// forest, a grey photo); here both are judged as the eye's measures judge them, on screen
// columns kFliBugColumns..319:
//   - the mean CIEDE2000 between picture and display, both blurred by a Gaussian of sigma 1
//     (4 taps each way) in linear light and taken to CIELAB;
//   - the same blurred by sigma 0.5 (2 taps): grain and fine detail;
//   - the streak: both blurred along the rows only (sigma 2, 8 taps), taken to L*, and the
//     mean over neighbouring rows of |step of the display - step of the picture|.
// Blurs reflect about the first and last seen column and row (column -1 reads column 1). The
// first is taken at every second column and row and the second at every other pixel of a row
// (offset from row to row): their sums come within a few thousandths of the full ones, so a
// picture is kept when it is within 0.997 of the Koala on each.

#include "bitmap/Bitmap.h"
#include "imaging/ColourPicture.h"
#include "imaging/GreyPlane.h"
#include "imaging/Palette.h"

#include <array>
#include <memory>

namespace quellmoor::imaging::detail {

// Into `out`, the kFli picture that shows the kSingleFrame picture `koala` on screen columns
// kFliBugColumns..319: every line's background its background, all eight screens its screen, the
// same colour RAM and bit pairs; the three leftmost cell columns empty (bit pair 00, no colours),
// as kFli keeps them. `out` may be `koala`.
void KoalaAsFli(const ColourPicture& koala, ColourPicture& out);

// Each measure's sum (de1, de_fine, streak) over each row of cells of one picture's display
// against the picture.
struct FliRows {
  std::array<std::array<double, kCellRows>, 3> sums{};
};

class KoalaJudge {
 public:
  // `koala` is a kFli picture of `framed` (320 x 200 sRGB) showing our Koala conversion of it.
  KoalaJudge(const bitmap::Bitmap& framed, const C64Palette& palette, const ColourPicture& koala);
  ~KoalaJudge();
  KoalaJudge(const KoalaJudge&) = delete;
  KoalaJudge& operator=(const KoalaJudge&) = delete;

  // The measures of the kFli picture `fli`, row of cells by row.
  FliRows Judge(const ColourPicture& fli) const;
  // Whether `rows` (of a picture) streak more than the Koala, with a little room.
  bool StreaksMore(const FliRows& rows) const;
  // Replaces `fli` (whose measures are `rows`) by the Koala unless it is no worse than the Koala
  // on each measure, with a little room. Whole pictures: rows of cells of the Koala among the
  // refinement's rows show as lines where their dithers meet, which the measures hardly see.
  void Keep(const FliRows& rows, ColourPicture& fli) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quellmoor::imaging::detail
