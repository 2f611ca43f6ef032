#pragma once
// What the window tests share: playing scripts against modal dialogs, fixture pictures and files,
// and the core's own results to compare the window's with.

#include "bitmap/Bitmap.h"
#include "c64/Mci.h"
#include "c64/ProgramFile.h"
#include "imaging/Dither.h"
#include "imaging/GreyPlane.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quellmoor::app::testing {

// Plays steps against the modal windows a command opens: each step runs on the next modal window
// that appears, from inside that window's own event loop. A modal window no step is left for is
// closed and counted as unexpected; one that a step leaves open for seconds is closed as a
// failure, so a test never hangs on a dialog.
class ModalScript {
 public:
  using Step = std::function<void(QWidget*)>;

  explicit ModalScript(std::vector<Step> steps);
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  int StepsRun() const { return static_cast<int>(next_); }
  const QStringList& Unexpected() const { return unexpected_; }

 private:
  void Poll();

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QStringList unexpected_;
  QTimer timer_;
  QPointer<QWidget> handled_;
  QElapsedTimer sinceStep_;
};

// Checks that exactly `count` steps ran and no other modal window came up.
#define QUELLMOOR_VERIFY_SCRIPT(script, count)                                               \
  do {                                                                                       \
    QVERIFY2((script).Unexpected().isEmpty(),                                                \
             qPrintable("unexpected: " + (script).Unexpected().join(QStringLiteral(", ")))); \
    QCOMPARE((script).StepsRun(), (count));                                                  \
  } while (false)

// Steps. Each one leaves the window closed, whatever it finds.
// Types `name` into a file dialog's file-name box and presses its Open or Save button.
ModalScript::Step ChooseFile(const QString& name);
// Cancels a dialog.
ModalScript::Step Cancel();
// Presses `button` of a message box.
ModalScript::Step Press(QMessageBox::StandardButton button);
// Runs `check` on the window, then `then`.
ModalScript::Step Inspect(std::function<void(QWidget*)> check, ModalScript::Step then);

// The contents of an error box as the user sees it.
struct ErrorBoxSeen {
  QString text;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  bool modal = false;
};
// Records the error box it meets into `seen`, then presses OK.
ModalScript::Step ReadErrorBox(ErrorBoxSeen& seen);

// A deterministic picture with gradients and noise in all three channels, so that every dither
// gives its own result.
bitmap::Bitmap PatternPicture(int width, int height, std::uint32_t seed = 1);

// Writes `picture` as an uncompressed 24-bit bottom-up BMP file.
void WriteBmp24(const QString& path, const bitmap::Bitmap& picture);

// Reads a binary PPM (P6, maxval 255), as the BMP suite's reference renderings are stored.
bitmap::Bitmap ReadPpm(const QString& path);

QByteArray ReadWholeFile(const QString& path);
void WriteWholeFile(const QString& path, const QByteArray& bytes);

// The core's results for one conversion of `picture` (at least 320 x 200).
struct CoreResult {
  imaging::GreyPlane plane{};
  bitmap::Bitmap preview;
  c64::MciImage mci{};
  QByteArray MciFile() const;
  // The program file with the given colour-scheme bytes.
  QByteArray ProgramFile(std::uint8_t screenByte, std::uint8_t colourRamByte) const;
};
std::unique_ptr<CoreResult> ConvertWithCore(const bitmap::Bitmap& picture,
                                            imaging::DitherMethod dither);

// Where two pictures first differ, or empty when they are equal.
QString FirstDifference(const bitmap::Bitmap& actual, const bitmap::Bitmap& expected);

// The picture rows (bytes 0-63999) of two planes are equal.
bool SamePicture(const imaging::GreyPlane& a, const imaging::GreyPlane& b);

QString TestDataPath(const QString& relative);

// Drops the offscreen platform's warnings that it cannot pass size hints to a window manager,
// raise a window or grab the keyboard, which dialogs and pop-up lists raise; everything else
// still reaches the test log. Call it from
// initTestCase, once Qt Test has installed its own message handler.
void QuietOffscreenWarnings();

}  // namespace quellmoor::app::testing
