#pragma once
// The main window Form1: the pictures, the dithering choice, the menu and every command.

#include "Banner.h"
#include "ExportFormats.h"
#include "FileDialog.h"
#include "PictureControl.h"

#include "bitmap/Bitmap.h"
#include "c64/Viewer.h"
#include "imaging/Adjustments.h"
#include "imaging/ColourConversion.h"
#include "imaging/ColourPicture.h"
#include "imaging/Conversion.h"
#include "imaging/Dither.h"
#include "imaging/GreyPlane.h"
#include "imaging/Palette.h"

#include <QByteArray>
#include <QFont>
#include <QMainWindow>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/Conversion.h"
#include "conversion/Formats.h"
#include "conversion/InputFile.h"

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QRadioButton;
class QStatusBar;

namespace quellmoor::app {

class AdjustForm;
class ScreenForm;

// The maker's notice, in the main window's caption and the About box.
inline constexpr char kMakersNotice[] = "(c) 2026 Quellmoor Team";

// The font of both windows: an 11-pixel sans serif, the closest the system has to the one the
// layout was drawn with, in the style of `base`.
QFont WindowFont(QFont base);

// The program-wide working data: made with the main window, zero or from their tables, and
// reused by every command until the program ends.
struct ProgramBuffers {
  imaging::GreyPlane greyPlane{};                           // the grey conversion shown last
  c64::ViewerBlock viewerBlock = c64::kInitialViewerBlock;  // carries the colour scheme
  std::int32_t imageLoaded = 0;  // 1 from the first successful Open on, never cleared
};

// The Open dialog's second filter entry; with it chosen, Open reads every picture format the
// picture reader knows, told by content.
inline constexpr char kPicturesFilter[] = "Pictures (*.bmp *.png *.jpg *.jpeg *.gif *.webp)";
// The third: C64 pictures, read as they are, and any other picture as the second entry reads it
// (both told apart by conversion/Input.h's rule, as the converter and the page tell them).
inline constexpr char kC64PicturesFilter[] =
    "C64 pictures (*.kla *.koa *.drl *.mci *.bml *.gun *.ifl *.prg *.d64)";

// The name Save C64 Executable writes for the name the user chose: ".prg" appended, unless the
// name already ends in ".prg" in any mix of cases.
QString ProgramFileName(const QString& chosen);

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window with its controls at their places, selects "Floyd Steinberg" and shows
  // `bannerJpeg` as the banner. Throws BannerError when the banner cannot be decoded.
  explicit TForm1(const QByteArray& bannerJpeg = StoredBanner(), QWidget* parent = nullptr);
  ~TForm1() override;

  // The window's members; each object is named after its member. The window owns them all.
  QMenuBar* MainMenu1;
  QMenu* FileF1;
  QAction* Open1;
  QAction* Save1;
  QAction* Quit1;
  QAction* About1;  // on the menu bar itself, no submenu
  QFrame* Bevel1;
  QFrame* Bevel2;
  PictureControl* Image1;  // the left picture: the source as loaded, the input of conversions
  PictureControl* Image2;  // the right picture: the simulated C64 output
  FileDialog* OpenDialog1;
  FileDialog* SaveDialog1;  // shared by both save commands
  QGroupBox* RadioGroup1;
  QRadioButton* RadioButton1;  // "No Dither"
  QRadioButton* RadioButton2;  // "Floyd Steinberg", selected at start
  QRadioButton* RadioButton3;  // "Jarvis"
  QRadioButton* RadioButton4;  // "Stucki"
  QStatusBar* StatusBar1;
  QAction* SaveC64Executable1;
  QAction* Export1;           // "Export...", after the save items
  FileDialog* ExportDialog1;  // Export's own, with a filter for each of kExportFormats
  QMenu* ExecutableColorScheme1;
  QAction* Greyscale1;
  QAction* SkinTone1;
  QAction* ColdBlue1;
  QFrame* Bevel3;
  PictureControl* Image3;  // the banner
  QLabel* Label1;
  QLabel* Label2;

  // The picture tools, beyond the classic window; untouched, they leave it as it was.
  QMenu* Picture1;  // on the menu bar between ExecutableColorScheme1 and About1
  QAction* AdjustPicture1;
  QAction* ShowC64Colours1;  // checkable, off at start
  // Checkable, off at start. When on, the picture is converted in colour (each cell's colours
  // chosen for it) instead of to the grey levels: the right picture shows the colour result,
  // Save C64 Executable writes the colour program, Save C64 MCI and the colour schemes are
  // disabled, and so is Show C64 Colours (the right picture is in C64 colours already).
  QAction* FullColour1;
  AdjustForm* AdjustForm1;  // the Adjust Picture tool window, hidden until chosen
  QAction* C64Screen1;      // "C64 Screen", after Full Colour
  ScreenForm* ScreenForm1;  // the C64 Screen tool window, hidden until chosen

  // The text of status panel 0 (Open) or 1 (the saves and colour schemes).
  QString StatusText(int panel) const;

  const ProgramBuffers& Buffers() const noexcept { return *buffers_; }
  const bitmap::Bitmap& SourceBitmap() const noexcept { return sourceBitmap_; }
  const bitmap::Bitmap& EvenFieldBitmap() const noexcept { return fields_.even; }
  const bitmap::Bitmap& OddFieldBitmap() const noexcept { return fields_.odd; }
  const imaging::Adjustments& Adjustments() const noexcept { return adjustments_; }
  // The colour conversion the right picture shows while Full Colour is on, in the colour
  // program's layout (a screen RAM per frame), for the current settings.
  const imaging::ColourPicture& ColourPicture() const;
  // The extra dither chosen in the Adjust Picture window, which the radio buttons then yield to.
  std::optional<imaging::DitherMethod> ExtraDither() const noexcept { return extraDither_; }

  // The commands. Each runs to its end on the calling (user-interface) thread; a failure ends it
  // where it happened and is shown in the error box.
  void Quit1Click();
  void Open1Click();
  void RadioButton1Click();
  void RadioButton2Click();
  void RadioButton3Click();
  void RadioButton4Click();
  void Save1Click();
  void SaveC64Executable1Click();
  void Export1Click();
  void Greyscale1Click();
  void SkinTone1Click();
  void ColdBlue1Click();
  void About1Click();
  void AdjustPicture1Click();
  void ShowC64Colours1Click();
  void FullColour1Click();
  void C64Screen1Click();

  // Opens `fileName` as if it had been chosen in the Open dialog with the pictures filter: any
  // picture format, C64 pictures too, the same status text, a failure in the error box. For a
  // dropped file and the file named on the command line.
  void OpenFile(const QString& fileName);

  // Converts the picture with `dither` and the window's settings (conversion::Conversion) and
  // shows it in the right picture: the grey simulation, or with Full Colour the colour
  // conversion in the colodore palette (the grey plane and the preview fields are then left as
  // they are).
  void RunConversion(imaging::DitherMethod dither);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void FormClose();
  void BuildControls();
  void BuildMenu();
  void BuildStatusBar();
  void NameMembers();  // object names = member names, for finding them by name
  imaging::DitherMethod SelectedDither() const;
  void OnDitherSelected(imaging::DitherMethod dither);
  imaging::DitherMethod ConversionDither() const;  // the extra dither, else SelectedDither()
  void LoadPicture(const QString& fileName, bool anyFormat);
  void ShowSource();    // the left picture: SourceBitmap, or the framed picture
  void ShowPreview();   // the right picture: the grey simulation, or the C64 colours
  void FollowScheme();  // the colour view and the extra dithers follow the viewer block's scheme
  void ShowFullColourState();  // the items Full Colour and a C64 picture disable, and why
  // Opens the C64 picture file `in` read from `fileName` (for a disk of several pictures, the one
  // the user chooses; none when cancelled).
  void LoadC64Picture(const QString& fileName, conversion::Input& in);
  // Asks which of a disk's pictures (`names`, its directory names) to open; none when cancelled.
  std::optional<std::string> ChooseDiskPicture(const QString& fileName,
                                               const std::vector<std::string>& names);
  // The window's settings with `dither`, for conversion_.
  conversion::Settings SettingsFor(imaging::DitherMethod dither) const;
  // The same for a C64 picture (`c64`) or a picture to convert, whatever is open.
  conversion::Settings SettingsFor(imaging::DitherMethod dither, bool c64) const;
  // conversion_ with the window's settings.
  conversion::Conversion& Current();
  void OnAdjustmentsChanged(const imaging::Adjustments& adjustments);
  void OnExtraDitherChosen(int method);
  void OnFlickerChosen(imaging::ColourFlicker level);
  void OnAdjustmentsReset();
  void ChooseScheme(std::size_t scheme);
  QString ChooseSaveName();
  std::vector<std::uint8_t> ExportBytes(const ExportFormatInfo& format);
  // The bytes a save or an export of `format` writes of the current picture: Save C64 MCI's,
  // Save C64 Executable's, Export's.
  std::vector<std::uint8_t> WrittenBytes(conversion::Format format);
  // For a C64 picture the format cannot hold, the status words that say it was converted again
  // (conversion::ConvertedNote), and whether in grey or colour, after ": "; else empty. Right
  // after WrittenBytes(format).
  QString ReconvertedNote(conversion::Format format) const;
  // The C64 Screen window shows the file of its format, when it is open.
  void UpdateScreen();
  bool MayReplace(const QString& fileName);
  void SaveWhole(const QString& fileName, std::span<const std::uint8_t> bytes,
                 const QString& savedText, const QString& failedText);
  void SetStatusText(int panel, const QString& text);

  std::unique_ptr<ProgramBuffers> buffers_;
  bitmap::Bitmap sourceBitmap_;
  imaging::PreviewFields fields_;  // EvenFieldBitmap and OddFieldBitmap: the grey shown last
  QLabel* statusPanels_[2] = {};
  QString lastSaveName_;  // the full name last confirmed in either save command
  // The Open dialog's folder and entry confirmed last; empty before the first Open.
  QString lastOpenFolder_;
  QString lastOpenFilter_;
  imaging::Adjustments adjustments_;
  QString loadedFile_;  // the name of the picture opened last, which names its program on a disk
  std::optional<imaging::DitherMethod> extraDither_;
  QRadioButton* buttonBeforeExtra_ = nullptr;  // selected again by Reset
  std::size_t scheme_ = c64::kGreyscale;       // the scheme the viewer block carries
  // How much Full Colour's interlaced picture may flicker (Adjust Picture's Flicker).
  imaging::ColourFlicker flicker_ = imaging::ColourFlicker::kMedium;
  // The conversion of the picture opened last, with the settings of the last RunConversion.
  std::unique_ptr<conversion::Conversion> conversion_;
  // While a C64 picture is open: what panel 1 said and whether Adjust Picture was open before
  // it, and what its Open put in panel 1.
  QString statusBeforeC64_;
  bool adjustShownBeforeC64_ = false;
  QString c64Status_;
};

}  // namespace quellmoor::app
