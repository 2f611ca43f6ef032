/*
 * Extends Qt's file dialog so that confirming a pattern filters the list instead of ending the
 * dialog. SetFileName fills the box before Execute runs the modal loop; accept then filters and
 * stays open, or hands the name to Qt.
 */
#include "FileDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QStringList>

namespace quellmoor::app {

namespace {

bool HasWildcards(const QString& name) {
  return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// Finds Qt's own line edit by its object name, which exists only in the non-native dialog; callers
// check for null.
QLineEdit* FileNameBox(const QFileDialog& dialog) {
  return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

}  // namespace

FileDialog::FileDialog(QWidget* parent, AcceptMode mode) : QFileDialog(parent) {
  setOption(DontUseNativeDialog);
  setOption(DontConfirmOverwrite);
  setAcceptMode(mode);
  setFileMode(AnyFile);
}

void FileDialog::SetFileName(const QString& name) {
  if (name.isEmpty()) {
    if (QLineEdit* box = FileNameBox(*this)) box->clear();
    return;
  }
  if (HasWildcards(name)) {
    setNameFilter(name);
    if (QLineEdit* box = FileNameBox(*this)) box->setText(name);
    return;
  }
  selectFile(name);
}

QString FileDialog::FileNameText() const {
  const QLineEdit* box = FileNameBox(*this);
  return box ? box->text() : QString();
}

bool FileDialog::Execute() { return exec() == Accepted; }

// Empty when nothing is selected.
QString FileDialog::FileName() const { return selectedFiles().value(0); }

void FileDialog::accept() {
  const QString typed = FileNameText();
  if (!HasWildcards(typed)) {
    QFileDialog::accept();
    return;
  }
  // "pictures/*.bmp" opens the folder and lists what matches there.
  const qsizetype slash = typed.lastIndexOf(QLatin1Char('/'));
  if (slash >= 0) {
    const QString folder = typed.left(slash + 1);
    setDirectory(QDir(directory()).absoluteFilePath(folder));
  }
  setNameFilter(typed.mid(slash + 1));
  if (QLineEdit* box = FileNameBox(*this)) box->setText(typed.mid(slash + 1));
}

void FileDialog::done(int result) {
  QFileDialog::done(result);
  if (QLineEdit* box = FileNameBox(*this); box != nullptr && box->completer() != nullptr)
    box->completer()->popup()->hide();
}

}  // namespace quellmoor::app
