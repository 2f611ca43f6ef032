// `make quality`: the measure of bench/Quality.h for every dither, colour scheme and photo, and
// the colour measure of bench/ColourQuality.h for every colour format and dither.
//
//   quality [--png DIR] [--palette colodore|pepto] [PHOTO_FOLDER]
//
// Every PNG, JPEG or BMP in PHOTO_FOLDER (default: the shared test data's photos) is framed to
// 320 x 200 (scaled in linear light to cover the screen, its shape kept on square pixels, the
// overhang cropped evenly on both sides),
// converted with each dither for each scheme, and measured. The figures go to standard output as
// Markdown tables. With --png, DIR receives for each photo and scheme one picture of the seen light
// side by side: the target, Floyd-Steinberg, interlace (each 320 x 200, grey), and the middle of
// the three enlarged.
//
// The colour table measures every colour format (Koala, Drazlace, True Paint) with each dither
// against the framed photo in the --palette chosen (default colodore), which the conversion
// aims at too; beside them, as reference, today's grey conversions measured the same way (their
// plane levels shown in their scheme's colours). With --png, DIR also receives for each photo
// the framed photo and the display of Koala, Drazlace and True Paint (Floyd-Steinberg) side by
// side, in colour.

#include "Quality.h"

#include "ColourQuality.h"

#include "bitmap/Bitmap.h"
#include "c64/Viewer.h"
#include "cli/PngWriter.h"
#include "imaging/ColourConversion.h"
#include "imaging/ColourPicture.h"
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

void WritePng(const fs::path& path, const bitmap::Bitmap& picture, bool colour = false) {
  const std::vector<std::uint8_t> png =
      colour ? cli::EncodeRgbPng(picture) : cli::EncodeGreyPng(picture);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

struct ColourFormat {
  const char* name;
  imaging::ColourLayout layout;
};
constexpr ColourFormat kColourFormats[] = {
    {"koala", imaging::ColourLayout::kSingleFrame},
    {"drazlace", imaging::ColourLayout::kSharedScreen},
    {"truepaint", imaging::ColourLayout::kScreenPerFrame},
};
// The diffusion kernels of the colour conversion (interlace is taken as Floyd-Steinberg there).
constexpr imaging::DitherMethod kColourDithers[] = {
    imaging::DitherMethod::kNone, imaging::DitherMethod::kFloydSteinberg,
    imaging::DitherMethod::kJarvis, imaging::DitherMethod::kStucki};
// Today's grey conversions measured as colour pictures: each scheme with these dithers.
constexpr imaging::DitherMethod kGreyReferenceDithers[] = {imaging::DitherMethod::kFloydSteinberg,
                                                           imaging::DitherMethod::kInterlace};

// A quantised plane as the C64 shows it: frame A the even columns, frame B the odd ones, every
// cell with the scheme's colours.
imaging::ColourPicture GreyAsColour(const imaging::GreyPlane& plane,
                                    const imaging::LevelColours& levels) {
  imaging::ColourPicture picture;
  picture.layout = imaging::ColourLayout::kScreenPerFrame;
  picture.background = levels[0];
  picture.colourRam.fill(levels[3]);
  picture.a.screen.fill(static_cast<std::uint8_t>(levels[1] << 4 | levels[2]));
  picture.b.screen = picture.a.screen;
  for (int y = 0; y < imaging::kFrameHeight; ++y)
    for (int k = 0; k < imaging::kFrameWidth; ++k) {
      const std::size_t i = static_cast<std::size_t>(y) * imaging::kFrameWidth + k;
      picture.a.codes[i] = plane[y * kWidth + 2 * k] >> 6;
      picture.b.codes[i] = plane[y * kWidth + 2 * k + 1] >> 6;
    }
  return picture;
}

// The colour measure of `picture` against `source`; a single-frame picture shows frame A only.
bench::ColourQuality MeasurePicture(const bitmap::Bitmap& source,
                                    const imaging::ColourPicture& picture,
                                    const imaging::C64Palette& palette) {
  bitmap::Bitmap a(kWidth, kHeight), b(kWidth, kHeight);
  imaging::RenderScreenFrames(picture, palette, a, b);
  return picture.layout == imaging::ColourLayout::kSingleFrame ? bench::MeasureColour(source, a, a)
                                                               : bench::MeasureColour(source, a, b);
}

struct ColourRow {
  std::string how;  // "koala", or "grey greyscale" for a reference row
  std::string dither;
  std::vector<bench::ColourQuality> perPhoto;
};

void PrintColourTables(const std::vector<std::string>& photos, const std::vector<ColourRow>& rows,
                       std::string_view palette) {
  std::printf("\nColour: mean CIEDE2000, SSIM of L* and flicker (%.*s palette):\n\n",
              static_cast<int>(palette.size()), palette.data());
  std::printf("| photo | how | dither | dE2000 | SSIM L* | flicker |\n");
  std::printf("|---|---|---|---:|---:|---:|\n");
  for (std::size_t p = 0; p < photos.size(); ++p)
    for (const ColourRow& r : rows)
      std::printf("| %s | %s | %s | %.2f | %.3f | %.4f |\n", photos[p].c_str(), r.how.c_str(),
                  r.dither.c_str(), r.perPhoto[p].deltaE, r.perPhoto[p].ssimL,
                  r.perPhoto[p].flicker);

  std::printf("\nColour, mean over the photos (dE2000 of each photo in the order:");
  for (const std::string& name : photos) std::printf(" %s", name.c_str());
  std::printf("):\n\n| how | dither | dE2000 | per photo | SSIM L* | flicker |\n");
  std::printf("|---|---|---:|---|---:|---:|\n");
  for (const ColourRow& r : rows) {
    bench::ColourQuality sum;
    std::string each;
    for (const bench::ColourQuality& q : r.perPhoto) {
      sum.deltaE += q.deltaE;
      sum.ssimL += q.ssimL;
      sum.flicker += q.flicker;
      char figure[32];
      std::snprintf(figure, sizeof figure, "%s%.2f", each.empty() ? "" : " / ", q.deltaE);
      each += figure;
    }
    const double n = static_cast<double>(r.perPhoto.size());
    std::printf("| %s | %s | %.2f | %s | %.3f | %.4f |\n", r.how.c_str(), r.dither.c_str(),
                sum.deltaE / n, each.c_str(), sum.ssimL / n, sum.flicker / n);
  }
}

struct Row {
  std::string photo;
  std::size_t scheme;
  std::size_t dither;
  bench::Quality quality;
};

int Run(const fs::path& folder, const fs::path& pngFolder, imaging::PaletteId paletteId) {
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
  const imaging::C64Palette& palette = imaging::PaletteColours(paletteId);
  std::vector<std::string> photoNames;
  std::vector<ColourRow> colourRows;
  for (const ColourFormat& format : kColourFormats)
    for (imaging::DitherMethod dither : kColourDithers)
      colourRows.push_back({format.name, std::string(imaging::Describe(dither).name), {}});
  for (const auto& scheme : c64::kColourSchemes)
    for (imaging::DitherMethod dither : kGreyReferenceDithers)
      colourRows.push_back(
          {"grey " + std::string(scheme.name), std::string(imaging::Describe(dither).name), {}});
  auto colourPicture = std::make_unique<imaging::ColourPicture>();
  auto captured = std::make_unique<imaging::GreyPlane>();
  auto plane = std::make_unique<imaging::GreyPlane>();
  for (const fs::path& path : photos) {
    picture::ReadOptions whole;
    whole.corner = false;
    whole.whole = true;
    const bitmap::Bitmap read = picture::ReadPicture(path.string(), whole).whole;
    const bitmap::Bitmap picture = FrameToScreen(read);
    imaging::CaptureGrey(picture, *captured);
    photoNames.push_back(path.stem().string());

    // Colour: every format and dither, then the grey references, in colourRows' order.
    imaging::Adjustments fill;
    fill.framing = imaging::Framing::kFill;
    fill.aspect = imaging::PixelAspect::kSquare;
    const bitmap::Bitmap framed = imaging::PrepareColour(read, fill);
    std::size_t next = 0;
    std::vector<bitmap::Bitmap> shown = {framed};
    for (const ColourFormat& format : kColourFormats)
      for (imaging::DitherMethod dither : kColourDithers) {
        imaging::ColourSettings settings;
        settings.layout = format.layout;
        settings.dither = dither;
        settings.palette = paletteId;
        imaging::ConvertColour(framed, settings, *colourPicture);
        colourRows[next++].perPhoto.push_back(MeasurePicture(framed, *colourPicture, palette));
        if (dither == imaging::DitherMethod::kFloydSteinberg && !pngFolder.empty()) {
          bitmap::Bitmap display(kWidth, kHeight);
          imaging::RenderColourPicture(*colourPicture, palette, display);
          shown.push_back(display);
        }
      }
    for (const auto& scheme : c64::kColourSchemes) {
      const imaging::LevelColours colours = c64::SchemeLevelColours(scheme);
      for (imaging::DitherMethod dither : kGreyReferenceDithers) {
        // As the converter does it: the interlace dither weighs the levels in pepto's light.
        *plane = *captured;
        imaging::ApplyDither(
            dither, *plane,
            imaging::LightOfLevels(colours, imaging::PaletteColours(imaging::PaletteId::kPepto)));
        imaging::QuantiseGrey(*plane);
        colourRows[next++].perPhoto.push_back(
            MeasurePicture(framed, GreyAsColour(*plane, colours), palette));
      }
    }
    if (!pngFolder.empty())
      WritePng(pngFolder / (path.stem().string() + "-colour.png"), SideBySide(shown), true);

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

  PrintColourTables(
      photoNames, colourRows,
      std::find_if(imaging::kPalettes.begin(), imaging::kPalettes.end(), [&](const auto& p) {
        return p.id == paletteId;
      })->name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = fs::path(QUELLMOOR_TESTDATA_DIR) / "photos";
  fs::path pngFolder;
  imaging::PaletteId palette = imaging::PaletteId::kColodore;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--png" && i + 1 < argc) {
      pngFolder = argv[++i];
    } else if (arg == "--palette" && i + 1 < argc && imaging::PaletteByName(argv[i + 1])) {
      palette = *imaging::PaletteByName(argv[++i]);
    } else if (!arg.empty() && arg[0] != '-') {
      folder = arg;
    } else {
      std::fprintf(stderr,
                   "usage: quality [--png DIR] [--palette colodore|pepto] [PHOTO_FOLDER]\n");
      return 2;
    }
  }
  try {
    if (!pngFolder.empty()) fs::create_directories(pngFolder);
    return Run(folder, pngFolder, palette);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quality: %s\n", e.what());
    return 1;
  }
}
