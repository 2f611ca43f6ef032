/*
 * Keeps two images: picture_, the pixels that Draw accumulates, and shown_, the QImage that
 * painting uses. Draw copies into the first and rebuilds the second from it, while SetGraphic
 * replaces just the second, so a later Draw brings the accumulated pixels back.
 */
#include "PictureControl.h"

#include <QPainter>

#include <algorithm>

namespace quellmoor::app {

PictureControl::PictureControl(QWidget* parent) : QWidget(parent) {}

void PictureControl::Draw(const bitmap::Bitmap& source) {
  // The size is fixed here: resizing the control later leaves it unchanged, and a smaller source
  // leaves older pixels beyond its edges.
  if (picture_.Empty()) picture_ = bitmap::Bitmap(width(), height());
  const int columns = std::min(source.Width(), picture_.Width());
  const int rows = std::min(source.Height(), picture_.Height());
  for (int y = 0; y < rows; ++y) std::copy_n(source.ScanLine(y), columns, picture_.ScanLine(y));

  // Our pixels are 0xXXRRGGBB with X free; QImage's RGB32 wants 0xFF there.
  QImage shown(picture_.Width(), picture_.Height(), QImage::Format_RGB32);
  for (int y = 0; y < picture_.Height(); ++y) {
    const bitmap::Pixel* from = picture_.ScanLine(y);
    auto* to = reinterpret_cast<QRgb*>(shown.scanLine(y));
    for (int x = 0; x < picture_.Width(); ++x) to[x] = from[x] | 0xFF000000u;
  }
  shown_ = shown;
  update();
}

void PictureControl::SetGraphic(const QImage& graphic) {
  shown_ = graphic;
  update();
}

void PictureControl::paintEvent(QPaintEvent*) {
  if (shown_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, shown_);
}

}  // namespace quellmoor::app
