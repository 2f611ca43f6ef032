#pragma once
// The simulated interlace preview: what the eye sees of the two alternating C64 frames.
//
// The even field repeats each even column's grey over that column and the next; the odd field
// does the same for the odd columns one column further right, so its column 0 is never written
// and keeps the white the bitmap was made with. The blend is (even + odd) div 2 of the blue bytes,
// which makes preview column x (1-319) = (P(x-1) + P(x)) div 2 and column 0 = (P(0) + 255) div 2.

#include "bitmap/Bitmap.h"
#include "imaging/GreyPlane.h"

namespace quellmoor::imaging {

// Draws the fields from the picture rows of `plane` and leaves the blend in `evenField`.
// Both fields must be 320 x 200. `oddField` keeps the odd field, column 0 untouched.
void RenderPreview(const GreyPlane& plane, bitmap::Bitmap& evenField, bitmap::Bitmap& oddField);

}  // namespace quellmoor::imaging
