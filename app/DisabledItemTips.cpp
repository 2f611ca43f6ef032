#include "DisabledItemTips.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusTipEvent>

namespace quellmoor::app {

DisabledItemTips::DisabledItemTips(QWidget* window, std::initializer_list<QMenu*> menus)
    : QObject(window), window_(window) {
  for (QMenu* menu : menus) menu->installEventFilter(this);
}

bool DisabledItemTips::eventFilter(QObject* watched, QEvent* event) {
  // Not a menu any more while it is being destroyed.
  const auto* menu = qobject_cast<const QMenu*>(watched);
  if (menu == nullptr) return false;
  if (event->type() == QEvent::MouseMove) {
    const QAction* item = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    // An enabled item's own tip too (the menu shows it as well), so that one replaces this.
    Show(item != nullptr ? item->statusTip() : QString());
  } else if (event->type() == QEvent::Hide || event->type() == QEvent::Leave) {
    Show({});
  }
  return false;
}

void DisabledItemTips::Show(const QString& tip) {
  if (tip == shown_) return;
  shown_ = tip;
  QStatusTipEvent status(tip);
  QCoreApplication::sendEvent(window_, &status);
}

}  // namespace quellmoor::app
