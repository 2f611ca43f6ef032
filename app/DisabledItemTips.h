#pragma once
// The status tips of disabled menu items, which say why an item is disabled.

#include <QObject>
#include <QString>

#include <initializer_list>

class QEvent;
class QMenu;
class QWidget;

namespace quellmoor::app {

// Shows the status tip of a disabled menu item while the pointer rests on it. Qt's menus show a
// tip only for the item they highlight, and the style highlights no disabled item; a disabled
// item's tip is what says why it is disabled. Owned by `window`.
class DisabledItemTips : public QObject {
 public:
  DisabledItemTips(QWidget* window, std::initializer_list<QMenu*> menus);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Show(const QString& tip);

  QWidget* window_;
  QString shown_;
};

}  // namespace quellmoor::app
