// The page's steps natively, through the very interface the WebAssembly module exports
// (web/Api.h), for comparison with the same steps in the browser's worker (web/bench/bench.mjs).
// The picture is the one bench.mjs makes: 4000 x 3000 (12 megapixels), already decoded.

#include "Api.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// bench.mjs's scene(): a colour ramp across and down, with a 16-pixel checker in blue.
const std::vector<std::uint8_t>& Photo() {
  static const std::vector<std::uint8_t> rgba = [] {
    std::vector<std::uint8_t> bytes(std::size_t{4} * kWidth * kHeight);
    std::uint8_t* p = bytes.data();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        *p++ = static_cast<std::uint8_t>((255 * x + (kWidth - 1) / 2) / (kWidth - 1));
        *p++ = static_cast<std::uint8_t>((255 * y + (kHeight - 1) / 2) / (kHeight - 1));
        *p++ = ((x >> 4) + (y >> 4)) % 2 ? 200 : 40;
        *p++ = 255;
      }
    return bytes;
  }();
  return rgba;
}

// The picture laid over white and reduced for framing, as the worker does on opening it.
void BM_OpenDecoded12MP(benchmark::State& state) {
  const auto& rgba = Photo();
  for (auto _ : state) {
    if (qm_set_rgba(rgba.data(), kWidth, kHeight) != 0) state.SkipWithError(qm_error());
  }
}
BENCHMARK(BM_OpenDecoded12MP)->Unit(benchmark::kMillisecond);

// One conversion as a change of tone or dither makes it, the framed picture reused (fill): tone,
// the dither (the argument: the index in the dither table), preview and MCI image; what the
// worker times.
void BM_Convert(benchmark::State& state) {
  if (qm_set_rgba(Photo().data(), kWidth, kHeight) != 0) state.SkipWithError(qm_error());
  const int dither = static_cast<int>(state.range(0));
  state.SetLabel(qm_name(0, dither));
  // The brightness changes each time, as a slider's drag changes it: a conversion converts
  // again only what a change needs.
  int brightness = 10;
  for (auto _ : state) {
    brightness = 21 - brightness;
    if (qm_convert(dither, 0, 2, 0, 0, 0, 0, brightness, 20, 1.2, 1, 0, 0, qm_default(9)) != 0)
      state.SkipWithError(qm_error());
  }
}
BENCHMARK(BM_Convert)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The same with the framing changed each time (fill's pixel aspect PAL, then NTSC), so that the
// reduced picture is resampled and framed again: a whole conversion of the decoded photo. (A
// change of fill's gravity only crops the picture fill resampled, which is kept.)
void BM_ConvertFramed(benchmark::State& state) {
  if (qm_set_rgba(Photo().data(), kWidth, kHeight) != 0) state.SkipWithError(qm_error());
  const int dither = static_cast<int>(state.range(0));
  state.SetLabel(qm_name(0, dither));
  int aspect = 1;
  for (auto _ : state) {
    aspect = 1 - aspect;
    if (qm_convert(dither, 0, 2, 0, 0, aspect, 0, 10, 20, 1.2, 1, 0, 0, qm_default(9)) != 0)
      state.SkipWithError(qm_error());
  }
}
BENCHMARK(BM_ConvertFramed)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
