#pragma once
// Both frames of an interlaced picture refined in turn, each pixel against the other frame's,
// for what the eye sees (see FrameSearch.cpp's opening comment).

#include "imaging/ColourPicture.h"
#include "imaging/colour/Model.h"

#include <vector>

namespace quellmoor::imaging::colour {

// What the search weighs against the colour error (see FrameSearch.cpp).
struct SearchPrices {
  float seenFlicker = 0;   // the squared step between the frames as the eye sees it at 25 Hz
  float pixelFlicker = 0;  // the squared step of each screen pixel itself
  // A line along the rows: the squared step, in L*, of the screen's light from row to row
  // (blurred along the rows) against the picture's.
  float streak = 2e-5f;
  float most = 1;  // the seen flicker (mean over the screen, white 1) the picture may reach
  // Both frames' pixels of a column may move together: a change that one frame alone could not
  // make without a step between the frames (the way out of lines along the rows).
  bool bothFrames = true;
};

// Refines `picture`'s pixels so that what a PAL screen shows follows `source` (320 x 200, linear
// light), each frame's pixels using only their cell's colours: the cells' colours, the layout and
// the background stay. A picture past `prices.most` goes round again at twice the flicker
// prices, three times at most. Deterministic.
void SearchFrames(const Tables& t, const std::vector<Linear>& source, const SearchPrices& prices,
                  ColourPicture& picture);

}  // namespace quellmoor::imaging::colour
