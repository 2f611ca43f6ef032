#pragma once
// What becomes of a C64 picture read from a file (c64::ReadC64Picture) when it is written as
// another format of the table: exactly, its own frames and colours in the new file, where the
// format can hold them; otherwise converted again from what a PAL screen shows of it.
//
// It follows from the layouts alone (imaging::ColourLayout and FormatInfo::layout): a picture
// goes exactly into a colour format whose layout can hold its own (one frame into any layout, as
// frame B is then a copy of frame A; one screen into a screen per frame); a grey picture (the
// raw MCI image, the grey program) goes into every format that holds the grey conversion, in its
// own scheme. A screen format (png) shows the picture itself, whatever it is.
//
// Koala in an interlace file: both frames hold the Koala frame, and as frame B is shown one
// pixel right of frame A, the picture is half a pixel softer on the screen than the Koala file.

#include "c64/C64Picture.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "conversion/Formats.h"

namespace quellmoor::conversion {

enum class Move {
  kExact,  // the file holds the picture's own frames and colours
  // The file holds the picture's own frames, not its colours: a grey program in Cold Blue (or in
  // colours of no scheme) into the raw MCI image, which has no room for them and is shown in
  // Greyscale. "frames" in the table.
  kFramesExact,
  kScreen,     // a screen format: what the screen shows of the picture itself
  kConverted,  // converted again from what the screen shows
};

// Whether the move writes the picture's own frames (kExact, kFramesExact).
constexpr bool KeepsFrames(Move move) { return move == Move::kExact || move == Move::kFramesExact; }

// The colour layout of a C64 picture's content; none for the grey files (kMci, kGreyProgram),
// and for kDiskImage (never a content).
std::optional<imaging::ColourLayout> ContentLayout(c64::C64Format content);

// The move of a picture of `content` (a grey file in one of c64::kColourSchemes, the grey
// program's not Greyscale: into the raw MCI image it keeps its frames only) to `target`.
Move MoveOf(c64::C64Format content, Format target);
// The move of this picture: as above, but a grey program in Greyscale goes into the raw MCI image
// exactly; a grey file whose colours are no scheme's goes into the raw MCI image with its frames
// only and, as a picture of one screen, into the colour formats that hold one; a picture whose
// frame B is shown unshifted (imaging::ColourPicture::shiftB false) goes exactly only into
// Drazlace, the one format that can say so.
Move MoveOf(const c64::C64PictureFile& file, Format target);

// The contents a file may hold, in the order the table of moves lists them.
inline constexpr c64::C64Format kContents[] = {
    c64::C64Format::kKoala,         c64::C64Format::kDrazlace,    c64::C64Format::kTruePaint,
    c64::C64Format::kColourProgram, c64::C64Format::kGreyProgram, c64::C64Format::kMci,
    c64::C64Format::kFliGraph,      c64::C64Format::kGunpaint,    c64::C64Format::kFliProgram,
    c64::C64Format::kIfliProgram,
};

// The table of moves as text, one row per content and a column per format ("exact", "frames",
// "again", "screen"), each line indented by two spaces: for --help.
std::string MovesTable();

// The words of a move converted again, after the file's name:
// "True Paint picture to drazlace is not exact (the format cannot hold its frames and colours):
// converted again from what the screen shows".
std::string ConvertedNote(const c64::C64PictureFile& file, Format target);

// The words of a move that keeps the frames only (Move::kFramesExact), after the file's name:
// "grey picture program to mci keeps its frames exactly, not its colours (Cold Blue): the raw MCI
// image holds none and is shown in Greyscale".
std::string FramesNote(const c64::C64PictureFile& file, Format target);

// The note the converter prints for moving `file` to `target`: ConvertedNote, FramesNote, or
// nothing for a move that loses nothing.
std::string MoveNote(const c64::C64PictureFile& file, Format target);

// Whether a picture converted again for `target` is converted in colour: when colour was asked
// for, or when nothing was asked (no scheme chosen), the picture is in colour and the format
// holds colour.
bool ReconvertsInColour(const c64::C64PictureFile& file, Format target, bool colourChosen,
                        bool schemeChosen);

}  // namespace quellmoor::conversion
