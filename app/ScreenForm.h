#pragma once
// The C64 Screen tool window: the picture as the C64 shows the file a save or an export writes,
// within its border, at the C64's pixel aspect and a whole zoom, blended as the eye sees it,
// frame by frame, or as a map of its flicker.

#include "imaging/Adjustments.h"
#include "imaging/ColourConversion.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

#include "conversion/Formats.h"
#include "conversion/Screen.h"

class QComboBox;
class QLabel;
class QMainWindow;
class QScrollArea;
class QWheelEvent;

namespace quellmoor::app {

enum class ScreenMode { kBlend, kFrames, kFlickerMap };

// The zoom choice: Auto is the largest whole zoom that fits the window, 1..6 that zoom, Fit as
// large as fits, not a whole zoom.
inline constexpr int kAutoZoom = 0;
inline constexpr int kFitZoom = 7;
inline constexpr int kLargestZoom = 6;

// The screen's size on the monitor at whole zoom `zoom`: `zoom` monitor pixels a C64 pixel high,
// and `zoom` times the pixel aspect wide (PAL's 0.936, NTSC's 0.75, square 1), rounded.
QSize ZoomedScreen(const conversion::ScreenGeometry& screen, imaging::PixelAspect aspect, int zoom);
// The largest whole zoom, 1..kLargestZoom, at which the screen fits `room`; 1 where none does.
int LargestZoom(const conversion::ScreenGeometry& screen, imaging::PixelAspect aspect, QSize room);

// Where the screen is painted: centred, on a dark surround.
class ScreenView : public QWidget {
  Q_OBJECT

 public:
  explicit ScreenView(QWidget* parent);
  void Show(const QImage& image);
  const QImage& Shown() const noexcept { return shown_; }

 signals:
  void ZoomStep(int step);  // Ctrl + wheel: +1 larger, -1 smaller

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QImage shown_;
};

// Non-modal; closing it only hides it. Its size, view and zoom are kept (QSettings) from the
// first time it is used.
class ScreenForm : public QWidget {
  Q_OBJECT

 public:
  explicit ScreenForm(QWidget* parent);
  ~ScreenForm() override;

  QComboBox* FormatBox;   // the file shown: each format of conversion::kFormats with a file
  QComboBox* ModeBox;     // Blend, Frames, Flicker map
  QComboBox* ZoomBox;     // Auto, 1x..6x, Fit
  QComboBox* FlickerBox;  // Full Colour's flicker, as Adjust Picture's
  QLabel* FlickerMean;    // the picture's mean seen flicker, beside FlickerBox
  QLabel* Note;           // what the view shows: the file, the frames' rate, the zoom
  QScrollArea* Scroll;
  ScreenView* View;

  // The format shown, and its choice (from a save or an export, or the user's).
  conversion::Format ShownFormat() const;
  void ShowFormat(conversion::Format format);  // emits FormatChosen

  // The frames of the file shown; a new picture or setting repaints at once.
  void SetFrames(conversion::FileOnScreen frames, imaging::PixelAspect aspect);
  // Nothing to show.
  void Clear();
  const std::optional<conversion::FileOnScreen>& Frames() const noexcept { return frames_; }
  imaging::PixelAspect Aspect() const noexcept { return aspect_; }

  ScreenMode Mode() const;
  void SetMode(ScreenMode mode);
  // The zoom chosen (kAutoZoom, 1..6, kFitZoom) and the one in use (1..6, or 0 for Fit).
  int ChosenZoom() const;
  int ZoomInUse() const noexcept { return zoomInUse_; }
  void SetZoom(int zoom);
  void StepZoom(int step);

  // Frames mode: 0 while frame A is shown, 1 for frame B.
  int ShownFrame() const noexcept { return shownFrame_; }
  // How often the frames change, in ms: two of the screen's refreshes.
  int FrameInterval() const noexcept { return frameTimer_.interval(); }
  const QTimer& FrameTimer() const noexcept { return frameTimer_; }
  // The mean seen flicker of the frames shown, if they are there.
  std::optional<double> MeanFlicker() const noexcept { return meanFlicker_; }

  // Shows `level` in the flicker choice without emitting anything.
  void ShowFlicker(imaging::ColourFlicker level);

  // Moves the window beside the main window, as the Adjust Picture window is placed.
  void PlaceBeside(QMainWindow* mainWindow, std::initializer_list<const QWidget*> pictures);

 signals:
  void FormatChosen(conversion::Format format);
  void FlickerChosen(imaging::ColourFlicker level);
  void Shown();  // when it is opened, so that the picture is made for it

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Rebuild();  // the scaled pictures from the frames, then Repaint
  void Repaint();  // the picture of the mode (and frame) into the view
  void ShowNote();
  void Remember() const;
  QImage Scaled(const bitmap::Bitmap& display) const;

  std::optional<conversion::FileOnScreen> frames_;
  imaging::PixelAspect aspect_ = imaging::PixelAspect::kPal;
  std::optional<double> meanFlicker_;
  bitmap::Bitmap heat_;                          // the flicker map, 320 x 200
  QImage blend_, frameA_, frameB_, heatScaled_;  // scaled, with the border
  int zoomInUse_ = 1;
  int shownFrame_ = 0;
  QTimer frameTimer_;
  double refreshRate_ = 60;
  bool remember_ = false;  // once shown: the settings are the user's
};

}  // namespace quellmoor::app
