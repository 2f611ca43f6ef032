#pragma once
// The choice of a cell's colours (see Model.h): the candidates a free dither of the cell uses
// most, every set of three of them dithered at first sight, the best few dithered in full.

#include "imaging/ColourPicture.h"
#include "imaging/colour/Model.h"

namespace quellmoor::imaging::colour {

// Chooses the colours of cell (cx, cy) as `layout` allows, dithers it with them and writes its
// colours and pixels into `out`; its error goes on to the cells not yet done.
void ConvertCell(const Tables& t, Work& w, ColourLayout layout, int cx, int cy, ColourPicture& out);

}  // namespace quellmoor::imaging::colour
