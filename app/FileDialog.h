#pragma once
// The file chooser of the Open and save commands.

#include <QFileDialog>
#include <QString>

namespace quellmoor::app {

// Qt's own dialog on every platform, with no filter, title, default suffix or initial folder
// set, and no question before an existing name is chosen (the save commands ask themselves,
// about the name they will really write). Any name may be chosen, existing or not. As in the
// system dialogs, a name with wildcards ("*.bmp") in the file-name box is no choice: confirming
// it lists the matching names instead.
class FileDialog : public QFileDialog {
  Q_OBJECT

 public:
  FileDialog(QWidget* parent, AcceptMode mode);

  // Puts `name` in the file-name box; a full path also opens its folder, a pattern with wildcards
  // also lists only the matching names, and an empty name clears the box.
  void SetFileName(const QString& name);

  // The text in the file-name box.
  QString FileNameText() const;

  // Shows the dialog, modal. True when the user confirmed a name.
  bool Execute();

  // The full path of the name confirmed last.
  QString FileName() const;

  // Confirms the name in the box, or applies it as a pattern when it has wildcards.
  void accept() override;

  // Closes the dialog and the file-name box's completion list with it: Qt leaves the list on
  // screen when Return confirms a typed name, where it swallows the next click.
  void done(int result) override;
};

}  // namespace quellmoor::app
