#include "AboutForm.h"

#include "Banner.h"
#include "MainForm.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace quellmoor::app {

namespace {

QLabel* NewLabel(const QString& text, QWidget* parent, int left, int top, int width) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(left, top, std::max(width, label->sizeHint().width()), 13);
  return label;
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  // A title bar with no buttons at all, and a border that can be dragged.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("About"));
  setFont(WindowFont(font()));

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setGeometry(64, 64, 57, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { done(1); });
  Label1 = NewLabel(QStringLiteral("Quellmoor"), this, 8, 8, 160);
  // The version is the project's (CMake project(VERSION)), as quellmoor-convert --version shows.
  Label2 = NewLabel(QStringLiteral("V" QUELLMOOR_VERSION), this, 72, 24, 22);
  Label3 = NewLabel(QLatin1String(kMakersNotice), this, 0, 40, 184);
  Label3->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  Button1->setObjectName(QStringLiteral("Button1"));
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2->setObjectName(QStringLiteral("Label2"));
  Label3->setObjectName(QStringLiteral("Label3"));
  Button1->setFocus();

  // 196 x 125 outside with a sizeable frame and a caption leaves this much inside.
  resize(188, 98);
  move(192, 107);  // as placed, not centred on the main window
}

void TForm2::keyPressEvent(QKeyEvent* event) {
  // No button of the box answers Escape.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace quellmoor::app
