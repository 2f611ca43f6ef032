/*
 * Makes both windows, publishes them as Form1 and Form2, and runs the event loop while they exist.
 */
#include "StartUp.h"

#include "AboutForm.h"
#include "ErrorBox.h"
#include "MainForm.h"

#include <QApplication>

namespace quellmoor::app {

Windows::Windows(const QByteArray& bannerJpeg) {
  try {
    form1_ = std::make_unique<TForm1>(bannerJpeg);
    Form1 = form1_.get();
    form2_ = std::make_unique<TForm2>();
    Form2 = form2_.get();
  } catch (...) {
    Form1 = nullptr;  // the window it named is gone with this object
    throw;
  }
}

// The pointers are cleared first, while both windows still exist; the members then go in reverse
// order, form2_ before form1_.
Windows::~Windows() {
  Form2 = nullptr;
  Form1 = nullptr;
}

int RunQuellmoor(const QByteArray& bannerJpeg, const QString& startFile) {
  RunGuarded(nullptr, [&bannerJpeg, &startFile] {
    Windows windows(bannerJpeg);
    Form1->show();
    if (!startFile.isEmpty()) Form1->OpenFile(startFile);
    QApplication::exec();
  });
  return 0;
}

}  // namespace quellmoor::app
