// Decoding BMP files: a 320 x 200 24-bit picture, a 320 x 200 RLE8 picture, and a 6000 x 4000
// 24-bit picture of which only the top-left 320 x 200 is kept, from memory and from a file.
// Each decode is checked against the picture it was made from before it is timed. The large
// picture should cost about what the small one does: only its kept rows are read.

#include "bitmap/BmpReader.h"
#include "bitmap/tests/BmpBuilder.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace quellmoor::bitmap;

Pixel Colour(int x, int y) {
  return Rgb(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
             static_cast<std::uint8_t>(x * 3 + y * 5));
}

std::vector<std::uint8_t> Rgb24File(int width, int height) {
  test::BmpSpec s;
  s.width = width;
  s.height = height;
  s.pixels = test::PackRows(width, height, 24, false, Colour);
  return test::BuildBmp(s);
}

// A 256-colour picture of horizontal bands with a noisy stretch in each row, so that the
// stream holds both encoded and absolute runs.
std::uint8_t Index(int x, int y) {
  return static_cast<std::uint8_t>(x % 64 < 40 ? (x / 16 + y / 4) : (x * 7 + y * 13));
}
std::vector<Pixel> Palette() {
  std::vector<Pixel> p;
  for (int i = 0; i < 256; ++i)
    p.push_back(Rgb(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(i * 3)));
  return p;
}
std::vector<std::uint8_t> Rle8File(int width, int height) {
  std::vector<std::vector<std::uint8_t>> rows(height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) rows[y].push_back(Index(x, y));
  test::BmpSpec s;
  s.width = width;
  s.height = height;
  s.bitCount = 8;
  s.compression = test::kBiRle8;
  s.palette = Palette();
  s.pixels = test::EncodeRle(rows, false);
  s.imageSize = static_cast<std::uint32_t>(s.pixels.size());
  return test::BuildBmp(s);
}

template <typename Expected>
bool Matches(const Bitmap& b, Expected expected) {
  if (b.Width() != 320 || b.Height() != 200) return false;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (b.At(x, y) != expected(x, y)) return false;
  return true;
}

void DecodeFromMemory(benchmark::State& state, const std::vector<std::uint8_t>& file, bool rle) {
  const std::vector<Pixel> palette = Palette();
  const bool right =
      rle ? Matches(DecodeBmp(file), [&](int x, int y) { return palette[Index(x, y)]; })
          : Matches(DecodeBmp(file), Colour);
  if (!right) {
    state.SkipWithError("DecodeBmp gave a wrong picture");
    return;
  }
  for (auto _ : state) {
    Bitmap b = DecodeBmp(file);
    benchmark::DoNotOptimize(b.Pixels().data());
  }
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

void BM_Decode24Bit320x200(benchmark::State& state) {
  DecodeFromMemory(state, Rgb24File(320, 200), false);
}
BENCHMARK(BM_Decode24Bit320x200);

void BM_DecodeRle8_320x200(benchmark::State& state) {
  DecodeFromMemory(state, Rle8File(320, 200), true);
}
BENCHMARK(BM_DecodeRle8_320x200);

const std::vector<std::uint8_t>& LargeFile() {
  static const std::vector<std::uint8_t> file = Rgb24File(6000, 4000);
  return file;
}

void BM_Decode24Bit6000x4000(benchmark::State& state) {
  DecodeFromMemory(state, LargeFile(), false);
}
BENCHMARK(BM_Decode24Bit6000x4000);

// The path the window and the converter take: headers and kept rows read from the file.
void BM_Load24Bit6000x4000File(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("bmp_bench_" + std::to_string(::getpid()) + ".bmp"))
                               .string();
  {
    const auto& file = LargeFile();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  }
  Bitmap b;
  LoadFromFile(b, path);
  if (!Matches(b, Colour)) {
    state.SkipWithError("LoadFromFile gave a wrong picture");
  } else {
    for (auto _ : state) {
      LoadFromFile(b, path);
      benchmark::DoNotOptimize(b.Pixels().data());
    }
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_Load24Bit6000x4000File);

}  // namespace
