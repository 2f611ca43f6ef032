// EncodeMci, assembling the program file, packing a Drazlace file, building a disk, and the
// colour writers' frame encoder and program file, each checked against a known result before it
// is timed.

#include "c64/ColourBitmap.h"
#include "c64/ColourProgram.h"
#include "c64/DiskImage.h"
#include "c64/Drazlace.h"
#include "c64/Mci.h"
#include "c64/ProgramFile.h"
#include "c64/Viewer.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quellmoor;

// A quantised picture with all four levels in every run of eight pixels.
std::unique_ptr<imaging::GreyPlane> Picture() {
  // 320 is a multiple of 4, so pixel (x, y) gets level (x + y) % 4: row 0 runs 0, 64, 128, 192 and
  // each row below starts one level further.
  auto plane = std::make_unique<imaging::GreyPlane>();
  for (std::size_t i = 0; i < imaging::kPictureBytes; ++i)
    (*plane)[i] = static_cast<std::uint8_t>(64 * ((i + i / 320) % 4));
  return plane;
}

// The byte the encoder must produce at frame offset t of frame A (even columns) or B.
std::uint8_t Expected(const imaging::GreyPlane& plane, std::size_t t, bool frameB) {
  const std::size_t row = t / 320, cell = (t % 320) / 8, line = t % 8;
  const std::size_t s = (row * 8 + line) * 320 + cell * 8 + (frameB ? 1 : 0);
  // Four levels go in from the top bits down. For the first byte of Picture, frame A reads levels
  // 0, 2, 0, 2 and gives 0x22, frame B reads 1, 3, 1, 3 and gives 0x77.
  std::uint8_t byte = 0;
  for (std::size_t p = 0; p < 4; ++p)
    byte = static_cast<std::uint8_t>(byte << 2 | plane[s + 2 * p] / 64);
  return byte;
}

bool EncodedRight(const imaging::GreyPlane& plane, const c64::MciImage& mci) {
  for (std::size_t t = 0; t < c64::kFrameBytes; ++t)
    if (mci[t] != Expected(plane, t, false) || mci[8192 + t] != Expected(plane, t, true))
      return false;
  // Frame B starts at 8192, so the 192 bytes from offset 8000 of each half hold no pixels and must
  // be zero.
  for (std::size_t i = 8000; i < 8192; ++i)
    if (mci[i] != 0 || mci[8192 + i] != 0) return false;
  return true;
}

// The encoder the program uses (SSE2 on x86-64) and the portable one.
void BM_EncodeMci(benchmark::State& state,
                  void (*encode)(const imaging::GreyPlane&, c64::MciImage&)) {
  const auto plane = Picture();
  auto mci = std::make_unique<c64::MciImage>();
  encode(*plane, *mci);
  if (!EncodedRight(*plane, *mci)) {
    state.SkipWithError("EncodeMci gave a wrong image");
    return;
  }
  for (auto _ : state) {
    encode(*plane, *mci);
    // Without these two calls the optimiser could drop stores that nothing reads.
    benchmark::DoNotOptimize(mci->data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(imaging::kPictureBytes));
}
// The two registrations time one body with different encoders, listed as BM_EncodeMci/simd and
// BM_EncodeMci/portable.
BENCHMARK_CAPTURE(BM_EncodeMci, simd, c64::EncodeMci);
BENCHMARK_CAPTURE(BM_EncodeMci, portable, c64::portable::EncodeMci);

void BM_BuildExecutable(benchmark::State& state) {
  const auto plane = Picture();
  auto mci = std::make_unique<c64::MciImage>();
  c64::EncodeMci(*plane, *mci);
  c64::ViewerBlock block = c64::kInitialViewerBlock;
  c64::ApplyColourScheme(block, c64::kColourSchemes[c64::kSkinTone]);
  auto image = std::make_unique<c64::ExecutableImage>();
  c64::BuildExecutable(block, *mci, *image);
  const auto file = c64::ProgramFileBytes(*image);
  // The loop below compares the image with this same block, so it would miss a wrong block; the
  // two fixed bytes are checked apart from it.
  bool right =
      file.size() == c64::kProgramFileBytes && (*image)[69] == 0x98 && (*image)[95] == 0x0A;
  for (std::size_t i = 0; right && i < c64::kExecutableImageBytes; ++i) {
    // Expected layout: the viewer block, zeros up to offset 257, the MCI image from there, zeros
    // to the end.
    const std::uint8_t want = i < c64::kViewerBytes                  ? block[i]
                              : i >= 257 && i < 257 + c64::kMciBytes ? (*mci)[i - 257]
                                                                     : 0;
    right = (*image)[i] == want;
  }
  if (!right) {
    state.SkipWithError("BuildExecutable gave a wrong program file");
    return;
  }
  for (auto _ : state) {
    c64::BuildExecutable(block, *mci, *image);
    benchmark::DoNotOptimize(image->data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) *
                          std::int64_t(c64::kExecutableImageBytes));
}
BENCHMARK(BM_BuildExecutable);

// Packing a whole Drazlace file; the packed stream must expand back to it.
void BM_PackDrazlace(benchmark::State& state) {
  const auto plane = Picture();
  auto mci = std::make_unique<c64::MciImage>();
  c64::EncodeMci(*plane, *mci);
  auto file = std::make_unique<c64::DrazlaceFile>();
  c64::BuildDrazlace(*mci, {0, 9, 8, 10}, *file);
  const std::vector<std::uint8_t> packed = c64::PackDrazlace(*file);
  // A small unpacker: the first two bytes are taken as they are, byte 15 is the value that marks a
  // run, and the packed data starts at 16.
  std::vector<std::uint8_t> unpacked(packed.begin(), packed.begin() + 2);
  for (std::size_t i = 16; i < packed.size(); ++i) {
    if (packed[i] == packed[15]) {
      // A run is marker, count, value: with marker E, the bytes E 5 0 give five zeros. The extra 2
      // here and the loop's own step together pass all three bytes.
      unpacked.insert(unpacked.end(), packed[i + 1], packed[i + 2]);
      i += 2;
    } else {
      unpacked.push_back(packed[i]);
    }
  }
  // The form with four iterators also fails on unequal lengths.
  if (!std::equal(unpacked.begin(), unpacked.end(), file->begin(), file->end())) {
    state.SkipWithError("PackDrazlace gave a stream that does not unpack to the file");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(c64::PackDrazlace(*file).data());
  // Counts the unpacked size, so the rate is input bytes per second.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(c64::kDrazlaceBytes));
}
BENCHMARK(BM_PackDrazlace);

// A full disk: ten program files; the block map must show the 4 blocks left.
void BM_BuildDiskImage(benchmark::State& state) {
  const std::vector<std::uint8_t> program(c64::kProgramFileBytes, 0x5A);
  std::vector<c64::DiskFile> files;
  for (int i = 0; i < 10; ++i) files.push_back({"PICTURE " + std::to_string(i), program});
  const std::vector<std::uint8_t> image = c64::BuildDiskImage(files, "BENCH", "BE");
  // Each track has four bytes in the map at track 18, sector 0, the first being its count of free
  // sectors. Tracks count from 1, so 4 * track skips the four bytes before the map; the directory
  // track is left out, as its sectors do not count as free for files.
  int free = 0;
  for (int track = 1; track <= c64::kDiskTracks; ++track)
    if (track != c64::kDirectoryTrack) free += image[c64::SectorOffset(18, 0) + 4 * track];
  if (image.size() != c64::kDiskImageBytes || free != 4) {
    state.SkipWithError("BuildDiskImage gave a wrong disk");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(c64::BuildDiskImage(files, "BENCH", "BE").data());
}
BENCHMARK(BM_BuildDiskImage);

// A colour picture whose frame A pixel (k, y) has code (k + y) % 4 and frame B the reverse.
std::unique_ptr<imaging::ColourPicture> ColourPicture() {
  auto picture = std::make_unique<imaging::ColourPicture>();
  for (std::size_t i = 0; i < imaging::kFramePixels; ++i) {
    const std::size_t k = i % imaging::kFrameWidth, y = i / imaging::kFrameWidth;
    picture->a.codes[i] = static_cast<std::uint8_t>((k + y) % 4);
    // Opposite codes and different screen bytes in the two frames make a swap of A and B show up.
    picture->b.codes[i] = static_cast<std::uint8_t>(3 - (k + y) % 4);
  }
  picture->a.screen.fill(0x25);
  picture->b.screen.fill(0x7E);
  picture->colourRam.fill(0x0D);
  picture->background = 6;
  return picture;
}

// Frame A's codes as bit pairs: on line y every byte is the four codes y, y+1, y+2, y+3 (mod 4).
bool ColourFrameRight(const std::uint8_t* bitmap) {
  for (std::size_t t = 0; t < c64::kFrameBytes; ++t) {
    const std::size_t y = (t / 320) * 8 + t % 8;
    std::uint8_t want = 0;
    for (std::size_t p = 0; p < 4; ++p) want = static_cast<std::uint8_t>(want << 2 | (y + p) % 4);
    if (bitmap[t] != want) return false;
  }
  return true;
}

void BM_EncodeColourFrame(benchmark::State& state) {
  const auto picture = ColourPicture();
  std::array<std::uint8_t, c64::kFrameBytes> bitmap{};
  c64::EncodeColourFrame(picture->a, bitmap);
  if (!ColourFrameRight(bitmap.data())) {
    state.SkipWithError("EncodeColourFrame gave a wrong bitmap");
    return;
  }
  for (auto _ : state) {
    c64::EncodeColourFrame(picture->a, bitmap);
    benchmark::DoNotOptimize(bitmap.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(imaging::kFramePixels));
}
BENCHMARK(BM_EncodeColourFrame);

void BM_BuildColourProgram(benchmark::State& state) {
  const auto picture = ColourPicture();
  const std::vector<std::uint8_t> file = c64::BuildColourProgram(*picture);
  // The size is tested first, since || stops there and the reads at fixed offsets after it need
  // the full length.
  if (file.size() != c64::kColourProgramBytes ||
      !ColourFrameRight(file.data() + c64::kColourProgramBitmapAOffset) ||
      file[c64::kColourProgramBackgroundOffset] != 6 ||
      file[c64::kColourProgramScreenBOffset] != 0x7E) {
    state.SkipWithError("BuildColourProgram gave a wrong program file");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(c64::BuildColourProgram(*picture).data());
  state.SetBytesProcessed(std::int64_t(state.iterations()) *
                          std::int64_t(c64::kColourProgramBytes));
}
BENCHMARK(BM_BuildColourProgram);

}  // namespace
