// `make quality`: the measure of bench/Quality.h for every dither, colour scheme and photo.
//
//   quality [--png DIR] [PHOTO_FOLDER]
//
// Every PNG, JPEG or BMP in PHOTO_FOLDER (default: the shared test data's photos) is framed to
// 320 x 200 (scaled in linear light to cover the screen, its shape kept on square pixels, the
// overhang cropped evenly on both sides),
// converted with each dither for each scheme, and measured. The figures go to standard output as
// Markdown tables. With --png, DIR receives for each photo and scheme one picture of the seen light
// side by side: the target, Floyd-Steinberg, interlace (each 320 x 200, grey), and the middle of
// the three enlarged.

#include "Quality.h"

#include "bitmap/Bitmap.h"
#include "c64/Viewer.h"
#include "cli/PngWriter.h"
#include "imaging/Dither.h"
#include "imaging/Framing.h"
#include "imaging/InterlaceDither.h"
#include "imaging/Palette.h"
#include "picture/PictureReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quellmoor;
namespace fs = std::filesystem;

constexpr int kWidth = imaging::kPictureWidth;
constexpr int kHeight = imaging::kPictureHeight;

// Covers the screen with `picture`, its shape kept on square pixels, the overhang cropped evenly
// (imaging::Frame, kFill).
bitmap::Bitmap FrameToScreen(const bitmap::Bitmap& picture) {
  imaging::Adjustments fill;
  fill.framing = imaging::Framing::kFill;
  fill.aspect = imaging::PixelAspect::kSquare;
  return imaging::Frame(picture, fill);
}

bitmap::Bitmap GreyPicture(const bench::Field& light) {
  bitmap::Bitmap picture(kWidth, kHeight);
  for (std::size_t i = 0; i < light.size(); ++i)
    picture.Pixels()[i] =
        bitmap::Grey(static_cast<std::uint8_t>(std::lround(255 * imaging::LinearToSrgb(light[i]))));
  return picture;
}

bitmap::Bitmap SideBySide(const std::vector<bitmap::Bitmap>& pictures) {
  constexpr int kGap = 4;
  const int count = static_cast<int>(pictures.size());
  bitmap::Bitmap sheet(count * kWidth + (count - 1) * kGap, kHeight);
  for (auto& p : sheet.Pixels()) p = bitmap::Grey(255);
  for (int n = 0; n < count; ++n)
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) sheet.Set(n * (kWidth + kGap) + x, y, pictures[n].At(x, y));
  return sheet;
}

// The middle 160 x 100 of each picture, three times as large, side by side: the grain shows.
bitmap::Bitmap ZoomedMiddle(const std::vector<bitmap::Bitmap>& pictures) {
  constexpr int kZoom = 3, kGap = 4, kCropWidth = kWidth / 2, kCropHeight = kHeight / 2;
  constexpr int kLeft = (kWidth - kCropWidth) / 2, kTop = (kHeight - kCropHeight) / 2;
  const int count = static_cast<int>(pictures.size());
  bitmap::Bitmap sheet(count * kCropWidth * kZoom + (count - 1) * kGap, kCropHeight * kZoom);
  for (auto& p : sheet.Pixels()) p = bitmap::Grey(255);
  for (int n = 0; n < count; ++n)
    for (int y = 0; y < kCropHeight * kZoom; ++y)
      for (int x = 0; x < kCropWidth * kZoom; ++x)
        sheet.Set(n * (kCropWidth * kZoom + kGap) + x, y,
                  pictures[n].At(kLeft + x / kZoom, kTop + y / kZoom));
  return sheet;
}

void WritePng(const fs::path& path, const bitmap::Bitmap& picture) {
  const std::vector<std::uint8_t> png = cli::EncodeGreyPng(picture);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

struct Row {
  std::string photo;
  std::size_t scheme;
  std::size_t dither;
  bench::Quality quality;
};

int Run(const fs::path& folder, const fs::path& pngFolder) {
  std::vector<fs::path> photos;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp")
      photos.push_back(entry.path());
  }
  std::sort(photos.begin(), photos.end());
  if (photos.empty()) {
    std::fprintf(stderr, "quality: no pictures in %s\n", folder.c_str());
    return 1;
  }

  std::vector<Row> rows;
  auto captured = std::make_unique<imaging::GreyPlane>();
  auto plane = std::make_unique<imaging::GreyPlane>();
  for (const fs::path& path : photos) {
    picture::ReadOptions whole;
    whole.corner = false;
    whole.whole = true;
    const bitmap::Bitmap picture = FrameToScreen(picture::ReadPicture(path.string(), whole).whole);
    imaging::CaptureGrey(picture, *captured);
    for (std::size_t s = 0; s < c64::kColourSchemes.size(); ++s) {
      const imaging::LevelColours colours = c64::SchemeLevelColours(c64::kColourSchemes[s]);
      const imaging::C64Palette& pepto = imaging::PaletteColours(imaging::PaletteId::kPepto);
      const imaging::LevelLight light = imaging::LightOfLevels(colours, pepto);
      bench::LevelLight measureLight{};
      for (int level = 0; level < 4; ++level)
        measureLight[level] = imaging::Luminance(pepto[colours[level]]);
      std::map<imaging::DitherMethod, bitmap::Bitmap> seen;
      for (std::size_t d = 0; d < imaging::kDitherMethods.size(); ++d) {
        *plane = *captured;
        imaging::ApplyDither(imaging::kDitherMethods[d].method, *plane, light);
        imaging::QuantiseGrey(*plane);
        rows.push_back(
            {path.stem().string(), s, d, bench::Measure(*captured, *plane, measureLight)});
        seen[imaging::kDitherMethods[d].method] =
            GreyPicture(bench::SeenLight(*plane, measureLight));
      }
      if (!pngFolder.empty()) {
        const bitmap::Bitmap source = GreyPicture(bench::TargetLight(*captured, measureLight));
        const std::vector<bitmap::Bitmap> shown = {source,
                                                   seen[imaging::DitherMethod::kFloydSteinberg],
                                                   seen[imaging::DitherMethod::kInterlace]};
        const std::string name =
            path.stem().string() + "-" + std::string(c64::kColourSchemes[s].name);
        WritePng(pngFolder / (name + ".png"), SideBySide(shown));
        WritePng(pngFolder / (name + "-zoom.png"), ZoomedMiddle(shown));
      }
    }
  }

  std::printf("| photo | scheme | dither | SSIM | RMSE | flicker | 2-level |\n");
  std::printf("|---|---|---|---:|---:|---:|---:|\n");
  for (const Row& r : rows)
    std::printf("| %s | %s | %s | %.4f | %.1f | %.4f | %.2f %% |\n", r.photo.c_str(),
                std::string(c64::kColourSchemes[r.scheme].name).c_str(),
                std::string(imaging::kDitherMethods[r.dither].name).c_str(), r.quality.ssim,
                r.quality.rmse, r.quality.flicker, 100 * r.quality.twoLevelShare);

  // The means the aims are stated in: over the photos, greyscale and skin tone.
  std::printf("\nMean over the photos, greyscale and skin tone:\n\n");
  std::printf("| dither | SSIM | RMSE | flicker | 2-level |\n|---|---:|---:|---:|---:|\n");
  for (std::size_t d = 0; d < imaging::kDitherMethods.size(); ++d) {
    bench::Quality sum;
    int n = 0;
    for (const Row& r : rows) {
      if (r.dither != d || r.scheme == c64::kColdBlue) continue;
      sum.ssim += r.quality.ssim;
      sum.rmse += r.quality.rmse;
      sum.flicker += r.quality.flicker;
      sum.twoLevelShare += r.quality.twoLevelShare;
      ++n;
    }
    std::printf("| %s | %.4f | %.1f | %.4f | %.2f %% |\n",
                std::string(imaging::kDitherMethods[d].name).c_str(), sum.ssim / n, sum.rmse / n,
                sum.flicker / n, 100 * sum.twoLevelShare / n);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = fs::path(QUELLMOOR_TESTDATA_DIR) / "photos";
  fs::path pngFolder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--png" && i + 1 < argc) {
      pngFolder = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      folder = arg;
    } else {
      std::fprintf(stderr, "usage: quality [--png DIR] [PHOTO_FOLDER]\n");
      return 2;
    }
  }
  try {
    if (!pngFolder.empty()) fs::create_directories(pngFolder);
    return Run(folder, pngFolder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quality: %s\n", e.what());
    return 1;
  }
}
