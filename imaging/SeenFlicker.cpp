/*
 * Turns two 320 x 200 frames into maps of flicker and into their means. Both measures start from
 * the signed light difference of the frames; the seen one blurs it before dropping the sign, the
 * pixel one drops the sign at once. Columns outside the chosen range are then set to 0, and the
 * mean is taken over the range alone. The blur works inside the caller's buffer, first along the
 * rows and then down the columns, with one padded row and four saved rows as scratch.
 */
#include "imaging/SeenFlicker.h"

#include "imaging/Palette.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quellmoor::imaging {

namespace {

constexpr std::size_t kPixels = kPictureBytes;

// The index that reads for `i` in [0, n): reflected about the edge pixel, as often as a field
// narrower than the kernel needs (a field one pixel wide reads its one pixel).
int Reflect(int i, int n) {
  // With one pixel the two reflections would send 1 to -1 and back without end. With n = 2, index
  // 3 goes to -1 and then to 1, so a narrow field can need several turns.
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * n - i - 2;
  return i;
}

float Light(bitmap::Pixel p) {
  const std::array<float, 256>& lin = SrgbToLinearTable();
  return 0.2126f * lin[bitmap::Red(p)] + 0.7152f * lin[bitmap::Green(p)] +
         0.0722f * lin[bitmap::Blue(p)];
}

void CheckFrames(const bitmap::Bitmap& a, const bitmap::Bitmap& b, std::span<float> out) {
  assert(a.Width() == kPictureWidth && a.Height() == kPictureHeight);
  assert(b.Width() == kPictureWidth && b.Height() == kPictureHeight);
  assert(out.size() == kPixels);
  (void)a, (void)b, (void)out;
}

void ZeroOutside(std::span<float> map, ScreenColumns columns) {
  for (int y = 0; y < kPictureHeight; ++y) {
    float* row = map.data() + static_cast<std::size_t>(y) * kPictureWidth;
    for (int x = 0; x < columns.begin; ++x) row[x] = 0;
    for (int x = columns.end; x < kPictureWidth; ++x) row[x] = 0;
  }
}

}  // namespace

void FrameLightStep(const bitmap::Bitmap& frameA, const bitmap::Bitmap& frameB,
                    std::span<float> out) {
  CheckFrames(frameA, frameB, out);
  const std::span<const bitmap::Pixel> a = frameA.Pixels(), b = frameB.Pixels();
  // Palette pictures come in runs of one colour: each frame's last light is kept.
  bitmap::Pixel lastA = a[0], lastB = b[0];
  float lightA = Light(lastA), lightB = Light(lastB);
  for (std::size_t i = 0; i < kPixels; ++i) {
    // The assignment inside the call moves the remembered colour along with its light; the two
    // must change together.
    if (a[i] != lastA) lightA = Light(lastA = a[i]);
    if (b[i] != lastB) lightB = Light(lastB = b[i]);
    // The sign has to survive here, or neighbouring steps of opposite sign could not cancel in the
    // blur.
    out[i] = lightA - lightB;
  }
}

void BlurSeenFlicker(std::span<float> field, int width, ScreenColumns columns) {
  assert(width > 0 && field.size() % static_cast<std::size_t>(width) == 0);
  assert(0 <= columns.begin && columns.begin < columns.end && columns.end <= width);
  const int height = static_cast<int>(field.size() / static_cast<std::size_t>(width));
  const int count = columns.Count();
  constexpr int r = kSeenFlickerRadius;
  const auto& t = kSeenFlickerTaps;
  auto row = [&](int y) {
    return field.data() + static_cast<std::size_t>(y) * width + columns.begin;
  };

  // Along each row, from a copy padded with the reflected columns.
  std::vector<float> padded(static_cast<std::size_t>(count) + 2 * r);
  for (int y = 0; y < height; ++y) {
    float* line = row(y);
    for (int x = -r; x < count + r; ++x) padded[x + r] = line[Reflect(x, count)];
    // p[0] is the range's first column, so p[-3] to p[count + 2] stay inside the padding.
    const float* p = padded.data() + r;
    for (int x = 0; x < count; ++x)
      line[x] = t[0] * p[x] + t[1] * (p[x - 1] + p[x + 1]) + t[2] * (p[x - 2] + p[x + 2]) +
                t[3] * (p[x - 3] + p[x + 3]);
  }

  // Down each column, in place: rows above y are already blurred, so the last four rows as they
  // were (y - 3 .. y) are kept aside. A reflected row is never more than three rows away.
  std::vector<float> kept(static_cast<std::size_t>(count) * (r + 1));
  for (int y = 0; y < height; ++y) {
    float* line = row(y);
    // Row y must be saved before it is overwritten below. Its slot is y mod 4: at y = 5 the slots
    // hold rows 4, 5, 2 and 3.
    std::copy(line, line + count, kept.data() + static_cast<std::size_t>(y % (r + 1)) * count);
    auto source = [&](int offset) -> const float* {
      const int m = Reflect(y + offset, height);
      // Rows up to y come from the saved copies, later ones straight from the field, where only
      // the row pass has touched them. At the last row, offset 3 reflects to y - 3, the oldest row
      // still saved.
      return m <= y ? kept.data() + static_cast<std::size_t>(m % (r + 1)) * count : row(m);
    };
    const float* rows[2 * r + 1];
    for (int k = -r; k <= r; ++k) rows[k + r] = source(k);
    for (int x = 0; x < count; ++x)
      line[x] = t[0] * rows[3][x] + t[1] * (rows[2][x] + rows[4][x]) +
                t[2] * (rows[1][x] + rows[5][x]) + t[3] * (rows[0][x] + rows[6][x]);
  }
}

void BlurSeenFlicker(std::span<float> field, int width) {
  BlurSeenFlicker(field, width, {0, width});
}

void SeenFlickerMap(const bitmap::Bitmap& frameA, const bitmap::Bitmap& frameB,
                    std::span<float> out, ScreenColumns columns) {
  FrameLightStep(frameA, frameB, out);
  BlurSeenFlicker(out, kPictureWidth, columns);
  for (float& v : out) v = std::abs(v);
  // The blur leaves columns outside the range as raw steps, so they are cleared here.
  ZeroOutside(out, columns);
}

void PixelFlickerMap(const bitmap::Bitmap& frameA, const bitmap::Bitmap& frameB,
                     std::span<float> out, ScreenColumns columns) {
  FrameLightStep(frameA, frameB, out);
  for (float& v : out) v = std::abs(v);
  ZeroOutside(out, columns);
}

double MeanOverColumns(std::span<const float> map, ScreenColumns columns) {
  assert(map.size() == kPixels);
  double sum = 0;
  for (int y = 0; y < kPictureHeight; ++y) {
    const float* row = map.data() + static_cast<std::size_t>(y) * kPictureWidth;
    for (int x = columns.begin; x < columns.end; ++x) sum += row[x];
  }
  // The range must hold at least one column, as its size divides the sum: columns 8 to 319 give
  // 312 * 200 = 62,400 pixels.
  return sum / (static_cast<double>(columns.Count()) * kPictureHeight);
}

double SeenFlicker(const bitmap::Bitmap& frameA, const bitmap::Bitmap& frameB,
                   ScreenColumns columns) {
  std::vector<float> map(kPixels);
  SeenFlickerMap(frameA, frameB, map, columns);
  return MeanOverColumns(map, columns);
}

double PixelFlicker(const bitmap::Bitmap& frameA, const bitmap::Bitmap& frameB,
                    ScreenColumns columns) {
  std::vector<float> map(kPixels);
  PixelFlickerMap(frameA, frameB, map, columns);
  return MeanOverColumns(map, columns);
}

}  // namespace quellmoor::imaging
