/*
 * Decides what is kept when a C64 picture is written as another format of the table, and puts that
 * decision into words. A content gives a layout, which is compared with the target's. The overload
 * that takes a file first settles what only the file can tell: its grey colours and whether frame
 * B is shifted. MoveNote goes by the file and MovesTable by the content alone, so the table gives
 * the general case and the note the one at hand.
 */
#include "conversion/Moves.h"

#include "c64/ColourProgram.h"
#include "c64/Drazlace.h"
#include "c64/Fli.h"
#include "c64/FliProgram.h"
#include "c64/Koala.h"
#include "c64/TruePaint.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quellmoor::conversion {

namespace {

// How much each layout may hold apart between the frames.
int Freedom(imaging::ColourLayout layout) {
  // Ranks for ColourMove to compare, a higher one holding whatever a lower one does. Ranks 0 and 2
  // each serve an FLI layout beside another, which works only because ColourMove tests IsFli
  // before it compares.
  switch (layout) {
    case imaging::ColourLayout::kSingleFrame:
    case imaging::ColourLayout::kFli:
      return 0;
    case imaging::ColourLayout::kSharedScreen:
      return 1;
    case imaging::ColourLayout::kScreenPerFrame:
    case imaging::ColourLayout::kIfli:
      return 2;
  }
  return 2;
}

// Goes by the kind of file, not by its pixels: a Koala picture that uses nothing but greys still
// counts as colour.
bool IsGrey(c64::C64Format content) {
  return content == c64::C64Format::kMci || content == c64::C64Format::kGreyProgram;
}

// A colour picture of `layout` into `info`.
Move ColourMove(imaging::ColourLayout layout, const FormatInfo& info) {
  // Colours per raster line and per cell don't go into one another: FLI loses the leftmost
  // columns, the others the lines' colours.
  if (info.colour == nullptr || imaging::IsFli(info.layout) != imaging::IsFli(layout))
    return Move::kConverted;
  // A shared-screen picture (1) fits a screen-per-frame format, as 2 >= 1. The other way round 1
  // >= 2 fails, and the picture is converted again.
  return Freedom(info.layout) >= Freedom(layout) ? Move::kExact : Move::kConverted;
}

// The words a person reads for the contents: "Koala", "True Paint", "colour program", ...
std::string_view ShortName(c64::C64Format content) {
  switch (content) {
    case c64::C64Format::kKoala:
      return "Koala";
    case c64::C64Format::kDrazlace:
    case c64::C64Format::kPackedDrazlace:
      return "Drazlace";
    case c64::C64Format::kTruePaint:
      return "True Paint";
    case c64::C64Format::kGreyProgram:
      return "grey program";
    case c64::C64Format::kColourProgram:
      return "colour program";
    case c64::C64Format::kDiskImage:
      return "disk image";
    case c64::C64Format::kMci:
      return "raw MCI";
    case c64::C64Format::kFliGraph:
      return "FLI Graph";
    case c64::C64Format::kGunpaint:
      return "Gunpaint";
    case c64::C64Format::kFliProgram:
      return "FLI program";
    case c64::C64Format::kIfliProgram:
      return "IFLI program";
  }
  return {};
}

}  // namespace

std::optional<imaging::ColourLayout> ContentLayout(c64::C64Format content) {
  switch (content) {
    case c64::C64Format::kKoala:
      return c64::kKoalaLayout;
    case c64::C64Format::kDrazlace:
    case c64::C64Format::kPackedDrazlace:
      return c64::kDrazlaceLayout;
    case c64::C64Format::kTruePaint:
      return c64::kTruePaintLayout;
    case c64::C64Format::kColourProgram:
      return c64::kColourProgramLayout;
    case c64::C64Format::kFliGraph:
      return c64::kFliGraphLayout;
    case c64::C64Format::kGunpaint:
      return c64::kGunpaintLayout;
    case c64::C64Format::kFliProgram:
      return c64::kFliProgramLayout;
    case c64::C64Format::kIfliProgram:
      return c64::kIfliProgramLayout;
    case c64::C64Format::kGreyProgram:
    case c64::C64Format::kMci:
    case c64::C64Format::kDiskImage:
      return std::nullopt;
  }
  return std::nullopt;
}

Move MoveOf(c64::C64Format content, Format target) {
  const FormatInfo& info = Info(target);
  // Has to come first: a screen format has no writers, so the tests below would take it for one
  // that holds nothing and answer kConverted.
  if (info.screen) return Move::kScreen;
  if (IsGrey(content)) {
    if (info.grey == nullptr) return Move::kConverted;
    // The raw MCI image holds no scheme: it is shown in Greyscale.
    return content == c64::C64Format::kGreyProgram && target == Format::kMci ? Move::kFramesExact
                                                                             : Move::kExact;
  }
  // Grey contents have returned by now, so a missing layout means a content that is no picture,
  // such as kDiskImage.
  const std::optional<imaging::ColourLayout> layout = ContentLayout(content);
  return layout ? ColourMove(*layout, info) : Move::kConverted;
}

Move MoveOf(const c64::C64PictureFile& file, Format target) {
  const FormatInfo& info = Info(target);
  if (info.screen) return Move::kScreen;
  // Without the grey image the file's colours are unknown, and the rule for its content decides
  // below.
  if (IsGrey(file.content) && file.grey) {
    if (target == Format::kMci)
      return file.grey->Scheme() == c64::kGreyscale ? Move::kExact : Move::kFramesExact;
    // Colours of no scheme have no index to hand a GreyWriter, so the picture is judged like a
    // colour one, by its layout. For the raw MCI image the empty scheme has already compared
    // unequal to Greyscale above, which gives kFramesExact.
    if (!file.grey->Scheme()) return ColourMove(file.picture.layout, info);
  }
  // Only Drazlace says that frame B is shown unshifted.
  if (!file.picture.shiftB && target != Format::kDrazlace) return Move::kConverted;
  return MoveOf(file.content, target);
}

std::string MovesTable() {
  // Must exceed the longest row title, as resize also cuts: "colour program" with its indent takes
  // 16 of the 18 characters.
  constexpr std::size_t kFirstColumn = 18;
  std::string text = "  from \\ to";
  text.resize(kFirstColumn, ' ');
  std::vector<std::size_t> widths;
  for (const FormatInfo& info : kFormats) {
    // Six letters are the longest cell words, "frames" and "screen", and one more keeps a space
    // between columns: "prg" gets 7 characters, "truepaint" 10.
    const std::size_t width = std::max<std::size_t>(info.name.size(), 6) + 1;
    widths.push_back(width);
    std::string column(info.name);
    column.resize(width, ' ');
    text += column;
  }
  while (text.back() == ' ') text.pop_back();
  text += '\n';
  for (const c64::C64Format content : kContents) {
    std::string row = "  " + std::string(ShortName(content));
    row.resize(kFirstColumn, ' ');
    for (const FormatInfo& info : kFormats) {
      // Asked by content, so the grey program's row says "frames" under mci, although a program in
      // Greyscale moves there exactly.
      const Move move = MoveOf(content, info.format);
      std::string cell = move == Move::kExact         ? "exact"
                         : move == Move::kFramesExact ? "frames"
                         : move == Move::kScreen      ? "screen"
                                                      : "again";
      // The format's number serves as the column index, which holds as long as kFormats keeps the
      // order of the Format enum.
      cell.resize(widths[static_cast<std::size_t>(info.format)], ' ');
      row += cell;
    }
    while (row.back() == ' ') row.pop_back();
    text += row + '\n';
  }
  return text;
}

std::string ConvertedNote(const c64::C64PictureFile& file, Format target) {
  const FormatInfo& info = Info(target);
  // The first reason that applies is the one given. The last covers what remains, such as a colour
  // picture with a screen per frame going into a shared-screen format.
  std::string reason;
  if (IsGrey(file.content) && info.grey == nullptr)
    reason = "holds no grey picture";
  else if (!file.picture.shiftB && info.colour != nullptr)
    reason = "cannot show frame B unshifted";
  else if (!IsGrey(file.content) && info.colour == nullptr)
    reason = "holds no colours";
  else
    reason = "cannot hold its frames and colours";
  return std::string(c64::FormatCaption(file.content)) + " to " + std::string(info.name) +
         " is not exact (the format " + reason + "): converted again from what the screen shows";
}

std::string FramesNote(const c64::C64PictureFile& file, Format target) {
  std::string colours = "its colours";
  if (file.grey) {
    // Tested below for presence, not for its value: index 0 is a scheme like the others and gets
    // its caption.
    const std::optional<std::size_t> scheme = file.grey->Scheme();
    colours +=
        scheme ? " (" + std::string(c64::kColourSchemes[*scheme].caption) + ")" : " (no scheme's)";
  }
  return std::string(c64::FormatCaption(file.content)) + " to " + std::string(Info(target).name) +
         " keeps its frames exactly, not " + colours +
         ": the raw MCI image holds none and is shown in Greyscale";
}

std::string MoveNote(const c64::C64PictureFile& file, Format target) {
  // The file's own move, so a grey program in Greyscale bound for mci gets no note, while one in
  // another scheme gets FramesNote.
  switch (MoveOf(file, target)) {
    case Move::kConverted:
      return ConvertedNote(file, target);
    case Move::kFramesExact:
      return FramesNote(file, target);
    case Move::kExact:
    case Move::kScreen:
      break;
  }
  return {};
}

bool ReconvertsInColour(const c64::C64PictureFile& file, Format target, bool colourChosen,
                        bool schemeChosen) {
  // Colour wins where both were chosen. A chosen scheme alone means grey, even for a picture in
  // colour.
  if (colourChosen) return true;
  if (schemeChosen) return false;
  return !IsGrey(file.content) && HoldsColour(Info(target));
}

}  // namespace quellmoor::conversion
