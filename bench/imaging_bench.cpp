// Timings of each imaging step and of one whole conversion per dither.

#include "bitmap/Bitmap.h"
#include "imaging/ColourConversion.h"
#include "imaging/ColourPicture.h"
#include "imaging/ColourPreview.h"
#include "imaging/Conversion.h"
#include "imaging/SeenFlicker.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace quellmoor;

// Smooth shading, edges and a little grain: closer to a photo than noise or a flat field.
bitmap::Bitmap PhotoLike(unsigned seed) {
  bitmap::Bitmap picture(320, 200);
  std::mt19937 random(seed);
  const double phase = seed * 0.7;
  std::normal_distribution<double> grain(0.0, 6.0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const double shade = 128 + 90 * std::sin(x / 41.0 + phase) * std::cos(y / 23.0 - phase);
      const double edge = ((x - 160) * (x - 160) + (y - 100) * (y - 100) < 60 * 60) ? 40 : 0;
      auto channel = [&](double bias) {
        return static_cast<std::uint8_t>(
            std::clamp(shade + edge + bias + grain(random), 0.0, 255.0));
      };
      picture.Set(x, y, bitmap::Rgb(channel(20), channel(0), channel(-25)));
    }
  return picture;
}

// Several different pictures taken in turn, so that the branch predictor cannot learn one
// picture by heart over thousands of iterations (a user converts each picture once or twice).
const bitmap::Bitmap& Picture(std::size_t n = 0) {
  static const std::vector<bitmap::Bitmap> pictures = [] {
    std::vector<bitmap::Bitmap> made;
    for (unsigned seed = 0; seed < 16; ++seed) made.push_back(PhotoLike(seed));
    return made;
  }();
  return pictures[n % pictures.size()];
}

// Checks once, before timing, that a step leaves only the four levels in the picture rows.
void CheckQuantised(const imaging::GreyPlane& plane, benchmark::State& state) {
  for (std::size_t i = 0; i < imaging::kPictureBytes; ++i)
    if (plane[i] & 0x3F) state.SkipWithError("picture byte not at one of the four levels");
}

void BM_CaptureGrey(benchmark::State& state) {
  auto plane = std::make_unique<imaging::GreyPlane>();
  for (auto _ : state) {
    imaging::CaptureGrey(Picture(), *plane);
    benchmark::DoNotOptimize(plane->data());
  }
}
BENCHMARK(BM_CaptureGrey);

void BM_QuantiseGrey(benchmark::State& state) {
  auto plane = std::make_unique<imaging::GreyPlane>();
  imaging::CaptureGrey(Picture(), *plane);
  for (auto _ : state) {
    imaging::QuantiseGrey(*plane);
    benchmark::DoNotOptimize(plane->data());
  }
}
BENCHMARK(BM_QuantiseGrey);

// Each dither on a freshly captured plane (the capture is excluded from the timing).
void BM_Dither(benchmark::State& state) {
  const auto& info = imaging::kDitherMethods[state.range(0)];
  state.SetLabel(std::string(info.name));
  std::vector<imaging::GreyPlane> captured(16);
  for (std::size_t n = 0; n < captured.size(); ++n) imaging::CaptureGrey(Picture(n), captured[n]);
  auto plane = std::make_unique<imaging::GreyPlane>(captured[0]);
  imaging::ApplyDither(info.method, *plane);
  CheckQuantised(*plane, state);
  std::size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    *plane = captured[n++ % captured.size()];
    state.ResumeTiming();
    imaging::ApplyDither(info.method, *plane);
    benchmark::DoNotOptimize(plane->data());
  }
}
BENCHMARK(BM_Dither)->DenseRange(1, 4);

// The dithers without SSE2, as they run elsewhere.
void BM_DitherPortable(benchmark::State& state, void (*dither)(imaging::GreyPlane&)) {
  std::vector<imaging::GreyPlane> captured(16);
  for (std::size_t n = 0; n < captured.size(); ++n) imaging::CaptureGrey(Picture(n), captured[n]);
  auto plane = std::make_unique<imaging::GreyPlane>(captured[0]);
  dither(*plane);
  CheckQuantised(*plane, state);
  std::size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    *plane = captured[n++ % captured.size()];
    state.ResumeTiming();
    dither(*plane);
    benchmark::DoNotOptimize(plane->data());
  }
}
BENCHMARK_CAPTURE(BM_DitherPortable, floyd_steinberg, imaging::portable::DitherFloydSteinberg);
BENCHMARK_CAPTURE(BM_DitherPortable, jarvis, imaging::portable::DitherJarvis);
BENCHMARK_CAPTURE(BM_DitherPortable, stucki, imaging::portable::DitherStucki);

void BM_RenderPreview(benchmark::State& state) {
  auto plane = std::make_unique<imaging::GreyPlane>();
  imaging::CaptureGrey(Picture(), *plane);
  imaging::QuantiseGrey(*plane);
  imaging::PreviewFields fields;
  for (auto _ : state) {
    imaging::RenderPreview(*plane, fields.even, fields.odd);
    benchmark::DoNotOptimize(fields.even.Pixels().data());
  }
}
BENCHMARK(BM_RenderPreview);

// The true-colour preview in one scheme (greyscale's colours), checked pixel by pixel first.
void BM_RenderColourPreview(benchmark::State& state) {
  auto plane = std::make_unique<imaging::GreyPlane>();
  imaging::CaptureGrey(Picture(), *plane);
  imaging::ApplyDither(imaging::DitherMethod::kFloydSteinberg, *plane);
  const imaging::LevelColours levels = {0, 11, 12, 15};
  const imaging::C64Palette& palette = imaging::PaletteColours(imaging::PaletteId::kColodore);
  bitmap::Bitmap out(imaging::kPictureWidth, imaging::kPictureHeight);
  imaging::RenderColourPreview(*plane, levels, palette, out);
  for (int y = 0; y < imaging::kPictureHeight; ++y)
    for (int x = 0; x < imaging::kPictureWidth; ++x) {
      const std::uint8_t* row = plane->data() + y * imaging::kPictureWidth;
      const int a = row[x & ~1] / 64, b = x == 0 ? 0 : row[(x - 1) | 1] / 64;
      if (out.At(x, y) != imaging::BlendLight(palette[levels[a]], palette[levels[b]])) {
        state.SkipWithError("RenderColourPreview gave a wrong pixel");
        return;
      }
    }
  for (auto _ : state) {
    imaging::RenderColourPreview(*plane, levels, palette, out);
    benchmark::DoNotOptimize(out.Pixels().data());
  }
}
BENCHMARK(BM_RenderColourPreview);

// Capture, dither, quantise and preview: what one radio-button change costs.
void BM_Conversion(benchmark::State& state) {
  const auto& info = imaging::kDitherMethods[state.range(0)];
  state.SetLabel(std::string(info.name));
  auto plane = std::make_unique<imaging::GreyPlane>();
  imaging::PreviewFields fields;
  imaging::Convert(Picture(), info.method, *plane, fields);
  CheckQuantised(*plane, state);
  std::size_t n = 0;
  for (auto _ : state) {
    imaging::Convert(Picture(n++), info.method, *plane, fields);
    benchmark::DoNotOptimize(fields.even.Pixels().data());
  }
}
BENCHMARK(BM_Conversion)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The colour conversion's steps: the tone over each channel, the conversion for each layout (and
// True Paint's with each dither), and drawing the result as the PAL screen shows it. Each
// conversion is checked first: a flat picture of a C64 colour must come out as that colour.
// BM_ConvertColour's CPU time counts both threads of the conversion.
void BM_PrepareColour(benchmark::State& state) {
  imaging::Adjustments tone;
  tone.contrast = 20, tone.gamma = 1.3, tone.autoLevels = true;
  std::size_t n = 0;
  for (auto _ : state) {
    bitmap::Bitmap prepared = imaging::PrepareColour(Picture(n++), tone);
    benchmark::DoNotOptimize(prepared.Pixels().data());
  }
}
BENCHMARK(BM_PrepareColour)->Unit(benchmark::kMicrosecond);

void BM_ConvertColour(benchmark::State& state) {
  imaging::ColourSettings settings;
  settings.layout = static_cast<imaging::ColourLayout>(state.range(0));
  settings.dither = static_cast<imaging::DitherMethod>(state.range(1));
  static constexpr const char* kLayoutNames[] = {"koala", "drazlace", "truepaint"};
  state.SetLabel(std::string(kLayoutNames[state.range(0)]) + " " +
                 std::string(imaging::Describe(settings.dither).name));
  const imaging::C64Palette& palette = imaging::PaletteColours(settings.palette);
  auto out = std::make_unique<imaging::ColourPicture>();
  bitmap::Bitmap flat(imaging::kPictureWidth, imaging::kPictureHeight), shown = flat;
  for (bitmap::Pixel& p : flat.Pixels()) p = bitmap::Rgb(palette[5].r, palette[5].g, palette[5].b);
  imaging::ConvertColour(flat, settings, *out);
  imaging::RenderColourPicture(*out, palette, shown);
  if (shown != flat) state.SkipWithError("a flat C64 colour did not come out as itself");
  std::size_t n = 0;
  for (auto _ : state) {
    imaging::ConvertColour(Picture(n++), settings, *out);
    benchmark::DoNotOptimize(out->a.codes.data());
  }
}
BENCHMARK(BM_ConvertColour)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Args({2, 3})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// FLI and IFLI (at medium): the seen columns of a flat C64 colour come out as that colour
// before the conversion is timed. CPU time counts both threads.
void BM_ConvertFli(benchmark::State& state) {
  imaging::ColourSettings settings;
  settings.layout =
      state.range(0) == 0 ? imaging::ColourLayout::kFli : imaging::ColourLayout::kIfli;
  state.SetLabel(state.range(0) == 0 ? "fli" : "ifli");
  const imaging::C64Palette& palette = imaging::PaletteColours(settings.palette);
  auto out = std::make_unique<imaging::ColourPicture>();
  bitmap::Bitmap flat(imaging::kPictureWidth, imaging::kPictureHeight), shown = flat;
  const bitmap::Pixel colour = bitmap::Rgb(palette[5].r, palette[5].g, palette[5].b);
  for (bitmap::Pixel& p : flat.Pixels()) p = colour;
  imaging::ConvertColour(flat, settings, *out);
  imaging::RenderColourPicture(*out, palette, shown);
  for (int y = 0; y < imaging::kPictureHeight; ++y)
    for (int x = imaging::kFliBugColumns; x < imaging::kPictureWidth; ++x)
      if (shown.At(x, y) != colour) {
        state.SkipWithError("a flat C64 colour did not come out as itself");
        return;
      }
  std::size_t n = 0;
  for (auto _ : state) {
    imaging::ConvertColour(Picture(n++), settings, *out);
    benchmark::DoNotOptimize(out->a.codes.data());
  }
}
BENCHMARK(BM_ConvertFli)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_RenderColourPicture(benchmark::State& state) {
  imaging::ColourSettings settings;
  auto picture = std::make_unique<imaging::ColourPicture>();
  imaging::ConvertColour(Picture(), settings, *picture);
  const imaging::C64Palette& palette = imaging::PaletteColours(settings.palette);
  bitmap::Bitmap out(imaging::kPictureWidth, imaging::kPictureHeight);
  for (auto _ : state) {
    imaging::RenderColourPicture(*picture, palette, out);
    benchmark::DoNotOptimize(out.Pixels().data());
  }
}
BENCHMARK(BM_RenderColourPicture)->Unit(benchmark::kMicrosecond);

// The seen-flicker map of a True Paint conversion's two frames (the window's flicker view draws
// it on every repaint), checked first: frames alike do not flicker.
void BM_SeenFlickerMap(benchmark::State& state) {
  imaging::ColourSettings settings;
  auto picture = std::make_unique<imaging::ColourPicture>();
  imaging::ConvertColour(Picture(), settings, *picture);
  const imaging::C64Palette& palette = imaging::PaletteColours(settings.palette);
  bitmap::Bitmap a(imaging::kPictureWidth, imaging::kPictureHeight), b = a;
  imaging::RenderScreenFrames(*picture, palette, a, b);
  std::vector<float> map(imaging::kPictureBytes);
  if (imaging::SeenFlicker(a, a) != 0) state.SkipWithError("one frame shown twice flickers");
  for (auto _ : state) {
    imaging::SeenFlickerMap(a, b, map);
    benchmark::DoNotOptimize(map.data());
  }
}
BENCHMARK(BM_SeenFlickerMap)->Unit(benchmark::kMicrosecond);

}  // namespace
