#pragma once
// The Adjust Picture tool window: how the picture is framed, turned grey and toned before it is
// dithered, the core's dithers beyond the main window's four buttons, and how much Full Colour's
// interlaced picture may flicker.

#include "imaging/Adjustments.h"
#include "imaging/ColourConversion.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <initializer_list>

class QCheckBox;
class QComboBox;
class QLabel;
class QMainWindow;
class QPushButton;
class QSlider;

namespace quellmoor::app {

// Non-modal, beside the main window; closing it only hides it, and the settings stay. Every
// change of a control emits Changed with all the settings, or DitherChosen, or FlickerChosen;
// Reset emits Reset alone, after putting every control back to the defaults.
class AdjustForm : public QWidget {
  Q_OBJECT

 public:
  explicit AdjustForm(QWidget* parent);

  QComboBox* FramingBox;
  QComboBox* GravityBox;   // enabled for kFill only
  QComboBox* AspectBox;    // enabled for kFit and kFill
  QPushButton* PadButton;  // fit's border colour, chosen in a colour dialog; enabled for kFit only
  QComboBox* GreyBox;
  QSlider* BrightnessSlider;  // -100..100
  QLabel* BrightnessValue;
  QSlider* ContrastSlider;  // -100..100
  QLabel* ContrastValue;
  QSlider* GammaSlider;  // -100..100 for gamma 0.2..5 on a logarithmic scale, 1 in the middle
  QLabel* GammaValue;
  QCheckBox* AutoLevelsBox;
  QComboBox* DitherBox;   // "Dithering buttons", then each extra method of imaging::kDitherMethods
  QComboBox* FlickerBox;  // Full Colour's flicker: imaging::kColourFlickers, medium at first
  QPushButton* ResetButton;

  // The settings the controls show.
  imaging::Adjustments Values() const;

  // Shows `values` in the controls without emitting anything.
  void SetValues(const imaging::Adjustments& values);

  // The index into imaging::kDitherMethods of the extra dither chosen, or -1 for the main
  // window's buttons.
  int ChosenDither() const;

  // Shows "Dithering buttons" in the dither choice without emitting anything.
  void ShowButtonsChosen();

  // Moves the window (hidden, before it is shown) and, where that makes room, `mainWindow`, as
  // PlaceToolWindow says for the main window's frame, its menu bar and `pictures`, its picture
  // controls.
  void PlaceBeside(QMainWindow* mainWindow, std::initializer_list<const QWidget*> pictures);

  // The flicker level chosen.
  imaging::ColourFlicker ChosenFlicker() const;
  // Shows `level` in the flicker choice without emitting anything.
  void ShowFlicker(imaging::ColourFlicker level);

  // The gamma a slider position stands for: 5^(position / 100), to two decimals.
  static double GammaAt(int position);

 signals:
  void Changed(const imaging::Adjustments& values);
  void DitherChosen(int method);  // as ChosenDither()
  void FlickerChosen(imaging::ColourFlicker level);
  void Reset();

 private:
  void ShowNumbers();
  void EmitChanged();
  void ChoosePad();

  bitmap::Pixel pad_ = bitmap::kBlack;
};

// Where a tool window goes beside the main window, and where the main window goes to make room.
struct ToolPlacement {
  QPoint main;  // the main window frame's top-left
  QPoint tool;  // the tool window frame's top-left
  friend bool operator==(const ToolPlacement&, const ToolPlacement&) = default;
};

// Places a tool window's frame of size `tool` beside the main window's frame `main`, whose
// pictures lie at `pictures` (screen coordinates), on a screen whose free area (without panels
// and docks) is `available`, `gap` pixels apart:
//   - where the screen is wide enough for both side by side: right of the main window, else left
//     of it, else right of it with the main window moved left (or right, off the screen's left
//     edge) just far enough;
//   - else, where it is high enough for both, below the main window, the main window moved up
//     just far enough;
//   - else where it covers the least of the main window's menu bar `menu`, then of the pictures,
//     then of the main window, inside the screen, the main window left where it is.
// Beside the main window its top is the main window's, moved up as far as needed to keep it on
// the screen, never above it. The tool window is kept inside the screen wherever it fits.
ToolPlacement PlaceToolWindow(const QRect& main, const QList<QRect>& pictures, const QSize& tool,
                              const QRect& available, int gap, const QRect& menu = {});

inline constexpr int kToolWindowGap = 8;

}  // namespace quellmoor::app
