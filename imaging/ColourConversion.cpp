#include "imaging/ColourConversion.h"

#include "imaging/Framing.h"

#include <cmath>
#include <limits>

namespace quellmoor::imaging {

// A first, plain conversion: the background black, each cell's three most used nearest colours,
// every pixel the nearest of the cell's four, both frames alike.
void ConvertColour(const bitmap::Bitmap& framed, const ColourSettings& settings,
                   ColourPicture& out) {
  const C64Palette& palette = PaletteColours(settings.palette);
  auto distance = [&](bitmap::Pixel p, int c) {
    const int dr = bitmap::Red(p) - palette[c].r, dg = bitmap::Green(p) - palette[c].g,
              db = bitmap::Blue(p) - palette[c].b;
    return dr * dr + dg * dg + db * db;
  };
  auto nearest = [&](bitmap::Pixel p, const int* set, int n) {
    int best = 0, bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < n; ++i)
      if (const int d = distance(p, set[i]); d < bestDistance) bestDistance = d, best = i;
    return best;
  };
  static constexpr int kAll[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  out.layout = settings.layout;
  out.background = 0;
  for (int row = 0; row < kCellRows; ++row)
    for (int column = 0; column < kCellColumns; ++column) {
      int count[16] = {};
      for (int y = row * 8; y < row * 8 + 8; ++y)
        for (int k = column * 4; k < column * 4 + 4; ++k)
          ++count[nearest(framed.At(2 * k, y), kAll, 16)];
      count[out.background] = -1;
      int set[4] = {out.background, 0, 0, 0};
      for (int i = 1; i < 4; ++i) {
        int best = 0;
        for (int c = 1; c < 16; ++c)
          if (count[c] > count[best]) best = c;
        set[i] = best;
        count[best] = -1;
      }
      const std::size_t cell = static_cast<std::size_t>(row) * kCellColumns + column;
      out.a.screen[cell] = static_cast<std::uint8_t>(set[1] << 4 | set[2]);
      out.colourRam[cell] = static_cast<std::uint8_t>(set[3]);
      for (int y = row * 8; y < row * 8 + 8; ++y)
        for (int k = column * 4; k < column * 4 + 4; ++k)
          out.a.codes[static_cast<std::size_t>(y) * kFrameWidth + k] =
              static_cast<std::uint8_t>(nearest(framed.At(2 * k, y), set, 4));
    }
  out.b = out.a;
}

bitmap::Bitmap PrepareColour(const bitmap::Bitmap& picture, const Adjustments& adjustments) {
  bitmap::Bitmap framed = Frame(picture, adjustments);
  return framed;
}

}  // namespace quellmoor::imaging
