/*
 * Compares the sizes of two pictures and then their pixels, row by row from the top, giving a
 * gtest result that carries the failure message.
 */
#pragma once
// Comparing decoded pictures in tests, reporting the first pixel that differs.

#include "bitmap/Bitmap.h"

#include <gtest/gtest.h>

namespace quellmoor::bitmap::test {

inline testing::AssertionResult SamePicture(const Bitmap& got, const Bitmap& want) {
  // Unequal sizes must return here, because the loops below index both pictures by the bounds of
  // want.
  if (got.Width() != want.Width() || got.Height() != want.Height())
    return testing::AssertionFailure() << "size " << got.Width() << "x" << got.Height() << ", want "
                                       << want.Width() << "x" << want.Height();
  for (int y = 0; y < want.Height(); ++y)
    for (int x = 0; x < want.Width(); ++x)
      if (got.At(x, y) != want.At(x, y))
        return testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex
                                           << got.At(x, y) << ", want " << want.At(x, y);
  return testing::AssertionSuccess();
}

}  // namespace quellmoor::bitmap::test
