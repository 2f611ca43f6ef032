// `make quality`: what the eye sees of every colour format (Koala, Drazlace, True Paint, FLI, IFLI)
// on every picture of the corpus, picture by picture, with the colour measure of
// bench/ColourQuality.h, beside the peer and the free-colour references; with --grey also the grey
// measure of bench/Quality.h for every dither and colour scheme.
//
//   quality [OPTIONS] [FOLDER...]
//
// Every PNG, JPEG or BMP in the FOLDERs (default: the shared test data's photos and pictures) is
// read whole and framed to 320 x 200 (scaled in linear light to cover the screen, its shape kept on
// square pixels, the overhang cropped evenly on both sides; the corpus pictures are 320 x 200
// already and pass unchanged), converted and measured, two pictures at a time (--jobs). `quality
// --help` lists the options. The figures go to standard output as Markdown tables, or with --tsv
// as four tab-separated tables parted by empty lines: the figures (a header line, a row per
// picture and how, then the mean rows of each folder and of all), the aims, the interlace aims,
// the FLI aims.
//
// Colour: each format with each chosen dither (the interlaced ones at each --flicker level:
// "truepaint" is medium, "truepaint low" and "truepaint high" the others), against the framed
// picture in the --palette chosen (default colodore), which the conversion aims at too, over the
// --columns chosen (default all). Beside them:
//   koala-seen     our Koala measured on the FLI formats' columns (24..319, as fli and ifli are),
//                  for their aims
//   koala-both     our Koala shown in both frames of an interlace picture (what
//                  `quellmoor-convert pic.kla -f truepaint` makes): frame B one pixel right
//   peer           the peer's Koala of the picture (bench/peer.sh makes and caches them), read
//                  back and shown in the same palette
//   ref-frame,     the free-colour references of bench/References.h: what the C64's colours
//   ref-interlace  could do without the cell rules, one frame and interlaced
//   grey ...       with --grey, today's grey conversions (their plane levels shown in their
//                  scheme's colours)
// Then the aims of the colour conversion as ratios, picture by picture and for each mean: True
// Paint against the peer, the interlace reference and our Koala, Koala against the peer; then the
// aims of the interlace: True Paint at each level against our Koala (de1, de_fine, streak) and its
// seen flicker, with the Koala in both frames for scale. Each missed aim is marked and listed.
//
// With --sheets DIR: for each picture a contact sheet (source, peer, Koala, Drazlace, True Paint,
// FLI, IFLI, each at twice its size and labelled with its dE2000), and <picture>-levels.png:
// source, Koala, Koala in both frames, True Paint at low, medium and high. With --png DIR: for
// each picture the framed picture and the display of each format (its first dither) side by side,
// in colour; with --grey also for each picture and scheme one picture of the seen light side by
// side: the target, Floyd-Steinberg, interlace (each 320 x 200, grey), and the middle of the three
// enlarged.

#include "Quality.h"

#include "ColourQuality.h"
#include "ContactSheet.h"
#include "KoalaDecode.h"
#include "References.h"

#include "bitmap/Bitmap.h"
#include "c64/Viewer.h"
#include "imaging/ColourConversion.h"
#include "imaging/ColourPicture.h"
#include "imaging/ColourPreview.h"
#include "imaging/Dither.h"
#include "imaging/Framing.h"
#include "imaging/InterlaceDither.h"
#include "imaging/Palette.h"
#include "picture/PictureReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "conversion/PngFile.h"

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
      colour ? conversion::EncodeRgbPng(picture) : conversion::EncodeGreyPng(picture);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

struct ColourFormat {
  std::string_view name;
  imaging::ColourLayout layout;
};
constexpr ColourFormat kColourFormats[] = {
    {"koala", imaging::ColourLayout::kSingleFrame},
    {"drazlace", imaging::ColourLayout::kSharedScreen},
    {"truepaint", imaging::ColourLayout::kScreenPerFrame},
    {"fli", imaging::ColourLayout::kFli},
    {"ifli", imaging::ColourLayout::kIfli},
};
// The FLI formats show no picture in screen columns 0..23: they, and our Koala for their aims
// ("koala-seen"), are measured on the columns after those (and within --columns).
imaging::ScreenColumns FliColumns(imaging::ScreenColumns columns) {
  return {std::max(columns.begin, imaging::kFliBugColumns), columns.end};
}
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

struct Options {
  std::vector<fs::path> folders;
  std::vector<std::string> pictures;  // file names without extension; empty: all
  std::vector<ColourFormat> formats;
  std::vector<imaging::DitherMethod> dithers;
  std::vector<imaging::ColourFlicker> flickers;  // of the interlaced formats
  imaging::ScreenColumns columns;                // the screen columns measured
  imaging::PaletteId palette = imaging::PaletteId::kColodore;
  bool colour = true;
  bool grey = false;
  bool references = true;
  bool peer = true;
  bool tsv = false;
  int jobs = 2;
  fs::path peerFolder;  // empty: the default, used only where bench/peer.sh has made it
  fs::path pngFolder;
  fs::path sheetFolder;
};

struct Picture {
  fs::path path;
  std::string name;  // the file name without extension
  std::string set;   // the folder's name: photos, pictures
};

enum class RowKind {
  kFormat,
  kKoalaInBoth,
  kKoalaSeen,
  kPeer,
  kOneFrameReference,
  kInterlaceReference,
  kGrey
};

// One row of the colour table: a format with a dither, the peer, a reference, or a grey
// conversion measured as colour.
struct ColourRow {
  RowKind kind;
  std::string how;  // "koala", "truepaint low", "koala-both", "peer", "grey greyscale", ...
  std::string dither;
  imaging::ColourLayout layout = imaging::ColourLayout::kSingleFrame;     // kFormat
  imaging::DitherMethod method = imaging::DitherMethod::kFloydSteinberg;  // kFormat, kKoalaInBoth,
                                                                          // kGrey
  std::size_t scheme = 0;                                                 // kGrey
  imaging::ColourFlicker flicker = imaging::ColourFlicker::kMedium;       // kFormat
};

// A picture's figures for one row; nothing where the peer's Koala is missing.
using Figures = std::optional<bench::ColourQuality>;

struct GreyRow {
  std::size_t scheme;
  std::size_t dither;
  bench::Quality quality;
};

// What one picture gave: the colour figures in the colour rows' order, the grey rows.
struct Result {
  std::vector<Figures> colour;
  std::vector<GreyRow> grey;
};

// The folder's own name ("pictures" for "../shared/testdata/pictures/").
std::string SetName(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();
  return normal.filename().string();
}

std::vector<Picture> FindPictures(const Options& options) {
  std::vector<Picture> pictures;
  for (const fs::path& folder : options.folders) {
    std::vector<Picture> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".bmp") continue;
      found.push_back({entry.path(), entry.path().stem().string(), SetName(folder)});
    }
    std::sort(found.begin(), found.end(),
              [](const Picture& x, const Picture& y) { return x.name < y.name; });
    pictures.insert(pictures.end(), found.begin(), found.end());
  }
  if (options.pictures.empty()) return pictures;
  std::vector<Picture> chosen;
  for (const std::string& name : options.pictures) {
    const auto it = std::find_if(pictures.begin(), pictures.end(),
                                 [&](const Picture& p) { return p.name == name; });
    if (it == pictures.end()) throw std::runtime_error("no picture named " + name);
    chosen.push_back(*it);
  }
  return chosen;
}

std::vector<ColourRow> ColourRows(const Options& options) {
  std::vector<ColourRow> rows;
  if (!options.colour) return rows;
  for (const ColourFormat& format : options.formats)
    for (imaging::DitherMethod dither : options.dithers) {
      const std::string ditherName(imaging::Describe(dither).name);
      if (format.layout == imaging::ColourLayout::kSingleFrame ||
          format.layout == imaging::ColourLayout::kFli) {
        rows.push_back(
            {RowKind::kFormat, std::string(format.name), ditherName, format.layout, dither});
        continue;
      }
      // Medium, the default, under the format's own name; the other levels with theirs.
      for (imaging::ColourFlicker flicker : options.flickers) {
        const std::string_view level = imaging::kColourFlickers[static_cast<int>(flicker)].name;
        const std::string how = flicker == imaging::ColourFlicker::kMedium
                                    ? std::string(format.name)
                                    : std::string(format.name).append(" ").append(level);
        rows.push_back({RowKind::kFormat, how, ditherName, format.layout, dither, 0, flicker});
      }
    }
  // Our Koala shown in both frames of an interlace picture (`quellmoor-convert pic.kla -f
  // truepaint`): frame B, the same frame one pixel right.
  if (std::any_of(options.formats.begin(), options.formats.end(), [](const ColourFormat& f) {
        return f.layout == imaging::ColourLayout::kSingleFrame;
      }))
    for (imaging::DitherMethod dither : options.dithers)
      rows.push_back({RowKind::kKoalaInBoth, "koala-both",
                      std::string(imaging::Describe(dither).name),
                      imaging::ColourLayout::kSingleFrame, dither});
  // Our Koala on the FLI formats' columns, for their aims.
  const auto has = [&](imaging::ColourLayout layout) {
    return std::any_of(options.formats.begin(), options.formats.end(),
                       [&](const ColourFormat& f) { return f.layout == layout; });
  };
  if (has(imaging::ColourLayout::kSingleFrame) &&
      (has(imaging::ColourLayout::kFli) || has(imaging::ColourLayout::kIfli)))
    for (imaging::DitherMethod dither : options.dithers)
      rows.push_back({RowKind::kKoalaSeen, "koala-seen",
                      std::string(imaging::Describe(dither).name),
                      imaging::ColourLayout::kSingleFrame, dither});
  if (options.peer) rows.push_back({RowKind::kPeer, "peer", "bayer8x8"});
  if (options.references) {
    rows.push_back({RowKind::kOneFrameReference, "ref-frame", "fs-linear"});
    rows.push_back({RowKind::kInterlaceReference, "ref-interlace", "fs-serpentine"});
  }
  if (options.grey)
    for (std::size_t s = 0; s < c64::kColourSchemes.size(); ++s)
      for (imaging::DitherMethod dither : kGreyReferenceDithers)
        rows.push_back({RowKind::kGrey, "grey " + std::string(c64::kColourSchemes[s].name),
                        std::string(imaging::Describe(dither).name),
                        imaging::ColourLayout::kScreenPerFrame, dither, s});
  return rows;
}

std::optional<std::vector<std::uint8_t>> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What the screen shows of two frames: each pixel their linear mean.
bitmap::Bitmap Display(const bitmap::Bitmap& a, const bitmap::Bitmap& b) {
  bitmap::Bitmap shown(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bitmap::Pixel pa = a.At(x, y), pb = b.At(x, y);
      shown.Set(x, y,
                pa == pb
                    ? pa
                    : imaging::BlendLight({bitmap::Red(pa), bitmap::Green(pa), bitmap::Blue(pa)},
                                          {bitmap::Red(pb), bitmap::Green(pb), bitmap::Blue(pb)}));
    }
  return shown;
}

std::string Figure(const Figures& f) {
  char text[16] = "-";
  if (f) std::snprintf(text, sizeof text, "%.2f", f->deltaE);
  return text;
}

// Converts and measures one picture for every row, as the options ask.
Result Judge(const Picture& source, const std::vector<ColourRow>& rows, const Options& options,
             std::atomic<int>& peerMissing) {
  Result result;
  picture::ReadOptions whole;
  whole.corner = false;
  whole.whole = true;
  const bitmap::Bitmap read = picture::ReadPicture(source.path.string(), whole).whole;
  const imaging::C64Palette& palette = imaging::PaletteColours(options.palette);
  auto colourPicture = std::make_unique<imaging::ColourPicture>();
  auto captured = std::make_unique<imaging::GreyPlane>();
  auto plane = std::make_unique<imaging::GreyPlane>();
  const bool looking = !options.pngFolder.empty() || !options.sheetFolder.empty();
  if (options.grey) imaging::CaptureGrey(FrameToScreen(read), *captured);

  if (options.colour) {
    imaging::Adjustments fill;
    fill.framing = imaging::Framing::kFill;
    fill.aspect = imaging::PixelAspect::kSquare;
    const bitmap::Bitmap framed = imaging::PrepareColour(read, fill);
    const bench::ColourMeasure measure(framed, options.columns);
    const bench::ColourMeasure fliMeasure(framed, FliColumns(options.columns));
    // The display of each row to look at (a format's with the first dither), by `how`.
    std::map<std::string, bitmap::Bitmap> displays;
    // Each dither's Koala, for the Koala in both frames.
    std::map<imaging::DitherMethod, imaging::ColourPicture> koalas;
    bitmap::Bitmap a(kWidth, kHeight), b(kWidth, kHeight);
    for (const ColourRow& row : rows) {
      switch (row.kind) {
        case RowKind::kFormat: {
          imaging::ColourSettings settings;
          settings.layout = row.layout;
          settings.dither = row.method;
          settings.palette = options.palette;
          settings.flicker = row.flicker;
          imaging::ConvertColour(framed, settings, *colourPicture);
          imaging::RenderScreenFrames(*colourPicture, palette, a, b);
          // A Koala picture shows its one frame, column 0 included.
          if (row.layout == imaging::ColourLayout::kSingleFrame) {
            b = a;
            koalas[row.method] = *colourPicture;
          }
          break;
        }
        case RowKind::kKoalaInBoth:
        case RowKind::kKoalaSeen: {
          // kKoalaInBoth: both frames hold the Koala frame; the screen shows frame B one pixel
          // right.
          if (!koalas.contains(row.method)) {
            imaging::ColourSettings settings;
            settings.layout = imaging::ColourLayout::kSingleFrame;
            settings.dither = row.method;
            settings.palette = options.palette;
            imaging::ConvertColour(framed, settings, koalas[row.method]);
          }
          imaging::RenderScreenFrames(koalas[row.method], palette, a, b);
          if (row.kind == RowKind::kKoalaSeen) b = a;
          break;
        }
        case RowKind::kPeer: {
          const std::optional<std::vector<std::uint8_t>> file =
              ReadFile(options.peerFolder / (source.name + ".kla"));
          if (!file) {
            ++peerMissing;
            result.colour.push_back(std::nullopt);
            continue;
          }
          imaging::RenderScreenFrames(bench::DecodeKoala(*file), palette, a, b);
          b = a;
          break;
        }
        case RowKind::kOneFrameReference:
          bench::OneFrameReference(framed, palette, a);
          b = a;
          break;
        case RowKind::kInterlaceReference:
          bench::InterlaceReference(framed, palette, a, b);
          break;
        case RowKind::kGrey: {
          // As the converter does it: the interlace dither weighs the levels in pepto's light.
          const imaging::LevelColours colours =
              c64::SchemeLevelColours(c64::kColourSchemes[row.scheme]);
          *plane = *captured;
          imaging::ApplyDither(
              row.method, *plane,
              imaging::LightOfLevels(colours, imaging::PaletteColours(imaging::PaletteId::kPepto)));
          imaging::QuantiseGrey(*plane);
          imaging::RenderScreenFrames(GreyAsColour(*plane, colours), palette, a, b);
          break;
        }
      }
      const bool fli = row.kind == RowKind::kKoalaSeen ||
                       (row.kind == RowKind::kFormat && imaging::IsFli(row.layout));
      result.colour.push_back(fli ? fliMeasure(a, b) : measure(a, b));
      if (looking && !displays.contains(row.how)) displays[row.how] = Display(a, b);
    }

    if (!options.pngFolder.empty()) {
      std::vector<bitmap::Bitmap> shown = {framed};
      for (const ColourFormat& format : options.formats)
        shown.push_back(displays[std::string(format.name)]);
      WritePng(options.pngFolder / (source.name + "-colour.png"), SideBySide(shown), true);
    }
    if (!options.sheetFolder.empty()) {
      std::vector<bench::Panel> panels = {{framed, "source"}};
      for (const char* how : {"peer", "koala", "drazlace", "truepaint", "fli", "ifli"}) {
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const ColourRow& r) { return r.how == how; });
        if (row == rows.end()) continue;
        const std::string label = how == std::string_view("truepaint") ? "true paint" : how;
        panels.push_back({displays[how], label + " " + Figure(result.colour[row - rows.begin()])});
      }
      WritePng(options.sheetFolder / (source.name + ".png"), bench::ContactSheet(panels), true);
      // The interlace at each level beside our Koala, once in one frame and once in both.
      std::vector<bench::Panel> levels = {{framed, "source"}};
      for (const char* how :
           {"koala", "koala-both", "truepaint low", "truepaint", "truepaint high"}) {
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const ColourRow& r) { return r.how == how; });
        if (row == rows.end()) continue;
        std::string label = how;
        if (label.starts_with("truepaint")) label.replace(0, 9, "true paint");
        if (label == "true paint") label += " medium";
        levels.push_back({displays[how], label + " " + Figure(result.colour[row - rows.begin()])});
      }
      if (levels.size() > 2)
        WritePng(options.sheetFolder / (source.name + "-levels.png"), bench::ContactSheet(levels),
                 true);
    }
  }

  if (!options.grey) return result;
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
      result.grey.push_back({s, d, bench::Measure(*captured, *plane, measureLight)});
      seen[imaging::kDitherMethods[d].method] = GreyPicture(bench::SeenLight(*plane, measureLight));
    }
    if (!options.pngFolder.empty()) {
      const bitmap::Bitmap target = GreyPicture(bench::TargetLight(*captured, measureLight));
      const std::vector<bitmap::Bitmap> shown = {target,
                                                 seen[imaging::DitherMethod::kFloydSteinberg],
                                                 seen[imaging::DitherMethod::kInterlace]};
      const std::string name = source.name + "-" + std::string(c64::kColourSchemes[s].name);
      WritePng(options.pngFolder / (name + ".png"), SideBySide(shown));
      WritePng(options.pngFolder / (name + "-zoom.png"), ZoomedMiddle(shown));
    }
  }
  return result;
}

// Every picture judged, `jobs` at a time; the results in the pictures' order.
std::vector<Result> JudgeAll(const std::vector<Picture>& pictures,
                             const std::vector<ColourRow>& rows, const Options& options) {
  std::vector<Result> results(pictures.size());
  std::atomic<std::size_t> next = 0;
  std::atomic<int> peerMissing = 0;
  std::mutex failed;
  std::exception_ptr failure;
  auto work = [&] {
    for (std::size_t i = next++; i < pictures.size(); i = next++) {
      try {
        results[i] = Judge(pictures[i], rows, options, peerMissing);
      } catch (...) {
        const std::lock_guard lock(failed);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  const int jobs = std::clamp(options.jobs, 1, static_cast<int>(pictures.size()));
  for (int j = 1; j < jobs; ++j) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  if (peerMissing > 0)
    std::fprintf(stderr, "quality: no peer Koala for %d of the pictures in %s (bench/peer.sh)\n",
                 peerMissing.load(), options.peerFolder.c_str());
  return results;
}

// The mean of the figures of the pictures `in` holds, for colour row `row`; nothing where no
// picture has figures.
Figures MeanOf(const std::vector<Result>& results, std::size_t row, const std::vector<bool>& in) {
  bench::ColourQuality sum;
  int n = 0;
  for (std::size_t p = 0; p < results.size(); ++p) {
    if (!in[p] || !results[p].colour[row]) continue;
    const bench::ColourQuality& q = *results[p].colour[row];
    sum.deltaE += q.deltaE;
    sum.deltaEFine += q.deltaEFine;
    sum.ssimL += q.ssimL;
    sum.flickerPx += q.flickerPx;
    sum.flickerSeen += q.flickerSeen;
    sum.streak += q.streak;
    sum.cellMean += q.cellMean;
    sum.cellP99 += q.cellP99;
    sum.cellMax += q.cellMax;
    ++n;
  }
  if (n == 0) return std::nullopt;
  sum.deltaE /= n;
  sum.deltaEFine /= n;
  sum.ssimL /= n;
  sum.flickerPx /= n;
  sum.flickerSeen /= n;
  sum.streak /= n;
  sum.cellMean /= n;
  sum.cellP99 /= n;
  sum.cellMax /= n;
  sum.worstCell = -1;
  return sum;
}

// The sets the mean rows cover: each folder's, then all of them (when there are several).
std::vector<std::pair<std::string, std::vector<bool>>> MeanSets(
    const std::vector<Picture>& pictures) {
  std::vector<std::pair<std::string, std::vector<bool>>> sets;
  for (const Picture& p : pictures) {
    if (std::any_of(sets.begin(), sets.end(), [&](const auto& s) { return s.first == p.set; }))
      continue;
    std::vector<bool> in(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) in[i] = pictures[i].set == p.set;
    sets.emplace_back(p.set, in);
  }
  if (sets.size() > 1) sets.emplace_back("all", std::vector<bool>(pictures.size(), true));
  return sets;
}

// The aims of the colour conversion, as ratios of its figures to the peer's, the references'
// and our Koala's; each picture's and each set's mean figures go through the same columns.
struct AimFigures {
  Figures truePaint, drazlace, koala, peer, interlace;
  Figures truePaintLow, truePaintHigh, koalaBoth;  // True Paint at low and high, Koala in both
  Figures fli, ifli, koalaSeen;  // koalaSeen: our Koala on the FLI formats' columns
};

struct AimColumn {
  const char* name;
  std::optional<double> (*value)(const AimFigures&);
  double perPicture;  // the most a picture may show; 0: no aim
  double mean;        // the most the mean figures may show; 0: no aim
  bool photosOnly;    // the mean aim holds for the photos alone
};

std::optional<double> Ratio(const Figures& x, const Figures& y, double bench::ColourQuality::*m) {
  if (!x || !y || (*y).*m == 0) return std::nullopt;
  return (*x).*m / (*y).*m;
}

// The figure `m` of the row `f` picks, and its ratio to our Koala's.
template <Figures AimFigures::*row, double bench::ColourQuality::*m>
std::optional<double> FigureOf(const AimFigures& f) {
  const Figures& x = f.*row;
  return x ? std::optional((*x).*m) : std::nullopt;
}
template <Figures AimFigures::*row, double bench::ColourQuality::*m>
std::optional<double> OfKoala(const AimFigures& f) {
  return Ratio(f.*row, f.koala, m);
}

// The aims of the interlace: True Paint at each flicker level against our Koala (de1, de_fine,
// streak as ratios, the flicker itself), and our Koala in both frames for scale.
constexpr AimColumn kInterlaceAims[] = {
    {"tp de1/k", OfKoala<&AimFigures::truePaint, &bench::ColourQuality::deltaE>, 1.03, 0.95, false},
    {"tp fine/k", OfKoala<&AimFigures::truePaint, &bench::ColourQuality::deltaEFine>, 1.0, 0.90,
     false},
    {"tp streak/k", OfKoala<&AimFigures::truePaint, &bench::ColourQuality::streak>, 1.0, 0.85,
     false},
    {"tp seen", FigureOf<&AimFigures::truePaint, &bench::ColourQuality::flickerSeen>, 0.05, 0.035,
     false},
    {"low px", FigureOf<&AimFigures::truePaintLow, &bench::ColourQuality::flickerPx>, 0, 0.020,
     false},
    {"low streak/k", OfKoala<&AimFigures::truePaintLow, &bench::ColourQuality::streak>, 0, 1.0,
     false},
    {"high seen", FigureOf<&AimFigures::truePaintHigh, &bench::ColourQuality::flickerSeen>, 0, 0.07,
     false},
    {"high fine/k", OfKoala<&AimFigures::truePaintHigh, &bench::ColourQuality::deltaEFine>, 0, 0.85,
     false},
    {"high streak/k", OfKoala<&AimFigures::truePaintHigh, &bench::ColourQuality::streak>, 0, 0.6,
     false},
    {"both de1/k", OfKoala<&AimFigures::koalaBoth, &bench::ColourQuality::deltaE>, 0, 0, false},
    {"both fine/k", OfKoala<&AimFigures::koalaBoth, &bench::ColourQuality::deltaEFine>, 0, 0,
     false},
    {"both streak/k", OfKoala<&AimFigures::koalaBoth, &bench::ColourQuality::streak>, 0, 0, false},
    {"both seen", FigureOf<&AimFigures::koalaBoth, &bench::ColourQuality::flickerSeen>, 0, 0,
     false},
};

// The aims of FLI and IFLI (IFLI at medium) against our Koala on the same columns.
template <Figures AimFigures::*row, double bench::ColourQuality::*m>
std::optional<double> OfKoalaSeen(const AimFigures& f) {
  return Ratio(f.*row, f.koalaSeen, m);
}
constexpr AimColumn kFliAims[] = {
    {"fli de1/k", OfKoalaSeen<&AimFigures::fli, &bench::ColourQuality::deltaE>, 1.0, 0.85, false},
    {"fli fine/k", OfKoalaSeen<&AimFigures::fli, &bench::ColourQuality::deltaEFine>, 1.0, 0.85,
     false},
    {"fli streak/k", OfKoalaSeen<&AimFigures::fli, &bench::ColourQuality::streak>, 1.0, 1.0, false},
    {"ifli de1/k", OfKoalaSeen<&AimFigures::ifli, &bench::ColourQuality::deltaE>, 0, 0.78, false},
    {"ifli fine/k", OfKoalaSeen<&AimFigures::ifli, &bench::ColourQuality::deltaEFine>, 0, 0.75,
     false},
    {"ifli streak/k", OfKoalaSeen<&AimFigures::ifli, &bench::ColourQuality::streak>, 0, 0.85,
     false},
    {"ifli seen", FigureOf<&AimFigures::ifli, &bench::ColourQuality::flickerSeen>, 0, 0.035, false},
};

// Flicker figures (not ratios) print with four decimals.
bool IsFlicker(std::string_view aim) {
  return aim.ends_with("flicker") || aim.ends_with("seen") || aim.ends_with(" px");
}

constexpr AimColumn kAims[] = {
    {"tp dE",
     [](const AimFigures& f) {
       return f.truePaint ? std::optional(f.truePaint->deltaE) : std::nullopt;
     },
     0, 7.0, true},
    {"tp/peer",
     [](const AimFigures& f) { return Ratio(f.truePaint, f.peer, &bench::ColourQuality::deltaE); },
     1.08, 0.78, false},
    {"tp/ref-il",
     [](const AimFigures& f) {
       return Ratio(f.truePaint, f.interlace, &bench::ColourQuality::deltaE);
     },
     0, 1.12, false},
    {"tp/koala",
     [](const AimFigures& f) { return Ratio(f.truePaint, f.koala, &bench::ColourQuality::deltaE); },
     1.03, 0.90, false},
    {"tp p99/peer",
     [](const AimFigures& f) { return Ratio(f.truePaint, f.peer, &bench::ColourQuality::cellP99); },
     1.15, 0, false},
    // Flicker as the eye sees it, with the interlace's budgets: the per-pixel figure's old
    // limits (0.045, 0.030) priced every frame step alike.
    {"tp seen",
     [](const AimFigures& f) {
       return f.truePaint ? std::optional(f.truePaint->flickerSeen) : std::nullopt;
     },
     0.05, 0.035, false},
    {"dl/tp",
     [](const AimFigures& f) {
       return Ratio(f.drazlace, f.truePaint, &bench::ColourQuality::deltaE);
     },
     0, 0, false},
    {"koala/peer",
     [](const AimFigures& f) { return Ratio(f.koala, f.peer, &bench::ColourQuality::deltaE); },
     1.10, 0.85, false},
    {"koala p99/peer",
     [](const AimFigures& f) { return Ratio(f.koala, f.peer, &bench::ColourQuality::cellP99); },
     1.15, 0, false},
};

// The colour row of `how` (with the first dither, for a format), if it was run.
std::optional<std::size_t> RowOf(const std::vector<ColourRow>& rows, std::string_view how) {
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (rows[r].how == how) return r;
  return std::nullopt;
}

struct AimRow {
  std::string picture, set;
  bool mean;
  std::vector<std::optional<double>> values;  // one per aim column
  std::vector<bool> missed;
};

std::vector<AimRow> AimRows(const std::vector<Picture>& pictures,
                            const std::vector<ColourRow>& rows, const std::vector<Result>& results,
                            std::span<const AimColumn> columns) {
  const auto pick = [&](std::string_view how, auto&& figuresOf) -> Figures {
    const std::optional<std::size_t> row = RowOf(rows, how);
    return row ? figuresOf(*row) : std::nullopt;
  };
  auto aimRow = [&](std::string picture, std::string set, bool mean, auto&& figuresOf) {
    const AimFigures f{pick("truepaint", figuresOf),
                       pick("drazlace", figuresOf),
                       pick("koala", figuresOf),
                       pick("peer", figuresOf),
                       pick("ref-interlace", figuresOf),
                       pick("truepaint low", figuresOf),
                       pick("truepaint high", figuresOf),
                       pick("koala-both", figuresOf),
                       pick("fli", figuresOf),
                       pick("ifli", figuresOf),
                       pick("koala-seen", figuresOf)};
    AimRow a{std::move(picture), std::move(set), mean, {}, {}};
    for (const AimColumn& aim : columns) {
      a.values.push_back(aim.value(f));
      const double limit =
          mean ? (aim.photosOnly && a.set != "photos" ? 0 : aim.mean) : aim.perPicture;
      a.missed.push_back(limit > 0 && a.values.back() && *a.values.back() > limit);
    }
    return a;
  };
  std::vector<AimRow> aims;
  for (std::size_t p = 0; p < pictures.size(); ++p)
    aims.push_back(aimRow(pictures[p].name, pictures[p].set, false,
                          [&](std::size_t r) { return results[p].colour[r]; }));
  for (const auto& [set, in] : MeanSets(pictures))
    aims.push_back(
        aimRow("mean", set, true, [&](std::size_t r) { return MeanOf(results, r, in); }));
  return aims;
}

void PrintColourTsv(const std::vector<Picture>& pictures, const std::vector<ColourRow>& rows,
                    const std::vector<Result>& results) {
  std::printf(
      "picture\tset\thow\tdither\tde1\tde_fine\tssimL\tflicker_px\tflicker_seen\tstreak\t"
      "cellMean\tcellP99\tcellMax\tworstCell\n");
  auto line = [](const std::string& picture, const std::string& set, const ColourRow& r,
                 const Figures& q) {
    if (!q) {
      std::printf("%s\t%s\t%s\t%s\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\n", picture.c_str(),
                  set.c_str(), r.how.c_str(), r.dither.c_str());
      return;
    }
    std::printf("%s\t%s\t%s\t%s\t%.4f\t%.4f\t%.4f\t%.5f\t%.5f\t%.4f\t%.4f\t%.4f\t%.4f\t%d\n",
                picture.c_str(), set.c_str(), r.how.c_str(), r.dither.c_str(), q->deltaE,
                q->deltaEFine, q->ssimL, q->flickerPx, q->flickerSeen, q->streak, q->cellMean,
                q->cellP99, q->cellMax, q->worstCell);
  };
  for (std::size_t p = 0; p < pictures.size(); ++p)
    for (std::size_t r = 0; r < rows.size(); ++r)
      line(pictures[p].name, pictures[p].set, rows[r], results[p].colour[r]);
  for (const auto& [set, in] : MeanSets(pictures))
    for (std::size_t r = 0; r < rows.size(); ++r)
      line("mean", set, rows[r], MeanOf(results, r, in));

  // The aims: a table after an empty line, then the interlace aims after another.
  for (const std::span<const AimColumn> columns :
       {std::span<const AimColumn>(kAims), std::span<const AimColumn>(kInterlaceAims),
        std::span<const AimColumn>(kFliAims)}) {
    std::printf("\npicture\tset");
    for (const AimColumn& aim : columns) std::printf("\t%s", aim.name);
    std::printf("\tmissed\n");
    for (const AimRow& a : AimRows(pictures, rows, results, columns)) {
      std::printf("%s\t%s", a.picture.c_str(), a.set.c_str());
      std::string missed;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        if (a.values[c])
          std::printf("\t%.4f", *a.values[c]);
        else
          std::printf("\tNA");
        if (!a.missed[c]) continue;
        if (!missed.empty()) missed += ',';
        missed += columns[c].name;
      }
      std::printf("\t%s\n", missed.empty() ? "-" : missed.c_str());
    }
  }
}

// One table of aims, picture by picture and for each set's mean, then the aims missed.
void PrintAimTable(const std::vector<Picture>& pictures, const std::vector<ColourRow>& rows,
                   const std::vector<Result>& results, std::span<const AimColumn> columns) {
  std::printf("| picture |");
  for (const AimColumn& aim : columns) std::printf(" %s |", aim.name);
  std::printf("\n|---|");
  for (std::size_t c = 0; c < columns.size(); ++c) std::printf("---:|");
  std::printf("\n");
  const std::vector<AimRow> aims = AimRows(pictures, rows, results, columns);
  for (const AimRow& a : aims) {
    if (a.mean)
      std::printf("| **mean %s** |", a.set.c_str());
    else
      std::printf("| %s |", a.picture.c_str());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (!a.values[c])
        std::printf(" - |");
      else
        std::printf(" %.*f%s |", IsFlicker(columns[c].name) ? 4 : 2, *a.values[c],
                    a.missed[c] ? " x" : "");
    }
    std::printf("\n");
  }
  std::printf("\nMissed:\n");
  bool any = false;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::string where;
    for (const AimRow& a : aims)
      if (a.missed[c]) {
        char figure[64];
        std::snprintf(figure, sizeof figure, "%s%s%s (%.3f)", where.empty() ? "" : ", ",
                      a.mean ? "mean " : "", a.mean ? a.set.c_str() : a.picture.c_str(),
                      *a.values[c]);
        where += figure;
      }
    if (where.empty()) continue;
    any = true;
    std::printf("- %s: %s\n", columns[c].name, where.c_str());
  }
  if (!any) std::printf("- none\n");
}

void PrintAims(const std::vector<Picture>& pictures, const std::vector<ColourRow>& rows,
               const std::vector<Result>& results) {
  std::printf(
      "\nThe aims, picture by picture and for the mean of each set (tp True Paint, dl Drazlace, "
      "ref-il the interlace reference; %s for the formats; x: the aim is missed). Per picture: "
      "tp/peer <= 1.08, tp/koala <= 1.03, tp p99/peer <= 1.15, tp seen <= 0.05, koala/peer "
      "<= 1.10, koala p99/peer <= 1.15. For the means: tp/peer <= 0.78, tp/ref-il <= 1.12, "
      "tp/koala <= 0.90, tp seen <= 0.035, koala/peer <= 0.85, and tp dE <= 7.0 on the "
      "photos.\n\n",
      rows.empty() ? "" : rows.front().dither.c_str());
  PrintAimTable(pictures, rows, results, kAims);

  std::printf(
      "\nThe aims of the interlace, picture by picture and for the mean of each set: True Paint "
      "at medium (tp), low and high against our Koala (/k: the ratio to the Koala's figure), and "
      "our Koala in both frames (both) for scale; x: the aim is missed. Per picture: tp de1/k "
      "<= 1.03, tp fine/k <= 1, tp streak/k <= 1, tp seen <= 0.05. For the means: tp de1/k <= "
      "0.95, tp fine/k <= 0.90, tp streak/k <= 0.85, tp seen <= 0.035; low px <= 0.020, low "
      "streak/k <= 1; high seen <= 0.07, high fine/k <= 0.85, high streak/k <= 0.6.\n\n");
  PrintAimTable(pictures, rows, results, kInterlaceAims);

  std::printf(
      "\nThe aims of FLI and IFLI (at medium), picture by picture and for the mean of each set, "
      "each on screen columns 24..319 against our Koala on the same columns (/k); x: the aim is "
      "missed. Per picture: fli de1/k, fli fine/k and fli streak/k <= 1. For the means: fli "
      "de1/k <= 0.85, fli fine/k <= 0.85, fli streak/k <= 1; ifli de1/k <= 0.78, ifli fine/k "
      "<= 0.75, ifli streak/k <= 0.85, ifli seen <= 0.035.\n\n");
  PrintAimTable(pictures, rows, results, kFliAims);
}

void PrintColourTables(const std::vector<Picture>& pictures, const std::vector<ColourRow>& rows,
                       const std::vector<Result>& results, std::string_view palette,
                       imaging::ScreenColumns columns) {
  std::printf(
      "\nColour, picture by picture: mean CIEDE2000 of the views blurred by sigma 1 (de1) and 0.5 "
      "(de_fine), SSIM of L*, flicker per pixel and as seen, streak, and the cell colour "
      "(CIEDE2000 of each 8 x 8 cell's mean colour: mean, 99th percentile, worst cell at "
      "column,row) (%.*s palette, screen columns %d..%d):\n\n",
      static_cast<int>(palette.size()), palette.data(), columns.begin, columns.end - 1);
  std::printf(
      "| picture | how | dither | de1 | de_fine | SSIM L* | flicker_px | flicker_seen | streak | "
      "cell mean | cell p99 | worst cell |\n");
  std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t p = 0; p < pictures.size(); ++p)
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const Figures& q = results[p].colour[r];
      if (!q) {
        std::printf("| %s | %s | %s | - | - | - | - | - | - | - | - | - |\n",
                    pictures[p].name.c_str(), rows[r].how.c_str(), rows[r].dither.c_str());
        continue;
      }
      char worst[48];
      std::snprintf(worst, sizeof worst, "%.1f at %d,%d", q->cellMax, q->worstCell % 40,
                    q->worstCell / 40);
      std::printf("| %s | %s | %s | %.3f | %.3f | %.3f | %.4f | %.4f | %.3f | %.2f | %.2f | %s |\n",
                  pictures[p].name.c_str(), rows[r].how.c_str(), rows[r].dither.c_str(), q->deltaE,
                  q->deltaEFine, q->ssimL, q->flickerPx, q->flickerSeen, q->streak, q->cellMean,
                  q->cellP99, worst);
    }

  std::printf(
      "\nColour, mean over the pictures of each set (cell max: the mean of each picture's "
      "worst cell):\n\n");
  std::printf(
      "| set | how | dither | de1 | de_fine | SSIM L* | flicker_px | flicker_seen | streak | "
      "cell mean | cell p99 | cell max "
      "|\n|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
      "\n");
  for (const auto& [set, in] : MeanSets(pictures)) {
    const std::size_t n = static_cast<std::size_t>(std::count(in.begin(), in.end(), true));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const Figures q = MeanOf(results, r, in);
      if (!q) continue;
      std::printf(
          "| %s (%zu) | %s | %s | %.3f | %.3f | %.3f | %.4f | %.4f | %.3f | %.2f | %.2f | %.2f |\n",
          set.c_str(), n, rows[r].how.c_str(), rows[r].dither.c_str(), q->deltaE, q->deltaEFine,
          q->ssimL, q->flickerPx, q->flickerSeen, q->streak, q->cellMean, q->cellP99, q->cellMax);
    }
  }
  PrintAims(pictures, rows, results);
}

void PrintGreyTables(const std::vector<Picture>& pictures, const std::vector<Result>& results) {
  std::printf(
      "| picture | scheme | dither | SSIM | RMSE | flicker | 2-level | flicker_seen | streak |\n");
  std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t p = 0; p < pictures.size(); ++p)
    for (const GreyRow& r : results[p].grey)
      std::printf("| %s | %s | %s | %.4f | %.1f | %.4f | %.2f %% | %.4f | %.3f |\n",
                  pictures[p].name.c_str(), std::string(c64::kColourSchemes[r.scheme].name).c_str(),
                  std::string(imaging::kDitherMethods[r.dither].name).c_str(), r.quality.ssim,
                  r.quality.rmse, r.quality.flicker, 100 * r.quality.twoLevelShare,
                  r.quality.flickerSeen, r.quality.streak);

  // The means the aims are stated in: over the pictures, greyscale and skin tone; then each
  // scheme on its own.
  auto mean = [&](const char* title, auto&& counts) {
    std::printf("\nMean over the pictures, %s:\n\n", title);
    std::printf(
        "| dither | SSIM | RMSE | flicker | 2-level | flicker_seen | streak |\n"
        "|---|---:|---:|---:|---:|---:|---:|\n");
    for (std::size_t d = 0; d < imaging::kDitherMethods.size(); ++d) {
      bench::Quality sum;
      int n = 0;
      for (const Result& result : results)
        for (const GreyRow& r : result.grey) {
          if (r.dither != d || !counts(r.scheme)) continue;
          sum.ssim += r.quality.ssim;
          sum.rmse += r.quality.rmse;
          sum.flicker += r.quality.flicker;
          sum.twoLevelShare += r.quality.twoLevelShare;
          sum.flickerSeen += r.quality.flickerSeen;
          sum.streak += r.quality.streak;
          ++n;
        }
      std::printf("| %s | %.4f | %.1f | %.4f | %.2f %% | %.4f | %.3f |\n",
                  std::string(imaging::kDitherMethods[d].name).c_str(), sum.ssim / n, sum.rmse / n,
                  sum.flicker / n, 100 * sum.twoLevelShare / n, sum.flickerSeen / n,
                  sum.streak / n);
    }
  };
  mean("greyscale and skin tone", [](std::size_t s) { return s != c64::kColdBlue; });
  for (std::size_t s = 0; s < c64::kColourSchemes.size(); ++s)
    mean(std::string(c64::kColourSchemes[s].name).c_str(),
         [s](std::size_t scheme) { return scheme == s; });
}

int Run(const Options& options) {
  const std::vector<Picture> pictures = FindPictures(options);
  if (pictures.empty()) {
    std::fprintf(stderr, "quality: no pictures\n");
    return 1;
  }
  const std::vector<ColourRow> rows = ColourRows(options);
  const std::vector<Result> results = JudgeAll(pictures, rows, options);
  if (options.grey && !options.tsv) PrintGreyTables(pictures, results);
  if (!options.colour) return 0;
  if (options.tsv) {
    PrintColourTsv(pictures, rows, results);
    return 0;
  }
  PrintColourTables(pictures, rows, results,
                    std::find_if(imaging::kPalettes.begin(), imaging::kPalettes.end(),
                                 [&](const auto& p) { return p.id == options.palette; })
                        ->name,
                    options.columns);
  return 0;
}

constexpr char kUsage[] =
    "usage: quality [OPTIONS] [FOLDER...]\n"
    "Measures every colour format on every PNG, JPEG or BMP of the FOLDERs (default: the shared\n"
    "photos and pictures), picture by picture, with a mean row per folder and over all.\n"
    "  --format LIST      koala, drazlace, truepaint, fli, ifli, comma-separated (default:\n"
    "                     all)\n"
    "  --dither LIST      none, floyd-steinberg, jarvis, stucki, comma-separated, or all\n"
    "                     (default: floyd-steinberg, the conversion's own)\n"
    "  --flicker LIST     the interlaced formats at low, medium, high, comma-separated\n"
    "                     (default: all three; medium under the format's own name)\n"
    "  --columns A..B     measure screen columns A to B only (default 0..319; the blurs\n"
    "                     reflect at A and B, cells count when wholly inside)\n"
    "  --pictures LIST    only these pictures (file names without extension), comma-separated\n"
    "  --palette NAME     colodore (default) or pepto: the colours aimed at and measured in\n"
    "  --tsv              tab-separated instead of Markdown: the figures, an empty line,\n"
    "                     the aims, an empty line, the interlace aims, an empty line, the\n"
    "                     FLI aims (NA where a figure is missing)\n"
    "  --jobs N           pictures judged at once (default 2)\n"
    "  --no-peer          without the peer (whose Koala files bench/peer.sh makes)\n"
    "  --peer DIR         the peer's Koala files, <picture>.kla (default: build/peer/koala,\n"
    "                     where bench/peer.sh caches them)\n"
    "  --no-references    without the free-colour references\n"
    "  --sheets DIR       a contact sheet per picture into DIR: source, peer, Koala, Drazlace,\n"
    "                     True Paint, FLI, IFLI at twice their size; and\n"
    "                     <picture>-levels.png: Koala, Koala in both frames, True Paint at\n"
    "                     each flicker level\n"
    "  --grey             also the grey tables (every dither and scheme) and the grey\n"
    "                     conversions as colour references\n"
    "  --no-colour        no colour measure (with --grey: only the grey tables)\n"
    "  --png DIR          pictures for looking (see the source's head)\n";

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) items.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// The options, or nothing (after a message) when they are not understood.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--format" && hasValue) {
      for (const std::string& name : Split(argv[++i])) {
        const auto* format = std::find_if(std::begin(kColourFormats), std::end(kColourFormats),
                                          [&](const ColourFormat& f) { return f.name == name; });
        if (format == std::end(kColourFormats)) {
          std::fprintf(stderr, "quality: no format named %s\n", name.c_str());
          return std::nullopt;
        }
        options.formats.push_back(*format);
      }
    } else if (arg == "--dither" && hasValue) {
      for (const std::string& name : Split(argv[++i])) {
        if (name == "all") {
          options.dithers.assign(std::begin(kColourDithers), std::end(kColourDithers));
          continue;
        }
        const auto* dither = std::find_if(
            std::begin(kColourDithers), std::end(kColourDithers),
            [&](imaging::DitherMethod d) { return imaging::Describe(d).name == name; });
        if (dither == std::end(kColourDithers)) {
          std::fprintf(stderr, "quality: no colour dither named %s\n", name.c_str());
          return std::nullopt;
        }
        options.dithers.push_back(*dither);
      }
    } else if (arg == "--flicker" && hasValue) {
      for (const std::string& name : Split(argv[++i])) {
        const std::optional<imaging::ColourFlicker> level = imaging::ColourFlickerByName(name);
        if (!level) {
          std::fprintf(stderr, "quality: no flicker level named %s\n", name.c_str());
          return std::nullopt;
        }
        options.flickers.push_back(*level);
      }
    } else if (arg == "--columns" && hasValue) {
      int first = 0, last = 0;
      char tail = 0;
      if (std::sscanf(argv[++i], "%d..%d%c", &first, &last, &tail) != 2 || first < 0 ||
          last >= kWidth || last - first < 16) {
        std::fprintf(stderr, "quality: --columns A..B, 0 <= A, A + 16 <= B <= 319: %s\n", argv[i]);
        return std::nullopt;
      }
      options.columns = {first, last + 1};
    } else if (arg == "--pictures" && hasValue) {
      options.pictures = Split(argv[++i]);
    } else if (arg == "--palette" && hasValue && imaging::PaletteByName(argv[i + 1])) {
      options.palette = *imaging::PaletteByName(argv[++i]);
    } else if (arg == "--jobs" && hasValue && std::atoi(argv[i + 1]) > 0) {
      options.jobs = std::atoi(argv[++i]);
    } else if (arg == "--peer" && hasValue) {
      options.peerFolder = argv[++i];
    } else if (arg == "--no-peer") {
      options.peer = false;
    } else if (arg == "--no-references") {
      options.references = false;
    } else if (arg == "--sheets" && hasValue) {
      options.sheetFolder = argv[++i];
    } else if (arg == "--png" && hasValue) {
      options.pngFolder = argv[++i];
    } else if (arg == "--tsv") {
      options.tsv = true;
    } else if (arg == "--grey") {
      options.grey = true;
    } else if (arg == "--no-colour") {
      options.colour = false;
    } else if (!arg.empty() && arg[0] != '-') {
      options.folders.emplace_back(arg);
    } else {
      std::fputs(kUsage, arg == "--help" ? stdout : stderr);
      return std::nullopt;
    }
  }
  if (options.folders.empty())
    options.folders = {fs::path(QUELLMOOR_TESTDATA_DIR) / "photos",
                       fs::path(QUELLMOOR_TESTDATA_DIR) / "pictures"};
  if (options.formats.empty())
    options.formats.assign(std::begin(kColourFormats), std::end(kColourFormats));
  if (options.dithers.empty()) options.dithers = {imaging::DitherMethod::kFloydSteinberg};
  if (options.flickers.empty())
    for (const imaging::ColourFlickerInfo& level : imaging::kColourFlickers)
      options.flickers.push_back(level.level);
  if (options.peer && options.peerFolder.empty()) {
    options.peerFolder = QUELLMOOR_PEER_DIR;
    if (!fs::is_directory(options.peerFolder)) {
      std::fprintf(stderr, "quality: without the peer: bench/peer.sh makes its files\n");
      options.peer = false;
    }
  } else if (options.peer && !fs::is_directory(options.peerFolder)) {
    std::fprintf(stderr, "quality: no folder %s\n", options.peerFolder.c_str());
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
  try {
    if (!options->pngFolder.empty()) fs::create_directories(options->pngFolder);
    if (!options->sheetFolder.empty()) fs::create_directories(options->sheetFolder);
    return Run(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quality: %s\n", e.what());
    return 1;
  }
}
