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

// Up to four sets' dithers of one cell, made at once, one set a vector lane (each lane's
// figures those of the set dithered alone, to the last bit).
struct CellDithers {
  static constexpr int kLanes = 4;
  std::array<float, kLanes> cost;
  std::array<std::array<std::uint8_t, 64>, kLanes> colour, code;
  std::array<Float4, LocalError::kColumns * LocalError::kRows> r, g, b;  // the error, a set a lane
  // Set `lane`'s dither.
  void Take(int lane, CellDither& out) const;
};

// Dithers one cell with each of `sets[0]` to `sets[count - 1]` (count 1 to 4) into `out`:
// every pixel the nearest its cell offers to its picture plus the error that reaches it, the
// error spread on within the cell and past it. out.cost[i] is what the cell looks like with
// sets[i] against the picture: each pixel, each quarter cell's mean, and the flicker.
void DitherCells(const Tables& t, const Work& w, const CellJob& job, const CellSet* sets, int count,
                 CellDithers& out);

// Makes `kept` the cell's dither: its pixels and codes into `w` and `out`, its error to the
// cells not yet done.
void CommitCell(Work& w, const CellJob& job, const CellDither& kept, ColourPicture& out);

}  // namespace quellmoor::imaging::colour
