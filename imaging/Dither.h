#pragma once
// Error diffusion over the grey plane: one procedure, three kernels.
//
// Each picture pixel is visited once, rows top to bottom, columns left to right (no serpentine).
// With v its byte, error = v AND 0x3F and e = error div D; every neighbour at linear offset k
// receives w * e, clamped at 255 on its own. The pixel itself is left as it is; QuantiseGrey
// runs at the end. Neighbours are found by offset alone, never by row and column, so a share
// meant for a column left of 0 or right of 319 lands on the byte the row-major layout puts there
// (column 0's down-left share lands on column 319 of its own row), and shares from the last
// rows land in the plane's margin.

#include "imaging/GreyPlane.h"
#include "imaging/InterlaceDither.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quellmoor::imaging {

struct KernelTap {
  std::uint16_t offset;  // added to the pixel's byte number
  std::uint8_t weight;
};

struct DitherKernel {
  std::uint8_t divisor;
  std::span<const KernelTap> taps;  // in the order the shares are added
};

// The diffusion pass alone over the pixels with byte numbers [begin, end), without quantising.
// Each dither is DiffusePixels(plane, itsKernel, 0, 64000) followed by QuantiseGrey.
void DiffusePixels(GreyPlane& plane, const DitherKernel& kernel, std::size_t begin,
                   std::size_t end);

// The whole picture at once (see Dither.cpp for how), with SSE2 where the machine has it.
void DitherFloydSteinberg(GreyPlane& plane);  // D = 16, 4 neighbours
void DitherJarvis(GreyPlane& plane);          // D = 48, 12 neighbours (Jarvis, Judice, Ninke)
void DitherStucki(GreyPlane& plane);          // D = 42, 12 neighbours

// The same dithers without SIMD instructions, as they run on a machine without SSE2; built
// everywhere so that the tests hold both to the same results.
namespace portable {
void DitherFloydSteinberg(GreyPlane& plane);
void DitherJarvis(GreyPlane& plane);
void DitherStucki(GreyPlane& plane);
}  // namespace portable

extern const DitherKernel kFloydSteinbergKernel;
extern const DitherKernel kJarvisKernel;
extern const DitherKernel kStuckiKernel;

enum class DitherMethod { kNone, kFloydSteinberg, kJarvis, kStucki, kInterlace };

struct DitherInfo {
  DitherMethod method;
  std::string_view caption;  // the radio button's text
  std::string_view name;     // the command-line name
  void (*run)(GreyPlane&);   // nullptr for no dither
};

// Every choice: first the four the window's radio buttons offer, in their order, then the
// interlace dither (whose entry runs it with GreyscaleLight()).
extern const std::array<DitherInfo, 5> kDitherMethods;
inline constexpr std::size_t kRadioButtonDithers = 4;

const DitherInfo& Describe(DitherMethod method);

// Runs the dither of `method` (nothing for kNone). `light` is the light of the four levels in the
// chosen scheme, which only kInterlace uses.
void ApplyDither(DitherMethod method, GreyPlane& plane, const LevelLight& light = GreyscaleLight());

}  // namespace quellmoor::imaging
