#pragma once
// What the two frames' light steps cost, and how much a picture may flicker.

#include "imaging/ColourConversion.h"
#include "imaging/colour/FrameSearch.h"
#include "imaging/colour/Model.h"

namespace quellmoor::imaging::colour {

// The mean light step between the two frames over the first `rows` rows (white 1), as the
// slots' colours give it: screen pixel x shows slots x - 1 and x, pixel 0 the background and
// slot 0.
float Flicker(const Tables& t, const Work& w, int rows);

// Each level's price of a light step past the quiet step (see Tuning::flicker), and the most a
// picture may flicker at that price: a picture that flickers more (one with much fine detail
// between colours far apart in light) is converted again at twice the price.
struct FlickerLevel {
  float price;
  float most;
};

// What the search over both frames (FrameSearch.h) pays for flicker at `level`.
SearchPrices PricesOf(ColourFlicker level);

// The price and the most of `level`.
FlickerLevel LevelOf(ColourFlicker level);

}  // namespace quellmoor::imaging::colour
