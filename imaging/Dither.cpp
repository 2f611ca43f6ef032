#include "imaging/Dither.h"

#include <algorithm>
#include <cassert>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void DiffusePixels(GreyPlane& plane, const DitherKernel& kernel, std::size_t begin,
                   std::size_t end) {
  assert(begin <= end && end <= kPictureBytes);
  std::uint8_t* const bytes = plane.data();
  for (std::size_t i = begin; i < end; ++i) {
    // Divide first, weight second: the shares add up to e * D, which may fall short of the error.
    const unsigned e = (bytes[i] & 0x3Fu) / kernel.divisor;
    for (const KernelTap& tap : kernel.taps) {
      std::uint8_t& target = bytes[i + tap.offset];
      target = static_cast<std::uint8_t>(std::min(255u, target + tap.weight * e));
    }
  }
}

namespace {

// The whole picture at once, with the same result as DiffusePixels(plane, kernel, 0, 64000) and
// QuantiseGrey, byte for byte, margin included.
//
// Every share is non-negative, so min(255, min(255, a + b) + c) == min(255, a + b + c): a byte's
// final value is min(255, its start + every share it receives), in any order and grouping. Pixel
// i, when its turn comes, already holds that, since every pixel that sends it a share (i - offset)
// comes earlier. So its value can be gathered instead of scattered:
//
//   v(i) = min(255, start(i) + far(i) + near(i)),   e(i) = (v(i) AND 0x3F) div D,
//
// where far(i) sums the shares from the taps that reach 318 bytes or more (the rows above) and
// near(i) those from the taps that reach 1 or 2 bytes (the same row). Only near(i) chains one pixel
// to the next. Taken a stretch of at most 318 pixels at a time, every far share of the stretch
// comes from earlier stretches and is known, so far(i), and what becomes of pixel i for each
// possible near(i), are worked out for the whole stretch with no chain between pixels (16 pixels
// at a time).
//
// What the chain carries is small: the last one or two e, four possibilities for each kernel
// (Floyd-Steinberg: e(i-1) in 0-3; Jarvis and Stucki: e(i-1) and e(i-2) in 0-1). Each pixel gets
// one 32-bit transition word whose byte q tells what happens when the state before it is q:
//
//   bits 7 | 6 5                   | 4 3 2 1 0
//        0 | v(i) div 64, the level | 8 * the state after pixel i
//
// The chain keeps the byte of the state it is in; the word shifted right by that byte's low five
// bits (8q) brings byte q down, which is the next state. One shift (one cycle) a pixel is the
// only serial work, where computing e from v at each pixel takes several; the e and the quantised
// byte of each pixel are then read off the bytes it went through, again with no chain.
constexpr std::size_t kFarFrom = 318;  // taps that reach this far come from earlier stretches
constexpr std::size_t kStretch = 304;  // a multiple of 16 no longer than kFarFrom
constexpr std::size_t kLead = 656;     // zero errors before pixel 0: the longest offset and more

template <std::uint8_t kDivisor, const auto& kTaps>
struct Kernel {
  static constexpr std::uint8_t kD = kDivisor;
  static constexpr unsigned kLevels = 63 / kDivisor + 1;  // e is 0 .. kLevels - 1
  static_assert((kLevels & (kLevels - 1)) == 0);
  static constexpr unsigned kNearReach = [] {
    unsigned reach = 0;
    for (const KernelTap& tap : kTaps)
      if (tap.offset < kFarFrom) reach = std::max<unsigned>(reach, tap.offset);
    return reach;
  }();
  // The state before pixel i is e(i-1) + kLevels * e(i-2) + ..., kNearReach digits.
  static constexpr unsigned kStates = [] {
    unsigned states = 1;
    for (unsigned k = 0; k < kNearReach; ++k) states *= kLevels;
    return states;
  }();
  static_assert(kStates == 4, "a transition word holds four states");
  // near(i) for each state before pixel i.
  static constexpr std::array<std::uint8_t, 4> kNearShare = [] {
    std::array<std::uint8_t, 4> share{};
    for (unsigned state = 0; state < kStates; ++state) {
      unsigned sum = 0, digits = state;
      for (unsigned k = 1; k <= kNearReach; ++k, digits /= kLevels)
        for (const KernelTap& tap : kTaps)
          if (tap.offset == k) sum += tap.weight * (digits % kLevels);
      share[state] = static_cast<std::uint8_t>(sum);
    }
    return share;
  }();
  static constexpr auto& taps = kTaps;
  static_assert(std::all_of(std::begin(kTaps), std::end(kTaps),
                            [](const KernelTap& tap) { return tap.offset < kLead; }));
  // far(i) fits a byte, so sixteen of them add up in byte lanes.
  static_assert([] {
    unsigned most = 0;
    for (const KernelTap& tap : kTaps)
      if (tap.offset >= kFarFrom) most += tap.weight * (kLevels - 1);
    return most;
  }() < 256);

  // The byte of transition words for state q when min(255, start + far) is c.
  static constexpr std::uint8_t Step(unsigned c, unsigned q) {
    const unsigned v = std::min(255u, c + kNearShare[q]);
    const unsigned next = (v & 0x3F) / kDivisor + kLevels * (q % (kStates / kLevels));
    return static_cast<std::uint8_t>(8 * next | (v >> 6) << 5);
  }
};

using FloydSteinberg = Kernel<16, kFloydSteinbergTaps>;
using Jarvis = Kernel<48, kJarvisTaps>;
using Stucki = Kernel<42, kStuckiTaps>;

// gathered[j] = min(255, start + far) and words[j] the transition word of pixel begin + j, for
// count pixels (a multiple of 16). `e` points at e(0), with zeros before it.
template <typename K>
void TransitionsPortable(const std::uint8_t* bytes, const std::uint8_t* e, std::size_t begin,
                         std::size_t count, std::uint8_t* gathered, std::uint32_t* words) {
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t i = begin + j;
    unsigned far = 0;
    for (const KernelTap& tap : K::taps)
      if (tap.offset >= kFarFrom) far += tap.weight * e[i - tap.offset];
    const unsigned c = std::min(255u, bytes[i] + far);
    gathered[j] = static_cast<std::uint8_t>(c);
    std::uint32_t word = 0;
    for (unsigned q = 0; q < 4; ++q) word |= std::uint32_t{K::Step(c, q)} << (8 * q);
    words[j] = word;
  }
}

#if defined(__SSE2__)
// The same with SSE2, 16 pixels at a time in byte lanes.
template <typename K>
void TransitionsSse2(const std::uint8_t* bytes, const std::uint8_t* e, std::size_t begin,
                     std::size_t count, std::uint8_t* gathered, std::uint32_t* words) {
  const auto load = [](const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  for (std::size_t j = 0; j < count; j += 16) {
    const std::size_t i = begin + j;
    // A byte-lane product w * e below 256 never carries into the lane above, so one 16-bit
    // multiply does sixteen.
    __m128i far = _mm_setzero_si128();
    for (const KernelTap& tap : K::taps)
      if (tap.offset >= kFarFrom)
        far = _mm_add_epi8(far,
                           _mm_mullo_epi16(load(e + i - tap.offset), _mm_set1_epi16(tap.weight)));
    const __m128i c = _mm_adds_epu8(load(bytes + i), far);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(gathered + j), c);
    __m128i step[4];
    for (unsigned q = 0; q < 4; ++q) {
      const __m128i v = _mm_adds_epu8(c, _mm_set1_epi8(static_cast<char>(K::kNearShare[q])));
      // v >> 1 puts the level (v bits 7-6) in bits 6-5 and v bits 5-4 in bits 4-3: the bits
      // cross no byte once masked.
      const __m128i half = _mm_srli_epi16(v, 1);
      if constexpr (K::kD == 16) {
        // e = (v AND 0x3F) div 16 is v bits 5-4, so 8 * e is half's bits 4-3.
        static_assert(K::kLevels == 4 && K::kStates == K::kLevels);
        step[q] = _mm_and_si128(half, _mm_set1_epi8(0x78));
      } else {
        // e is 0 or 1: whether v AND 0x3F reaches D (a signed compare suits 0-63).
        static_assert(K::kLevels == 2);
        const __m128i reaches =
            _mm_cmpgt_epi8(_mm_and_si128(v, _mm_set1_epi8(0x3F)), _mm_set1_epi8(K::kD - 1));
        const auto carried = static_cast<char>(8 * K::kLevels * (q % (K::kStates / K::kLevels)));
        step[q] = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(reaches, _mm_set1_epi8(8)), _mm_set1_epi8(carried)),
            _mm_and_si128(half, _mm_set1_epi8(0x60)));
      }
    }
    const __m128i low01 = _mm_unpacklo_epi8(step[0], step[1]);
    const __m128i high01 = _mm_unpackhi_epi8(step[0], step[1]);
    const __m128i low23 = _mm_unpacklo_epi8(step[2], step[3]);
    const __m128i high23 = _mm_unpackhi_epi8(step[2], step[3]);
    auto* out = reinterpret_cast<__m128i*>(words + j);
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(low01, low23));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low01, low23));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high01, high23));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high01, high23));
  }
}
#endif

template <typename K, bool kSimd>
void Transitions(const std::uint8_t* bytes, const std::uint8_t* e, std::size_t begin,
                 std::size_t count, std::uint8_t* gathered, std::uint32_t* words) {
#if defined(__SSE2__)
  if constexpr (kSimd) return TransitionsSse2<K>(bytes, e, begin, count, gathered, words);
#endif
  TransitionsPortable<K>(bytes, e, begin, count, gathered, words);
}

template <typename K, bool kSimd>
void DitherWhole(GreyPlane& plane) {
  // errors[kLead + i] = e(i); zero before the picture and after it.
  std::array<std::uint8_t, kLead + kPictureBytes + kLead> errors;
  std::fill_n(errors.begin(), kLead, 0);
  std::fill(errors.begin() + kLead + kPictureBytes, errors.end(), 0);
  std::uint8_t* const e = errors.data() + kLead;
  std::uint8_t* const bytes = plane.data();

  alignas(16) std::array<std::uint8_t, kStretch> gathered;  // min(255, start + far)
  alignas(16) std::array<std::uint32_t, kStretch> words;    // transition words
  alignas(16) std::array<std::uint8_t, kStretch> passed;    // the byte each pixel went through
  std::uint32_t state = 0;                                  // all e before the picture are 0
  for (std::size_t begin = 0; begin < kPictureBytes; begin += kStretch) {
    const std::size_t count = std::min(kStretch, kPictureBytes - begin);
    Transitions<K, kSimd>(bytes, e, begin, count, gathered.data(), words.data());
    for (std::size_t j = 0; j < count; ++j) {
      state = words[j] >> (state & 31);
      passed[j] = static_cast<std::uint8_t>(state);
    }
    for (std::size_t j = 0; j < count; ++j) {
      e[begin + j] = static_cast<std::uint8_t>(passed[j] >> 3 & (K::kLevels - 1));
      bytes[begin + j] = static_cast<std::uint8_t>(passed[j] << 1 & 0xC0);
    }
  }
  // What the last rows spread below the picture.
  for (std::size_t i = kPictureBytes; i < kPictureBytes + kLead; ++i) {
    unsigned sum = 0;
    for (const KernelTap& tap : K::taps) sum += tap.weight * e[i - tap.offset];
    bytes[i] = static_cast<std::uint8_t>(std::min(255u, bytes[i] + sum));
  }
}

}  // namespace

void DitherFloydSteinberg(GreyPlane& plane) { DitherWhole<FloydSteinberg, true>(plane); }
void DitherJarvis(GreyPlane& plane) { DitherWhole<Jarvis, true>(plane); }
void DitherStucki(GreyPlane& plane) { DitherWhole<Stucki, true>(plane); }

namespace portable {
void DitherFloydSteinberg(GreyPlane& plane) { DitherWhole<FloydSteinberg, false>(plane); }
void DitherJarvis(GreyPlane& plane) { DitherWhole<Jarvis, false>(plane); }
void DitherStucki(GreyPlane& plane) { DitherWhole<Stucki, false>(plane); }
}  // namespace portable

const std::array<DitherInfo, 5> kDitherMethods = {{
    {DitherMethod::kNone, "No Dither", "none", nullptr},
    {DitherMethod::kFloydSteinberg, "Floyd Steinberg", "floyd-steinberg", DitherFloydSteinberg},
    {DitherMethod::kJarvis, "Jarvis", "jarvis", DitherJarvis},
    {DitherMethod::kStucki, "Stucki", "stucki", DitherStucki},
    {DitherMethod::kInterlace, "Interlace", "interlace", DitherInterlaceGreyscale},
}};

const DitherInfo& Describe(DitherMethod method) {
  return *std::find_if(kDitherMethods.begin(), kDitherMethods.end(),
                       [method](const DitherInfo& info) { return info.method == method; });
}

void ApplyDither(DitherMethod method, GreyPlane& plane, const LevelLight& light) {
  if (method == DitherMethod::kInterlace) {
    DitherInterlace(plane, light);
    return;
  }
  if (const auto run = Describe(method).run) run(plane);
}

}  // namespace quellmoor::imaging
