// How the colour conversion works, and why so.
//
// Light and distance. Colours are mixed where the eye mixes them, in linear light: the display
// of two frame colours is their linear mean, and the error carried to the next pixels is linear
// too. How a cell looks against the picture is judged in Oklab, where equal steps look about
// equal.
//
// Cell by cell. The cells are done in reading order, each as a whole: its colours are chosen
// by dithering the cell with each candidate set, the error from the cells already done coming
// in, and keeping the set whose cell looks most like the picture (each quarter cell's mean
// colour, and a little each pixel). The candidates are the colours a free dither of the cell
// (any colour, or for two frames any quiet pair of them, at each pixel) uses most; every three
// of the six most used are tried, and for a screen per frame each frame's screen colours are
// then tried apart. The chosen set's dither is kept and its error passed to the cells not yet
// done. A cell thus gets colours that its own dither can use, and colours a free dither of the
// picture would use: no colour the picture does not hold.
//
// Bounded error. Each pixel passes on at most a bounded error, and a target (picture plus
// error) stays near the gamut, so the error of a colour no cell can show does not pile up and
// spill far from where it arose; error below a byte's step is not passed on at all, so a flat
// area a cell shows all but exactly stays flat.
//
// Two frames. Frame A's pixel k covers screen columns 2k and 2k + 1, frame B's columns 2k + 1
// and 2k + 2. The pair of one multicolor column is chosen together, as the blend nearest the
// mean of its two screen pixels; a pair far apart in light costs extra (it flickers at 25 Hz),
// and so, more mildly, does the mixed screen pixel where a colour changes along the row. The
// price of flicker is the user's to set (ColourFlicker). Each cell is also tried as one frame
// would show it (frame B's pixels the same as frame A's), and kept so unless two frames are
// clearly better: two frames' mixes of colours far apart in light, priced along the row, come
// out in alternate rows (streaks), and their quiet pairs may lack the picture's hue.
//
// The search. The dither above works forward, cell by cell, and its prices see each screen pixel
// alone. So the interlaced picture it makes is then searched over (colour/FrameSearch.h): each
// pixel of either frame, and both frames' pixels of a column together, take the colour of their
// cell that makes the whole screen look more like the picture, with the flicker as the eye sees
// it and the lines along the rows priced. The flicker level sets those prices and a budget of
// seen flicker for the picture (colour/FlickerModel.h).
//
// The background. It serves every cell: it is the colour a free dither of the whole picture
// uses most.

#include "imaging/ColourConversion.h"

#include "imaging/FliConversion.h"
#include "imaging/Framing.h"
#include "imaging/GreyPlane.h"
#include "imaging/Tone.h"
#include "imaging/colour/CellChoice.h"
#include "imaging/colour/FlickerModel.h"
#include "imaging/colour/FrameDither.h"
#include "imaging/colour/FrameSearch.h"
#include "imaging/colour/Model.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace quellmoor::imaging {

namespace {

using namespace colour;

// The cell rows after which a picture that already flickers past its budget is given up, to be
// converted again at once at the calmer price (see ConvertColour): a third of the picture.
constexpr int kFirstLookRows = 8;

// Every cell, in an order that gives the same result as reading order: a cell needs the cell on
// its left and the three above it done (their error and the left one's last colours reach it),
// so a second thread can follow two cells behind on the next cell row. The page's module has
// no threads: there the cells are done in reading order. Returns false, the picture unfinished,
// when its first kFirstLookRows cell rows flicker more than `giveUpAbove`.
bool ConvertCells(const Tables& t, Work& w, ColourLayout layout, [[maybe_unused]] int threads,
                  float giveUpAbove, ColourPicture& out) {
  const auto givesUp = [&] {
    return w.interlace && Flicker(t, w, kFirstLookRows * 8) > giveUpAbove;
  };
#ifndef __EMSCRIPTEN__
  if (threads >= 2) {
    constexpr int kThreads = 2;
    // Each cell row's cells done, guarded by `m`. (Not std::atomic's wait and notify: this
    // libstdc++'s notify can miss a waiter that has just looked, and both threads then sleep.)
    std::array<int, kCellRows> done{};
    std::mutex m;
    std::condition_variable progress;
    std::atomic<bool> stopped{false};
    const auto waitFor = [&](int cy, int need) {
      std::unique_lock lock(m);
      progress.wait(lock, [&] { return done[cy] >= need; });
    };
    const auto finish = [&](int cy, int count) {
      {
        const std::lock_guard lock(m);
        done[cy] = count;
      }
      progress.notify_all();
    };
    auto rows = [&](int first) {
      for (int cy = first; cy < kCellRows; cy += kThreads) {
        if (cy == kFirstLookRows) {
          // The early look, here where every cell row above is done; the other thread waits on
          // this row, and is released at once when the picture is given up.
          waitFor(cy - 1, kCellColumns);
          if (givesUp()) {
            stopped.store(true, std::memory_order_relaxed);
            finish(cy, kCellColumns);
            return;
          }
        }
        for (int cx = 0; cx < kCellColumns; ++cx) {
          if (cy > 0) waitFor(cy - 1, std::min(kCellColumns, cx + 2));
          if (stopped.load(std::memory_order_relaxed)) return;
          ConvertCell(t, w, layout, cx, cy, out);
          finish(cy, cx + 1);
        }
      }
    };
    // The early look falls to the thread that does its row.
    static_assert(kFirstLookRows % kThreads == 0);
    std::optional<std::thread> helper;
    try {
      helper.emplace(rows, 1);
    } catch (const std::system_error&) {
      helper.reset();
      threads = 1;
    }
    if (helper) {
      rows(0);
      helper->join();
      return !stopped.load(std::memory_order_relaxed);
    }
  }
#endif
  for (int cy = 0; cy < kCellRows; ++cy) {
    if (cy == kFirstLookRows && givesUp()) return false;
    for (int cx = 0; cx < kCellColumns; ++cx) ConvertCell(t, w, layout, cx, cy, out);
  }
  return true;
}

// The background: the colour a free dither of the whole picture (any colour at each multicolor
// pixel) uses most.
std::uint8_t ChooseBackground(const Tables& t, const std::vector<Linear>& source, int width) {
  const int step = width == kWidth ? 2 : 1;
  const int w = kFrameWidth;
  std::vector<Linear> error(2 * (w + 2));
  std::array<int, 16> count{};
  std::array<Float4, 4> pr, pg, pb;
  for (int c = 0; c < 16; ++c)
    pr[c / 4][c % 4] = t.linear[c].r, pg[c / 4][c % 4] = t.linear[c].g,
                  pb[c / 4][c % 4] = t.linear[c].b;
  for (int y = 0; y < kHeight; ++y) {
    Linear* here = &error[(y & 1) * (w + 2) + 1];
    Linear* below = &error[((y + 1) & 1) * (w + 2) + 1];
    std::fill_n(below - 1, w + 2, Linear{});
    for (int k = 0; k < w; ++k) {
      const std::size_t i = static_cast<std::size_t>(y) * width + k * step;
      const Linear p = step == 2 ? Times(Plus(source[i], source[i + 1]), 0.5f) : source[i];
      const Linear target = Plus(p, here[k]);
      // The nearest colour, the first of equals: sixteen distances four at a time.
      const int best = NearestLane(target, pr.data(), pg.data(), pb.data(), 4);
      ++count[best];
      const Linear e = Minus(target, t.linear[best]);
      here[k + 1] = Plus(here[k + 1], Times(e, 7 / 16.f));
      below[k - 1] = Plus(below[k - 1], Times(e, 3 / 16.f));
      below[k] = Plus(below[k], Times(e, 5 / 16.f));
      below[k + 1] = Plus(below[k + 1], Times(e, 1 / 16.f));
    }
  }
  return static_cast<std::uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
}

}  // namespace

std::optional<ColourFlicker> ColourFlickerByName(std::string_view name) {
  for (const ColourFlickerInfo& info : kColourFlickers)
    if (info.name == name) return info.level;
  return std::nullopt;
}

void ConvertColour(const bitmap::Bitmap& framed, const ColourSettings& settings,
                   ColourPicture& out) {
#ifdef __EMSCRIPTEN__
  detail::ConvertColourOnThreads(framed, settings, 1, out);
#else
  detail::ConvertColourOnThreads(framed, settings, std::thread::hardware_concurrency() >= 2 ? 2 : 1,
                                 out);
#endif
}

void detail::ConvertColourOnThreads(const bitmap::Bitmap& framed, const ColourSettings& settings,
                                    int threads, ColourPicture& out) {
  if (IsFli(settings.layout)) return ConvertFli(framed, settings, threads, out);
  const bool single = settings.layout == ColourLayout::kSingleFrame;
  const FlickerLevel level = LevelOf(settings.flicker);
  const Tables t = MakeTables(PaletteColours(settings.palette), single, level.price);
  Work w;
  w.interlace = !single;
  w.width = single ? kFrameWidth : kWidth;
  w.cellWidth = single ? 4 : 8;
  w.kernel = KernelOf(settings.dither);
  for (const Tap& tap : w.kernel)
    if (tap.dx == 1 && tap.dy == 0) w.along = tap.weight;
  const std::size_t pixels = static_cast<std::size_t>(w.width) * kHeight;
  w.source.resize(pixels);
  w.sourceLab.resize(pixels);
  w.colour.resize(pixels);
  w.error.assign(static_cast<std::size_t>(w.width + 2 * kMargin) * (kHeight + kMargin), Linear{});
  const auto& lin = SrgbToLinearTable();
  std::vector<Linear> screen(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const bitmap::Pixel* row = framed.ScanLine(y);
    for (int x = 0; x < kWidth; ++x)
      screen[static_cast<std::size_t>(y) * kWidth + x] = {
          lin[bitmap::Red(row[x])], lin[bitmap::Green(row[x])], lin[bitmap::Blue(row[x])]};
  }
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < w.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w.width + x;
      const std::size_t s = static_cast<std::size_t>(y) * kWidth + x * (single ? 2 : 1);
      w.source[i] = single ? Times(Plus(screen[s], screen[s + 1]), 0.5f) : screen[s];
      w.sourceLab[i] = ToLab(w.source[i]);
    }
  w.background = ChooseBackground(t, screen, kWidth);
  out = ColourPicture{};
  out.layout = settings.layout;
  out.background = w.background;
  // A picture past its flicker budget is converted again at twice the price; one past it
  // already in its first third is given up there.
  const bool finished = ConvertCells(t, w, settings.layout, threads, level.most, out);
  if (!single && (!finished || Flicker(t, w, kHeight) > level.most)) {
    const Tables calmer = MakeTables(PaletteColours(settings.palette), single, 2 * level.price);
    std::fill(w.error.begin(), w.error.end(), Linear{});
    out = ColourPicture{};
    out.layout = settings.layout;
    out.background = w.background;
    ConvertCells(calmer, w, settings.layout, threads, std::numeric_limits<float>::max(), out);
  }
  if (single)
    out.b = out.a;
  else
    SearchFrames(t, screen, PricesOf(settings.flicker), out);
}

bitmap::Bitmap PrepareColour(const bitmap::Bitmap& picture, const Adjustments& adjustments) {
  bitmap::Bitmap framed = Frame(picture, adjustments);
  if (!ChangesTone(adjustments)) return framed;
  // Automatic levels are measured on the luminance, so that they stretch the picture's light
  // without shifting its hues; the table is then applied to each channel alike.
  Levels levels;
  if (adjustments.autoLevels) {
    auto plane = std::make_unique<GreyPlane>();
    CaptureGrey(framed, GreyRule::kLuma, *plane);
    levels = AutoLevels(*plane);
  }
  const ToneTable table = MakeToneTable(adjustments, levels);
  for (bitmap::Pixel& p : framed.Pixels())
    p = bitmap::Rgb(table[bitmap::Red(p)], table[bitmap::Green(p)], table[bitmap::Blue(p)]);
  return framed;
}

}  // namespace quellmoor::imaging
