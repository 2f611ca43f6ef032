#pragma once
// A picture on a window: empty until something is drawn into it, then painted unscaled at its
// top-left corner. Where no picture lies the window's face shows through.

#include "bitmap/Bitmap.h"

#include <QImage>
#include <QWidget>

namespace quellmoor::app {

class PictureControl : public QWidget {
 public:
  explicit PictureControl(QWidget* parent);

  // The control's picture: empty before the first Draw, afterwards the size the control had then.
  const bitmap::Bitmap& Picture() const noexcept { return picture_; }

  // Copies `source` into the picture at (0, 0), one to one; what lies outside the picture is
  // dropped. The first call makes the picture, white, at the control's size.
  void Draw(const bitmap::Bitmap& source);

  // Shows `graphic` instead, as it is (the banner). Picture() stays as it was.
  void SetGraphic(const QImage& graphic);

  // What the control paints at its top-left: null while it is empty.
  const QImage& Shown() const noexcept { return shown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bitmap::Bitmap picture_;
  QImage shown_;
};

}  // namespace quellmoor::app
