#pragma once
// The About box Form2: the product's title, its version and the maker's notice.

#include <QDialog>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace quellmoor::app {

// Made once, hidden, and shown modally by the About command as often as it is chosen; between
// showings it is only hidden, so a place the user gave it stays. OK ends the showing with
// result 1; Escape does nothing.
class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  QPushButton* Button1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace quellmoor::app
