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
    {1, 7},   {2, 5},                                  // (+1, 0) (+2, 0)
    {318, 3}, {319, 5}, {320, 7}, {321, 5}, {322, 3},  // row +1, columns -2 .. +2
    {638, 1}, {639, 3}, {640, 5}, {641, 3}, {642, 1},  // row +2, columns -2 .. +2
};
constexpr KernelTap kStuckiTaps[] = {
    {1, 8},   {2, 4},   {318, 2}, {319, 4}, {320, 8}, {321, 4},
    {322, 2}, {638, 1}, {639, 2}, {640, 4}, {641, 2}, {642, 1},
};

// The largest offset plus the last picture byte must stay inside the plane.
static_assert(kPictureBytes - 1 + 642 < kPlaneBytes);

}  // namespace

const DitherKernel kFloydSteinbergKernel{16, kFloydSteinbergTaps};
const DitherKernel kJarvisKernel{48, kJarvisTaps};
const DitherKernel kStuckiKernel{42, kStuckiTaps};

namespace {

// A table of fill(min(255, sum)) for every sum a pixel can reach: its byte plus the shares still
// waiting for it in a register (see DiffuseBusy), which stay well below 64.
template <typename Fill>
std::array<std::uint8_t, 320> SumTable(Fill fill) {
  std::array<std::uint8_t, 320> table{};
  for (unsigned sum = 0; sum < table.size(); ++sum)
    table[sum] = static_cast<std::uint8_t>(fill(std::min(255u, sum)));
  return table;
}

// Two loops for one rule, because the kernels behave differently on a real picture.
//
// Floyd-Steinberg (D = 16) spreads something from three pixels in four, and each pixel waits
// for its left neighbour's share. Additions into a byte saturate at 255 one by one, but every
// share is non-negative, so min(255, min(255, a + b) + c) == min(255, a + b + c): neither the
// order nor the grouping of a byte's additions changes it. So the share for the next byte waits
// unclamped in a register instead of going through memory, e and that share come from tables
// indexed by the sum, and the few taps into the next row are added without a branch.
[[gnu::always_inline]] inline void DiffuseBusy(std::uint8_t* bytes, const DitherKernel& kernel,
                                               std::size_t begin, std::size_t end) {
  std::array<KernelTap, 3> below{};
  unsigned nextWeight = 0;
  std::size_t belowCount = 0;
  for (const KernelTap& tap : kernel.taps) {
    if (tap.offset == 1) {
      nextWeight += tap.weight;
    } else {
      assert(tap.offset >= 3 && belowCount < below.size());
      below[belowCount++] = tap;
    }
  }
  assert(belowCount == below.size());
  const auto eOf = SumTable([&](unsigned v) { return (v & 0x3F) / kernel.divisor; });
  const auto toNextOf =
      SumTable([&](unsigned v) { return nextWeight * ((v & 0x3F) / kernel.divisor); });
  assert(255 + nextWeight * (63u / kernel.divisor) < eOf.size());

  unsigned toNext = 0;  // shares waiting for byte i + 1
  for (std::size_t i = begin; i < end; ++i) {
    const unsigned sum = bytes[i] + toNext;
    bytes[i] = static_cast<std::uint8_t>(std::min(255u, sum));  // QuantiseGrey levels it later
    const unsigned e = eOf[sum];
    toNext = toNextOf[sum];
    for (const KernelTap& tap : below) {
      std::uint8_t& target = bytes[i + tap.offset];
      target = static_cast<std::uint8_t>(std::min(255u, target + tap.weight * e));
    }
  }
  bytes[end] = static_cast<std::uint8_t>(std::min(255u, bytes[end] + toNext));  // end <= 64000
}

// Jarvis (D = 48) and Stucki (D = 42) spread nothing from most pixels; skipping those leaves
// the pixels independent of each other, which beats any register trick.
[[gnu::always_inline]] inline void DiffuseSparse(std::uint8_t* bytes, const DitherKernel& kernel,
                                                 std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    const unsigned e = (bytes[i] & 0x3Fu) / kernel.divisor;
    if (e == 0) continue;
    for (const KernelTap& tap : kernel.taps) {
      std::uint8_t& target = bytes[i + tap.offset];
      target = static_cast<std::uint8_t>(std::min(255u, target + tap.weight * e));
    }
  }
}

// Inlined into each dither with its kernel known, so that the divisor and the taps become
// constants (a division by 48 is a multiplication; the tap loop unrolls).
[[gnu::always_inline]] inline void DiffuseBytes(std::uint8_t* bytes, const DitherKernel& kernel,
                                                std::size_t begin, std::size_t end) {
  assert(begin <= end && end <= kPictureBytes);
  // Divide first, weight second: the shares add up to e * D, which may fall short of the error.
  if (kernel.taps.size() == 4)
    DiffuseBusy(bytes, kernel, begin, end);
  else
    DiffuseSparse(bytes, kernel, begin, end);
}

[[gnu::always_inline]] inline void Dither(GreyPlane& plane, const DitherKernel& kernel) {
  DiffuseBytes(plane.data(), kernel, 0, kPictureBytes);
  QuantiseGrey(plane);
}

}  // namespace

void DiffusePixels(GreyPlane& plane, const DitherKernel& kernel, std::size_t begin,
                   std::size_t end) {
  DiffuseBytes(plane.data(), kernel, begin, end);
}

void DitherFloydSteinberg(GreyPlane& plane) { Dither(plane, kFloydSteinbergKernel); }
void DitherJarvis(GreyPlane& plane) { Dither(plane, kJarvisKernel); }
void DitherStucki(GreyPlane& plane) { Dither(plane, kStuckiKernel); }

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
