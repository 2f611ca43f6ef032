#include "imaging/Dither.h"

#include <algorithm>
#include <cassert>

namespace quellmoor::imaging {

namespace {

constexpr KernelTap kFloydSteinbergTaps[] = {
    {1, 7},    // (+1, 0)
    {319, 3},  // (-1, +1)
    {320, 5},  // (0, +1)
    {321, 1},  // (+1, +1)
};

// Jarvis-Judice-Ninke and Stucki share their twelve neighbours and differ only in weights.
constexpr KernelTap kJarvisTaps[] = {
    {1, 7},   {2, 5},                                      // (+1, 0) (+2, 0)
    {318, 3}, {319, 5}, {320, 7}, {321, 5}, {322, 3},      // row +1, columns -2 .. +2
    {638, 1}, {639, 3}, {640, 5}, {641, 3}, {642, 1},      // row +2, columns -2 .. +2
};
constexpr KernelTap kStuckiTaps[] = {
    {1, 8},   {2, 4},
    {318, 2}, {319, 4}, {320, 8}, {321, 4}, {322, 2},
    {638, 1}, {639, 2}, {640, 4}, {641, 2}, {642, 1},
};

// The largest offset plus the last picture byte must stay inside the plane.
static_assert(kPictureBytes - 1 + 642 < kPlaneBytes);

}  // namespace

const DitherKernel kFloydSteinbergKernel{16, kFloydSteinbergTaps};
const DitherKernel kJarvisKernel{48, kJarvisTaps};
const DitherKernel kStuckiKernel{42, kStuckiTaps};

void DiffusePixels(GreyPlane& plane, const DitherKernel& kernel, std::size_t begin,
                   std::size_t end) {
  assert(begin <= end && end <= kPictureBytes);
  std::uint8_t* const bytes = plane.data();
  for (std::size_t i = begin; i < end; ++i) {
    const unsigned error = bytes[i] & 0x3F;
    // Divide first, weight second: the shares add up to e * D, which may fall short of the error.
    const unsigned e = error / kernel.divisor;
    if (e == 0) continue;
    for (const KernelTap& tap : kernel.taps) {
      std::uint8_t& target = bytes[i + tap.offset];
      target = static_cast<std::uint8_t>(std::min(255u, target + tap.weight * e));
    }
  }
}

void Diffuse(GreyPlane& plane, const DitherKernel& kernel) {
  DiffusePixels(plane, kernel, 0, kPictureBytes);
  QuantiseGrey(plane);
}

void DitherFloydSteinberg(GreyPlane& plane) { Diffuse(plane, kFloydSteinbergKernel); }
void DitherJarvis(GreyPlane& plane) { Diffuse(plane, kJarvisKernel); }
void DitherStucki(GreyPlane& plane) { Diffuse(plane, kStuckiKernel); }

const std::array<DitherInfo, 4> kDitherMethods = {{
    {DitherMethod::kNone, "No Dither", "none", nullptr},
    {DitherMethod::kFloydSteinberg, "Floyd Steinberg", "floyd-steinberg", DitherFloydSteinberg},
    {DitherMethod::kJarvis, "Jarvis", "jarvis", DitherJarvis},
    {DitherMethod::kStucki, "Stucki", "stucki", DitherStucki},
}};

const DitherInfo& Describe(DitherMethod method) {
  return *std::find_if(kDitherMethods.begin(), kDitherMethods.end(),
                       [method](const DitherInfo& info) { return info.method == method; });
}

void ApplyDither(DitherMethod method, GreyPlane& plane) {
  if (const auto run = Describe(method).run) run(plane);
}

}  // namespace quellmoor::imaging
