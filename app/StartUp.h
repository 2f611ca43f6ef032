#pragma once
// Start-up: the two windows and the message loop.

#include "Banner.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace quellmoor::app {

class TForm1;
class TForm2;

// The main window and the About box while they exist; null otherwise.
inline TForm1* Form1 = nullptr;
inline TForm2* Form2 = nullptr;

// The program's two windows, made in start-up order (the main window, then the hidden About box)
// and kept until the object is destroyed; Form1 and Form2 point at them meanwhile. Throws what
// making them throws (BannerError for a banner that cannot be decoded).
class Windows {
 public:
  explicit Windows(const QByteArray& bannerJpeg = StoredBanner());
  ~Windows();
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

 private:
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TForm2> form2_;
};

// The program: makes the windows, shows the main window and runs the message loop until Quit or
// the closing of the main window. A failure on the way is shown in the error box. Returns the
// exit status, always 0. Needs the QApplication.
// A `startFile` (the file named on the command line) is opened once the main window shows, as
// TForm1::OpenFile opens it: a failure shows the error box and the window stays.
int RunQuellmoor(const QByteArray& bannerJpeg = StoredBanner(), const QString& startFile = {});

}  // namespace quellmoor::app
