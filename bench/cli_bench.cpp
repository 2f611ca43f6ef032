// quellmoor-convert on a batch: 1,000 different 320 x 200 24-bit BMP files converted to .prg
// files in one process, the way `quellmoor-convert -q -O DIR *.bmp` does it. The figure that
// matters is items_per_second: pictures a second, on one core.

#include "bitmap/Bitmap.h"
#include "bitmap/BmpReader.h"
#include "cli/Cli.h"
#include "conversion/Conversion.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quellmoor;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kBatch = 1000;

// Picture n of the batch: shading whose phase and slope depend on n, hard edges and grain, so
// that no two pictures are alike and every dither has error to spread.
bitmap::Bitmap BatchPicture(unsigned n) {
  bitmap::Bitmap picture(320, 200);
  std::uint32_t state = 0x9E3779B9u * (n + 1);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int grain = static_cast<int>(state & 15) - 8;
      const int shade = (x * (2 + n % 5) + y * (1 + n % 3) + static_cast<int>(n) * 7) % 256;
      const int edge = ((x / (16 + n % 32)) + (y / 20)) % 2 ? 40 : 0;
      auto channel = [&](int bias) {
        return static_cast<std::uint8_t>(std::clamp(shade + edge + bias + grain, 0, 255));
      };
      picture.Set(x, y, bitmap::Rgb(channel(25), channel(0), channel(-30)));
    }
  return picture;
}

Bytes EncodeBmp24(const bitmap::Bitmap& picture) {
  const std::uint32_t stride = 320 * 3, imageBytes = stride * 200;
  const std::uint32_t header[] = {54 + imageBytes, 0, 54, 40, 320, 200};
  Bytes file = {'B', 'M'};
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (std::uint32_t v : header) put(v, 4);
  put(1, 2);   // planes
  put(24, 2);  // bits per pixel
  for (int i = 0; i < 6; ++i) put(i == 1 ? imageBytes : 0, 4);
  for (int y = 199; y >= 0; --y)
    for (int x = 0; x < 320; ++x) {
      const bitmap::Pixel p = picture.At(x, y);
      file.insert(file.end(), {bitmap::Blue(p), bitmap::Green(p), bitmap::Red(p)});
    }
  return file;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new folder under `base`, removed with everything in it.
struct Folder {
  fs::path path;
  explicit Folder(const fs::path& base) {
    std::string pattern = (base / "quellmoor-cli-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

// The batch as files in the system's temporary folder and as bytes in memory, made once.
struct Batch {
  Folder folder{fs::temp_directory_path()};
  std::vector<std::string> inputs;
  std::vector<Bytes> files;

  Batch() {
    for (unsigned n = 0; n < kBatch; ++n) {
      files.push_back(EncodeBmp24(BatchPicture(n)));
      inputs.push_back((folder.path / ("picture" + std::to_string(n) + ".bmp")).string());
      std::ofstream(inputs.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(files.back().data()),
                 static_cast<std::streamsize>(files.back().size()));
    }
  }
};

const Batch& TheBatch() {
  static const Batch batch;
  return batch;
}

int RunConverter(const std::vector<std::string_view>& args) {
  cli::Console console;
  console.errIsTerminal = false;
  return cli::Run(args, console);
}

// Before timing: the program's files for the first pictures must equal the core's bytes.
bool OutputsAreRight(const fs::path& outDir) {
  for (unsigned n = 0; n < 3; ++n) {
    conversion::Conversion conversion;
    conversion.SetPicture(BatchPicture(n), {});
    const auto expected = conversion.Bytes(conversion::Format::kPrg);
    const Bytes written = ReadAll((outDir / ("picture" + std::to_string(n) + ".prg")).string());
    if (!std::equal(expected.begin(), expected.end(), written.begin(), written.end())) return false;
  }
  return true;
}

// The whole program path: read each BMP file, convert, write each .prg through the safe writer,
// which flushes every file and its folder to the device before it reports the file written. The
// outputs go to a folder under `base`: the system's temporary folder (a disk, where the flushes
// wait for the device) or /dev/shm (memory, where they cost nothing), to show both shares.
void BM_BatchToPrgFiles(benchmark::State& state, const fs::path& base) {
  const std::string jobs = std::to_string(state.range(0));
  const Batch& batch = TheBatch();
  std::error_code error;
  if (!fs::is_directory(base, error)) {
    state.SkipWithError("no such folder");
    return;
  }
  const Folder out(base);
  const std::string outDir = out.path.string();
  std::vector<std::string_view> args = {"-q", "-j", jobs, "-O", outDir};
  args.insert(args.end(), batch.inputs.begin(), batch.inputs.end());
  if (RunConverter(args) != 0 || !OutputsAreRight(outDir)) {
    state.SkipWithError("the batch did not convert correctly");
    return;
  }
  for (auto _ : state) {
    if (RunConverter(args) != 0) state.SkipWithError("a conversion failed");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetLabel(base.string() + ", -j " + jobs);
}
// With one thread and with one per processor (-j 1 and -j N).
void Threads(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(1);
  if (const unsigned n = std::thread::hardware_concurrency(); n > 1) benchmark->Arg(n);
}
BENCHMARK_CAPTURE(BM_BatchToPrgFiles, temp_folder, fs::temp_directory_path())
    ->Apply(Threads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_BatchToPrgFiles, dev_shm, fs::path("/dev/shm"))
    ->Apply(Threads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same batch from BMP bytes already in memory to .prg bytes, no file system: what the
// conversion itself costs, and so how much of the figure above is reading and writing files.
void BM_BatchInMemory(benchmark::State& state) {
  const Batch& batch = TheBatch();
  conversion::Conversion conversion;
  std::uint64_t checksum = 0;
  for (auto _ : state) {
    for (const Bytes& file : batch.files) {
      conversion.SetPicture(bitmap::DecodeBmp(file), {});
      const auto prg = conversion.Bytes(conversion::Format::kPrg);
      checksum += prg[257 + 4000];
      benchmark::DoNotOptimize(prg.data());
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BatchInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
