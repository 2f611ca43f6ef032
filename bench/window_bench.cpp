// What the window does for one change in the Adjust Picture window: the reconversion of the
// current picture and the repaint of the pictures, through the real widgets on the offscreen
// platform. A slider drag stays smooth while this is well under a frame (aim: below 5 ms).

#include "app/AdjustForm.h"
#include "app/MainForm.h"
#include "app/ScreenForm.h"
#include "app/StartUp.h"
#include "imaging/ColourConversion.h"
#include "imaging/Conversion.h"
#include "imaging/Framing.h"
#include "picture/PictureReader.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace {

using namespace quellmoor;

// The main window with a 640 x 400 photo-like picture opened, made once.
struct OpenWindow {
  QTemporaryDir folder;
  QString file;
  app::Windows windows;

  OpenWindow() {
    QImage picture(640, 400, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const double shade = 128 + 90 * std::sin(x / 61.0) * std::cos(y / 37.0);
        const int disc = (x - 320) * (x - 320) + (y - 200) * (y - 200) < 120 * 120 ? 40 : 0;
        const auto channel = [&](int bias) {
          return std::clamp(static_cast<int>(shade) + disc + bias + (x * 7 + y * 13) % 11, 0, 255);
        };
        picture.setPixel(x, y, qRgb(channel(20), channel(0), channel(-25)));
      }
    file = folder.filePath("photo.bmp");
    picture.save(file, "BMP");
    app::Form1->show();
    app::Form1->OpenFile(file);
    app::Form1->AdjustPicture1->trigger();
    QApplication::processEvents();
  }
};

OpenWindow& Window() {
  static OpenWindow window;
  return window;
}

// One change: the slider moves, the window reconverts, and the pending repaints are done.
void Change(QSlider* slider, int value) {
  slider->setValue(value);
  QApplication::processEvents();
}

// The grey plane after one change must be the core's conversion of the left picture with the
// tone the window holds.
bool ConvertsAsTheCore(benchmark::State& state) {
  const app::TForm1& form = *app::Form1;
  imaging::Adjustments tone = form.Adjustments();
  tone.framing = imaging::Framing::kNone;  // the left picture is the framed one
  auto plane = std::make_unique<imaging::GreyPlane>();
  imaging::PreviewFields fields;
  imaging::Convert(form.Image1->Picture(),
                   form.ExtraDither().value_or(imaging::DitherMethod::kFloydSteinberg), tone,
                   *plane, fields);
  if (!std::equal(plane->begin(), plane->begin() + imaging::kPictureBytes,
                  form.Buffers().greyPlane.begin()) ||
      form.EvenFieldBitmap() != fields.even) {
    state.SkipWithError("the window's conversion is not the core's");
    return false;
  }
  return true;
}

void BM_ToneChange(benchmark::State& state) {
  app::AdjustForm& adjust = *app::Form1->AdjustForm1;
  if (static_cast<bool>(state.range(0)) != app::Form1->ShowC64Colours1->isChecked())
    app::Form1->ShowC64Colours1->trigger();
  Change(adjust.BrightnessSlider, 12);
  if (!ConvertsAsTheCore(state)) return;
  int step = 0;
  for (auto _ : state) Change(adjust.BrightnessSlider, (++step % 2) ? 10 : 14);
  adjust.ResetButton->click();
}
BENCHMARK(BM_ToneChange)->ArgName("colours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// With Full Colour on the window's colour picture after one change must be the core's colour
// conversion of the left picture with the window's tone and dither.
bool ConvertsInColourAsTheCore(benchmark::State& state) {
  const app::TForm1& form = *app::Form1;
  imaging::Adjustments tone = form.Adjustments();
  tone.framing = imaging::Framing::kNone;  // the left picture is the framed one
  imaging::ColourSettings settings;
  settings.dither = form.ExtraDither().value_or(imaging::DitherMethod::kFloydSteinberg);
  auto picture = std::make_unique<imaging::ColourPicture>();
  imaging::ConvertColour(imaging::PrepareColour(form.Image1->Picture(), tone), settings, *picture);
  if (*picture != form.ColourPicture()) {
    state.SkipWithError("the window's colour conversion is not the core's");
    return false;
  }
  return true;
}

// A brightness slider step with Full Colour on: the colour conversion and its repaint.
void BM_FullColourToneChange(benchmark::State& state) {
  app::AdjustForm& adjust = *app::Form1->AdjustForm1;
  app::Form1->FullColour1->trigger();
  Change(adjust.BrightnessSlider, 12);
  if (ConvertsInColourAsTheCore(state)) {
    int step = 0;
    for (auto _ : state) Change(adjust.BrightnessSlider, (++step % 2) ? 10 : 14);
  }
  adjust.ResetButton->click();
  app::Form1->FullColour1->trigger();
}
BENCHMARK(BM_FullColourToneChange)->Unit(benchmark::kMillisecond);

// A brightness slider step with the C64 Screen open at 3x (1,078 x 816 on PAL pixels), showing
// the program: the program written and read back, both frames, the seen-flicker map and the four
// pictures enlarged, beside the main window's own work. Grey (colour:0) in Blend, or Full Colour
// (colour:1) as a Flicker map. Before timing, what the screen blends must be the right picture.
void BM_ScreenToneChange(benchmark::State& state) {
  app::TForm1& form = *app::Form1;
  app::AdjustForm& adjust = *form.AdjustForm1;
  app::ScreenForm& screen = *form.ScreenForm1;
  const bool colour = state.range(0) != 0;
  // The right picture in the C64's colours, as the screen shows them.
  const bool colours = form.ShowC64Colours1->isChecked();
  if (!colours) form.ShowC64Colours1->trigger();
  if (colour) form.FullColour1->trigger();
  screen.SetMode(colour ? app::ScreenMode::kFlickerMap : app::ScreenMode::kBlend);
  screen.SetZoom(3);
  form.C64Screen1->trigger();
  Change(adjust.BrightnessSlider, 12);
  if (!screen.Frames() || screen.Frames()->blend != form.Image2->Picture() ||
      screen.View->Shown().size() != QSize(1078, 816)) {
    state.SkipWithError("the C64 Screen does not show the right picture at 3x");
  } else {
    int step = 0;
    for (auto _ : state) Change(adjust.BrightnessSlider, (++step % 2) ? 10 : 14);
  }
  screen.hide();
  adjust.ResetButton->click();
  if (colour) form.FullColour1->trigger();
  if (!colours) form.ShowC64Colours1->trigger();
}
BENCHMARK(BM_ScreenToneChange)->ArgName("colour")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The left picture must be the core's framing of the picture the reader gives the window.
bool FramesAsTheCore(benchmark::State& state) {
  picture::ReadOptions whole;
  whole.corner = false;
  whole.whole = true;
  const bitmap::Bitmap framed = imaging::Frame(
      picture::ReadPicture(Window().file.toStdString(), whole).whole, app::Form1->Adjustments());
  if (app::Form1->Image1->Picture() != framed) {
    state.SkipWithError("the window's framing is not the core's");
    return false;
  }
  return true;
}

void ChooseFill(app::AdjustForm& adjust) {
  adjust.FramingBox->setCurrentIndex(
      adjust.FramingBox->findData(static_cast<int>(imaging::Framing::kFill)));
  QApplication::processEvents();
}

// Fill's gravity, left and right (the 640 x 400 picture is cut at its sides on PAL pixels): each
// a new crop of the picture the window resampled when fill was chosen.
void BM_GravityChange(benchmark::State& state) {
  app::AdjustForm& adjust = *app::Form1->AdjustForm1;
  ChooseFill(adjust);
  const int sides[] = {adjust.GravityBox->findData(static_cast<int>(imaging::Gravity::kWest)),
                       adjust.GravityBox->findData(static_cast<int>(imaging::Gravity::kEast))};
  adjust.GravityBox->setCurrentIndex(sides[0]);
  QApplication::processEvents();
  if (!FramesAsTheCore(state) || !ConvertsAsTheCore(state)) return;
  int step = 0;
  for (auto _ : state) {
    adjust.GravityBox->setCurrentIndex(sides[++step % 2]);
    QApplication::processEvents();
  }
  adjust.ResetButton->click();
}
BENCHMARK(BM_GravityChange)->Unit(benchmark::kMillisecond);

// Fill's pixel aspect, PAL and NTSC: the whole picture resampled again.
void BM_AspectChange(benchmark::State& state) {
  app::AdjustForm& adjust = *app::Form1->AdjustForm1;
  ChooseFill(adjust);
  const int aspects[] = {adjust.AspectBox->findData(static_cast<int>(imaging::PixelAspect::kPal)),
                         adjust.AspectBox->findData(static_cast<int>(imaging::PixelAspect::kNtsc))};
  adjust.AspectBox->setCurrentIndex(aspects[1]);
  QApplication::processEvents();
  if (!FramesAsTheCore(state) || !ConvertsAsTheCore(state)) return;
  int step = 0;
  for (auto _ : state) {
    adjust.AspectBox->setCurrentIndex(aspects[++step % 2]);
    QApplication::processEvents();
  }
  adjust.ResetButton->click();
}
BENCHMARK(BM_AspectChange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The C64 Screen's kept settings go to a folder of the benchmark's own.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QApplication application(argc, argv);
  Window();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
