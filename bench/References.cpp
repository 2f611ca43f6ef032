/*
 * Converts a picture to palette colours by error diffusion, without regard to cells. Both
 * conversions take the same path: list the allowed choices, turn the source into a field of linear
 * light, let Diffuse pick an index into that list for each position, then write the palette
 * colours behind the indices. The choices and the field must both be in linear RGB, as distances,
 * means and errors are computed there.
 */
#include "References.h"

#include "imaging/GreyPlane.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <vector>

namespace quellmoor::bench {

namespace {

constexpr int kWidth = imaging::kPictureWidth;
constexpr int kHeight = imaging::kPictureHeight;

struct Linear {
  double r = 0, g = 0, b = 0;
};

Linear ToLinear(bitmap::Pixel pixel) {
  const auto& lin = imaging::SrgbToLinearTable();
  return {lin[bitmap::Red(pixel)], lin[bitmap::Green(pixel)], lin[bitmap::Blue(pixel)]};
}

Linear ToLinear(imaging::Rgb colour) {
  const auto& lin = imaging::SrgbToLinearTable();
  return {lin[colour.r], lin[colour.g], lin[colour.b]};
}

// Output is taken from the palette's own bytes, not from linear values, so no rounding creeps in.
bitmap::Pixel ToPixel(imaging::Rgb colour) { return bitmap::Rgb(colour.r, colour.g, colour.b); }

// A colour the reference may show: frame A's and frame B's C64 colour and their linear mean.
struct Choice {
  int a, b;
  Linear light;
};

// The index of the choice nearest to `wanted` in linear RGB; the first of equals.
std::size_t Nearest(const std::vector<Choice>& choices, const Linear& wanted) {
  // An empty list would also give 0, so callers must pass at least one choice.
  std::size_t best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const double dr = choices[i].light.r - wanted.r;
    const double dg = choices[i].light.g - wanted.g;
    const double db = choices[i].light.b - wanted.b;
    const double distance = dr * dr + dg * dg + db * db;
    // Strictly less keeps the earlier choice on a tie, so the order of the list decides.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

// Floyd-Steinberg over a width x height field of linear colours, in row order or serpentine;
// the chosen index of every position, row-major.
std::vector<std::size_t> Diffuse(std::vector<Linear> field, int width, int height,
                                 const std::vector<Choice>& choices, bool serpentine) {
  std::vector<std::size_t> chosen(field.size());
  for (int y = 0; y < height; ++y) {
    const bool backwards = serpentine && y % 2 == 1;
    const int step = backwards ? -1 : 1;
    for (int n = 0; n < width; ++n) {
      const int x = backwards ? width - 1 - n : n;
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      // By now field[i] holds the source colour plus the shares of error from positions already
      // visited, and can lie outside 0 to 1.
      Linear wanted = field[i];
      wanted.r = std::clamp(wanted.r, 0.0, 1.0);
      wanted.g = std::clamp(wanted.g, 0.0, 1.0);
      wanted.b = std::clamp(wanted.b, 0.0, 1.0);
      chosen[i] = Nearest(choices, wanted);
      const Linear& got = choices[chosen[i]].light;
      // Measured from the clamped value, so what the clamp cut off is not carried on. Wanted 0.5
      // and got 0.3 leaves 0.2, of which 0.0875 goes to the next pixel.
      const Linear error{wanted.r - got.r, wanted.g - got.g, wanted.b - got.b};
      auto spread = [&](int dx, int dy, double weight) {
        // step flips dx on backward rows, so 7/16 still goes to the position visited next and 3/16
        // to the one below and behind.
        const int tx = x + dx * step, ty = y + dy;
        // A share that would fall outside the field is dropped, not handed to the other
        // neighbours.
        if (tx < 0 || tx >= width || ty >= height) return;
        Linear& target = field[static_cast<std::size_t>(ty) * width + tx];
        target.r += error.r * weight;
        target.g += error.g * weight;
        target.b += error.b * weight;
      };
      spread(1, 0, 7.0 / 16);
      spread(-1, 1, 3.0 / 16);
      spread(0, 1, 5.0 / 16);
      spread(1, 1, 1.0 / 16);
    }
  }
  return chosen;
}

}  // namespace

void OneFrameReference(const bitmap::Bitmap& source, const imaging::C64Palette& palette,
                       bitmap::Bitmap& frame) {
  assert(source.Width() == kWidth && source.Height() == kHeight);
  assert(frame.Width() == kWidth && frame.Height() == kHeight);
  constexpr int kPairs = kWidth / 2;
  std::vector<Choice> choices;
  // Both frames share the colour, so the index of a choice equals its palette number.
  for (int c = 0; c < 16; ++c) choices.push_back({c, c, ToLinear(palette[c])});
  std::vector<Linear> field(static_cast<std::size_t>(kPairs) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int k = 0; k < kPairs; ++k) {
      const Linear left = ToLinear(source.At(2 * k, y));
      const Linear right = ToLinear(source.At(2 * k + 1, y));
      field[static_cast<std::size_t>(y) * kPairs + k] = {
          (left.r + right.r) / 2, (left.g + right.g) / 2, (left.b + right.b) / 2};
    }
  const std::vector<std::size_t> chosen = Diffuse(std::move(field), kPairs, kHeight, choices,
                                                  /*serpentine=*/false);
  for (int y = 0; y < kHeight; ++y)
    for (int k = 0; k < kPairs; ++k) {
      const bitmap::Pixel colour =
          ToPixel(palette[choices[chosen[static_cast<std::size_t>(y) * kPairs + k]].a]);
      frame.Set(2 * k, y, colour);
      frame.Set(2 * k + 1, y, colour);
    }
}

void InterlaceReference(const bitmap::Bitmap& source, const imaging::C64Palette& palette,
                        bitmap::Bitmap& frameA, bitmap::Bitmap& frameB) {
  assert(source.Width() == kWidth && source.Height() == kHeight);
  assert(frameA.Width() == kWidth && frameA.Height() == kHeight);
  assert(frameB.Width() == kWidth && frameB.Height() == kHeight);
  std::vector<Choice> choices;
  for (int a = 0; a < 16; ++a)
    for (int b = a; b < 16; ++b) {
      // With b starting at a, each unordered pair is tried once, 16 * 17 / 2 = 136 in all. A
      // colour paired with itself has a difference of 0 and passes, so the list is never empty.
      if (std::abs(imaging::Luminance(palette[a]) - imaging::Luminance(palette[b])) >
          kReferenceLightStep)
        continue;
      const Linear x = ToLinear(palette[a]), y = ToLinear(palette[b]);
      choices.push_back({a, b, {(x.r + y.r) / 2, (x.g + y.g) / 2, (x.b + y.b) / 2}});
    }
  std::vector<Linear> field(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      field[static_cast<std::size_t>(y) * kWidth + x] = ToLinear(source.At(x, y));
  const std::vector<std::size_t> chosen =
      Diffuse(std::move(field), kWidth, kHeight, choices, /*serpentine=*/true);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Choice& c = choices[chosen[static_cast<std::size_t>(y) * kWidth + x]];
      // Since a is never above b, frame A gets the lower-numbered colour of a mixed pair
      // everywhere.
      frameA.Set(x, y, ToPixel(palette[c.a]));
      frameB.Set(x, y, ToPixel(palette[c.b]));
    }
}

}  // namespace quellmoor::bench
