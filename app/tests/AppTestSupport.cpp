/*
 * Drives the windows from a test and supplies the pictures, files and expected results to compare
 * with. A command under test blocks in a modal window's own event loop, so the ModalScript has to
 * exist before the command starts: its timer fires inside that loop and hands each new modal
 * window to the next step. ChooseFile and Press report a test failure and close a window that is
 * not what they expect, which lets the blocked command return. ConvertWithCore and CoreResult
 * compute expected output without any window.
 */
#include "AppTestSupport.h"

#include "imaging/Conversion.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <stdexcept>

namespace quellmoor::app::testing {

namespace {

constexpr int kPollMilliseconds = 10;
constexpr int kStuckMilliseconds = 10000;

// Dialogs are rejected rather than closed, so that a waiting exec() returns with a rejected
// result.
void Close(QWidget* window) {
  if (auto* dialog = qobject_cast<QDialog*>(window)) {
    dialog->reject();
    // A box that ignores reject (the About box has no Escape) is ended directly.
    if (dialog->isVisible()) dialog->done(QDialog::Rejected);
  } else {
    window->close();
  }
}

QString Describe(const QWidget* window) {
  return QStringLiteral("%1 \"%2\"")
      .arg(QLatin1String(window->metaObject()->className()), window->windowTitle());
}

// Lowest byte first, overwriting bytes already in the array: 54 in 4 bytes becomes 36 00 00 00 in
// hexadecimal. The caller must have sized the array to hold offset + size bytes.
void PutLittleEndian(QByteArray& bytes, int offset, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

ModalScript::ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start(kPollMilliseconds);
}

ModalScript::~ModalScript() { timer_.stop(); }

// Runs at each timer tick and gives a window one step per showing. handled_ remembers the window
// already served, and next_ the step to use for the following one.
void ModalScript::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) {
    // With no modal window left, the same dialog object counts as new when it is shown again.
    handled_ = nullptr;
    return;
  }
  // Still the window served before: its step gets time to take effect. After ten seconds it is
  // reported and closed, since otherwise the command waiting on it would never return.
  if (modal == handled_) {
    if (sinceStep_.elapsed() > kStuckMilliseconds) {
      QTest::qFail(qPrintable("left open: " + Describe(modal)), __FILE__, __LINE__);
      Close(modal);
    }
    return;
  }
  handled_ = modal;
  sinceStep_.start();
  // More windows than steps: the extra one is noted in unexpected_, not failed here, and closed so
  // that the command can go on.
  if (next_ >= steps_.size()) {
    unexpected_ << Describe(modal);
    Close(modal);
    return;
  }
  steps_[next_++](modal);
  // A window the step closed may be shown again by the next command before the next poll.
  if (!modal->isVisible()) handled_ = nullptr;
}

// The name is captured by value, so the step may outlive the caller's string. The child widgets
// are looked up by the object names used in Qt's own file dialog, so the step needs that dialog
// and not the platform's native one.
ModalScript::Step ChooseFile(const QString& name) {
  return [name](QWidget* window) {
    auto* dialog = qobject_cast<QFileDialog*>(window);
    auto* box = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    auto* buttons =
        dialog ? dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")) : nullptr;
    if (box == nullptr || buttons == nullptr) {
      QTest::qFail(qPrintable("not a file dialog: " + Describe(window)), __FILE__, __LINE__);
      Close(window);
      return;
    }
    QPushButton* confirm = nullptr;
    // Looked up by role because the confirming button differs: Open and Save both have AcceptRole.
    for (QAbstractButton* button : buttons->buttons())
      if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
        confirm = qobject_cast<QPushButton*>(button);
    // Typed as a user types: into the focused box. Only then does the dialog drop a name selected
    // in its list (the one it started with) in favour of the typed one, and never put a name it
    // selects later, once the folder has loaded, into the box. The button is pressed at once,
    // with no events in between, so the folder's loading cannot come between name and press.
    dialog->activateWindow();
    // qFail records the failure but does not leave the function; here the step carries on and
    // still tries the name.
    if (!QTest::qWaitForWindowActive(dialog))
      QTest::qFail("the dialog is not active", __FILE__, __LINE__);
    box->setFocus(Qt::OtherFocusReason);
    box->setText(name);
    // Tested after the name is entered, because the dialog enables the button according to the
    // text in the box.
    if (confirm == nullptr || !confirm->isEnabled()) {
      QTest::qFail("the dialog's confirm button is missing or disabled", __FILE__, __LINE__);
      Close(window);
      return;
    }
    confirm->click();
  };
}

// Clicks the Cancel button of a file dialog as a user would. Any other window, or a file dialog
// without that button, goes through Close instead.
ModalScript::Step Cancel() {
  return [](QWidget* window) {
    if (auto* dialog = qobject_cast<QFileDialog*>(window)) {
      auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      if (QPushButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr) {
        QTest::mouseClick(cancel, Qt::LeftButton);
        return;
      }
    }
    Close(window);
  };
}

// Works on message boxes alone; a different window and a box lacking the button both end in the
// same failure.
ModalScript::Step Press(QMessageBox::StandardButton which) {
  return [which](QWidget* window) {
    auto* box = qobject_cast<QMessageBox*>(window);
    QAbstractButton* button = box ? box->button(which) : nullptr;
    if (button == nullptr) {
      QTest::qFail(qPrintable("no such button in " + Describe(window)), __FILE__, __LINE__);
      Close(window);
      return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
  };
}

// The check runs first, while the window is still open, because the following step may close it. A
// failure recorded in the check does not stop that step, so the window is still dealt with.
ModalScript::Step Inspect(std::function<void(QWidget*)> check, ModalScript::Step then) {
  return [check = std::move(check), then = std::move(then)](QWidget* window) {
    check(window);
    then(window);
  };
}

// The step holds a reference to seen, which must therefore live until the script has run. For a
// window that is not a message box seen stays unchanged, and the Press that follows reports its
// own failure and closes it.
ModalScript::Step ReadErrorBox(ErrorBoxSeen& seen) {
  return Inspect(
      [&seen](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box == nullptr) {
          QTest::qFail(qPrintable("not a message box: " + Describe(window)), __FILE__, __LINE__);
          return;
        }
        seen.text = box->text();
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        seen.buttons = static_cast<int>(box->buttons().size());
        seen.modal = box->isModal();
      },
      Press(QMessageBox::Ok));
}

// The same size and seed give the same picture, as the unsigned arithmetic wraps identically
// everywhere. Noise comes from the top six bits, since the low bits of such a generator repeat
// after short periods.
bitmap::Bitmap PatternPicture(int width, int height, std::uint32_t seed) {
  bitmap::Bitmap picture(width, height);
  std::uint32_t state = seed;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 26);  // 0-63
      const auto channel = [&](int ramp) {
        // Sums past 255 wrap to dark values, giving hard edges within the ramps: 255 + 63 = 318
        // becomes 62.
        return static_cast<std::uint8_t>((ramp + noise) & 0xFF);
      };
      picture.Set(x, y,
                  bitmap::Rgb(channel(x * 255 / std::max(1, width - 1)),
                              channel(y * 255 / std::max(1, height - 1)), channel((x + y) * 2)));
    }
  }
  return picture;
}

void WriteBmp24(const QString& path, const bitmap::Bitmap& picture) {
  // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15 + 3) / 4 * 4
  // gives 16.
  const int rowBytes = (picture.Width() * 3 + 3) / 4 * 4;
  const int pixelBytes = rowBytes * picture.Height();
  // 54 is the 14-byte file header plus the 40-byte information header. Zero filling also sets the
  // padding and the fields not written below, among them the compression field, where 0 means
  // uncompressed.
  QByteArray file(54 + pixelBytes, '\0');
  file[0] = 'B';
  file[1] = 'M';
  PutLittleEndian(file, 2, static_cast<std::uint32_t>(file.size()), 4);
  PutLittleEndian(file, 10, 54, 4);
  PutLittleEndian(file, 14, 40, 4);
  PutLittleEndian(file, 18, static_cast<std::uint32_t>(picture.Width()), 4);
  PutLittleEndian(file, 22, static_cast<std::uint32_t>(picture.Height()), 4);
  PutLittleEndian(file, 26, 1, 2);
  PutLittleEndian(file, 28, 24, 2);
  PutLittleEndian(file, 34, static_cast<std::uint32_t>(pixelBytes), 4);
  for (int y = 0; y < picture.Height(); ++y) {
    // For a height of 200, y = 0 lands in stored row 199, the last in the file.
    const int row = 54 + (picture.Height() - 1 - y) * rowBytes;  // bottom-up
    for (int x = 0; x < picture.Width(); ++x) {
      const bitmap::Pixel p = picture.At(x, y);
      file[row + 3 * x] = static_cast<char>(bitmap::Blue(p));
      file[row + 3 * x + 1] = static_cast<char>(bitmap::Green(p));
      file[row + 3 * x + 2] = static_cast<char>(bitmap::Red(p));
    }
  }
  WriteWholeFile(path, file);
}

// A file that cannot be read arrives as an empty array and is rejected by the header test, so it
// throws like a malformed one.
bitmap::Bitmap ReadPpm(const QString& path) {
  const QByteArray file = ReadWholeFile(path);
  // "P6" width height maxval, each after white space, then one white-space byte and the pixels.
  QList<QByteArray> fields;
  qsizetype at = 0;
  while (fields.size() < 4 && at < file.size()) {
    while (at < file.size() && QChar::isSpace(file[at])) ++at;
    const qsizetype start = at;
    while (at < file.size() && !QChar::isSpace(file[at])) ++at;
    fields << file.mid(start, at - start);
  }
  // Exactly one byte is skipped: a pixel byte may have the value of a white-space character, so
  // skipping more could eat into the picture.
  ++at;
  if (fields.size() != 4 || fields[0] != "P6" || fields[3] != "255")
    throw std::runtime_error("not a P6 PPM with maxval 255: " + path.toStdString());
  const int width = fields[1].toInt();
  const int height = fields[2].toInt();
  // Multiplying in qsizetype keeps a large width and height from overflowing int. Bytes beyond the
  // last pixel are accepted and ignored.
  if (file.size() - at < qsizetype{3} * width * height)
    throw std::runtime_error("PPM too short: " + path.toStdString());
  bitmap::Bitmap picture(width, height);
  const auto* rgb = reinterpret_cast<const std::uint8_t*>(file.constData() + at);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x, rgb += 3)
      picture.Set(x, y, bitmap::Rgb(rgb[0], rgb[1], rgb[2]));
  return picture;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray ReadWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Replaces any earlier content. A short write throws too, so a test does not go on with a
// truncated fixture.
void WriteWholeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write the fixture " + path.toStdString());
}

QByteArray CoreResult::MciFile() const {
  return QByteArray(reinterpret_cast<const char*>(mci.data()), static_cast<qsizetype>(mci.size()));
}

// Starts from a fresh copy of the initial viewer block on each call, so one colour scheme cannot
// carry over into the next. The scheme has to be in the block before the executable is built from
// it.
QByteArray CoreResult::ProgramFile(std::uint8_t screenByte, std::uint8_t colourRamByte) const {
  c64::ViewerBlock block = c64::kInitialViewerBlock;
  c64::ApplyColourScheme(block, screenByte, colourRamByte);
  auto image = std::make_unique<c64::ExecutableImage>();
  c64::BuildExecutable(block, mci, *image);
  const auto bytes = c64::ProgramFileBytes(*image);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

// The plane must be converted before it is encoded, because the MCI data is made from it. Of the
// two preview fields just the even one is kept.
std::unique_ptr<CoreResult> ConvertWithCore(const bitmap::Bitmap& picture,
                                            imaging::DitherMethod dither) {
  auto result = std::make_unique<CoreResult>();
  imaging::PreviewFields fields;
  imaging::Convert(picture, dither, result->plane, fields);
  result->preview = fields.even;
  c64::EncodeMci(result->plane, result->mci);
  return result;
}

// An empty result means the pictures match. Sizes are compared first, which keeps the pixel loop
// inside both pictures; then the first differing pixel in row order is named. The top byte is
// masked off as it carries no colour: 0x00FF8000 equals 0xFFFF8000, and both would print as
// ff8000.
QString FirstDifference(const bitmap::Bitmap& actual, const bitmap::Bitmap& expected) {
  if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
    return QStringLiteral("size %1 x %2, expected %3 x %4")
        .arg(actual.Width())
        .arg(actual.Height())
        .arg(expected.Width())
        .arg(expected.Height());
  for (int y = 0; y < actual.Height(); ++y)
    for (int x = 0; x < actual.Width(); ++x)
      if ((actual.At(x, y) & 0xFFFFFF) != (expected.At(x, y) & 0xFFFFFF))
        return QStringLiteral("pixel (%1, %2) is %3, expected %4")
            .arg(x)
            .arg(y)
            .arg(actual.At(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'))
            .arg(expected.At(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'));
  return {};
}

// Compares the first kPictureBytes bytes; differences in whatever follows them in the plane do not
// count.
bool SamePicture(const imaging::GreyPlane& a, const imaging::GreyPlane& b) {
  return std::equal(a.begin(), a.begin() + imaging::kPictureBytes, b.begin());
}

QString TestDataPath(const QString& relative) {
  const QString path = QStringLiteral(QUELLMOOR_TESTDATA_DIR "/") + relative;
  // Opening a missing file would stop the test at the window's modal error box: end it at once
  // with a message that says what is missing instead.
  if (!QFile::exists(path))
    qFatal("test data missing: %s (the shared test data lies beside the checkout)",
           qPrintable(path));
  return path;
}

namespace {
// The handler that messages are passed on to; while it is null, they are not printed.
QtMessageHandler testLogHandler = nullptr;

void DropSizeHintWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  for (const char* unsupported : {"propagateSizeHints", "raise()", "grabbing the keyboard"})
    if (text.contains(QLatin1String("does not support ") + QLatin1String(unsupported))) return;
  if (testLogHandler != nullptr) testLogHandler(type, context, text);
}
}  // namespace

void QuietOffscreenWarnings() {
  // On a repeated call the previous handler can be the filter itself. Storing that would make the
  // filter call itself without end, so the earlier target is kept.
  QtMessageHandler previous = qInstallMessageHandler(DropSizeHintWarnings);
  if (previous != DropSizeHintWarnings) testLogHandler = previous;
}

}  // namespace quellmoor::app::testing
