#pragma once
// The dither of one cell with a set of colours (see Model.h for the chain of slots).

#include "imaging/ColourPicture.h"
#include "imaging/Dither.h"
#include "imaging/colour/Model.h"

#include <span>

namespace quellmoor::imaging::colour {

// The taps of the kernel `method` names: none for kNone, Floyd-Steinberg's for kFloydSteinberg
// and kInterlace.
std::span<const Tap> KernelOf(DitherMethod method);

// One cell's dither with a set of colours: each pixel's colour and code (row r, pixel x at
// r * 8 + x) and the error within and around the cell.
struct CellDither {
  std::array<std::uint8_t, 64> colour, code;
  LocalError local;
};

// Dithers one cell with `set` into `kept`: every pixel the nearest its cell offers to its
// picture plus the error that reaches it, the error spread on within the cell and past it.
// Returns what the cell looks like against the picture: each pixel, each quarter cell's mean,
// and the flicker.
float DitherCell(const Tables& t, const Work& w, const CellJob& job, const CellSet& set,
                 CellDither& kept);

// Makes `kept` the cell's dither: its pixels and codes into `w` and `out`, its error to the
// cells not yet done.
void CommitCell(Work& w, const CellJob& job, const CellDither& kept, ColourPicture& out);

}  // namespace quellmoor::imaging::colour
