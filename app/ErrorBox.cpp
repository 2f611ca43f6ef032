/*
 * Runs commands so that their exceptions end in a message box instead of leaving the event
 * handler. RunGuarded picks the text, and ShowErrorBox punctuates it and titles it with the
 * program's name.
 */
#include "ErrorBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include <exception>
#include <new>

namespace quellmoor::app {

QString ApplicationTitle(const QString& executablePath) {
  // The file name alone, whatever folder it was started from.
  const QString name = executablePath.section(QLatin1Char('/'), -1);
  // Up to the first dot: QUELLMOOR.EXE becomes Quellmoor. The first character keeps its case, and
  // a name that starts with a dot gives an empty title.
  const QString stem = name.section(QLatin1Char('.'), 0, 0);
  if (stem.isEmpty()) return stem;
  return stem.left(1) + stem.mid(1).toLower();
}

QString ApplicationTitle() {
  const QStringList arguments = QCoreApplication::arguments();
  return arguments.isEmpty() ? QString() : ApplicationTitle(arguments.first());
}

QString WithFullStop(const QString& message) {
  // Compares character codes, so a message ending in '!', ')' or a space is left alone as well.
  if (message.isEmpty() || message.back() <= QLatin1Char('.')) return message;
  return message + QLatin1Char('.');
}

void ShowErrorBox(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), WithFullStop(message), QMessageBox::Ok,
                  parent);
  // Messages carry file names, which must never be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void RunGuarded(QWidget* parent, const std::function<void()>& command) {
  QString message;
  try {
    command();
    return;
  } catch (const std::bad_alloc&) {
    // Caught before std::exception, its base class, which would otherwise take it.
    message = QStringLiteral("Out of memory");
  } catch (const std::exception& error) {
    message = QString::fromStdString(error.what());
  } catch (...) {
    message = QStringLiteral("Unknown error");
  }
  // Outside the handlers, so the exception is gone before the box starts its own event loop.
  ShowErrorBox(parent, message);
}

}  // namespace quellmoor::app
