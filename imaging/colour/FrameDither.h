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

// Dithers one cell with `set`: every pixel the nearest its cell offers to its picture plus the
// error that reaches it, the error spread on within the cell and, on `commit`, to the cells
// not yet done. Returns what the cell looks like against the picture: each pixel, each quarter
// cell's mean, and the flicker.
float DitherCell(const Tables& t, Work& w, const CellJob& job, const CellSet& set, bool commit,
                 ColourPicture* out);

}  // namespace quellmoor::imaging::colour
