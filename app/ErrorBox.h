#pragma once
// The error box that shows a command's failure, and the two rules for its text and title.

#include <QString>

#include <functional>

class QWidget;

namespace quellmoor::app {

// The application title as the error box shows it: the file name of `executablePath` up to its
// first '.', its first letter as it is and the rest in lower case
// ("/opt/bin/QuellMoor.bin" -> "Quellmoor").
QString ApplicationTitle(const QString& executablePath);

// The title for this run, from the program's own argv[0]. Needs a QCoreApplication.
QString ApplicationTitle();

// `message` with a full stop appended when it is not empty and its last character sorts after
// '.': "Bitmap image is not valid" gains one; a message ending in '.', a space, a line break or
// any other character up to '.' is shown as it is.
QString WithFullStop(const QString& message);

// Shows `message` (full stop added) in a modal box: critical icon, title ApplicationTitle(), one
// OK button. Returns when the user has closed it. `parent` may be null.
void ShowErrorBox(QWidget* parent, const QString& message);

// Runs `command`. An exception that ends it is shown in the error box, centred on `parent`, and
// goes no further: nothing a command throws may reach Qt's event loop.
void RunGuarded(QWidget* parent, const std::function<void()>& command);

}  // namespace quellmoor::app
