#pragma once
// The window's artwork: the banner, a JPEG decoded with libjpeg, and the icon.

#include <QByteArray>
#include <QByteArrayView>
#include <QIcon>
#include <QImage>

#include <stdexcept>

namespace quellmoor::app {

// A picture that could not be decoded. what() says why, ready to show.
class BannerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes JPEG data (grey or colour, baseline or progressive) into an RGB image of the picture's
// own size. Data libjpeg would only warn about (a truncated or damaged stream) is an error too.
// Throws BannerError.
QImage DecodeJpeg(QByteArrayView jpeg);

// The banner compiled into the program: a 600 x 60 baseline JPEG. Empty if it is missing.
QByteArray StoredBanner();

// The program's icon MAINICON: one 32 x 32 picture in 16 colours.
QIcon MainIcon();

}  // namespace quellmoor::app
