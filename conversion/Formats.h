#pragma once
// The files a conversion can be written as, in one table: the converter's -f values, --help and
// format detection, the window's Export filters and the page's buttons all come from it. A new
// format is one entry here plus its writer in c64/.

#include "bitmap/Bitmap.h"
#include "c64/DiskImage.h"
#include "c64/Mci.h"
#include "imaging/ColourPicture.h"
#include "imaging/Palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellmoor::conversion {

// Indexes kFormats, in its order.
enum class Format {
  kPrg,
  kMci,
  kDrazlace,
  kTruePaint,
  kD64,
  kKoala,
  kFli,
  kIfli,
  kFliPrg,
  kIfliPrg,
  kPng
};

// What a writer needs beside the picture.
struct FileOptions {
  bool pack = false;      // packed, for a format that can be (FormatInfo::packs)
  std::string_view stem;  // names the picture's program on a disk
  std::string_view diskName = c64::kDefaultDiskName;  // PETSCII (c64::PetsciiName)
  std::string_view diskId = c64::kDefaultDiskId;
  // For a screen format (FormatInfo::screen): the C64 palette and the enlargement, 1-4.
  imaging::PaletteId palette = imaging::PaletteId::kColodore;
  int scale = 1;
};

// The file of the grey conversion's MCI image in colour scheme `scheme` (an index into
// c64::kColourSchemes), and of a colour conversion made in the format's layout.
using GreyWriter = std::vector<std::uint8_t> (*)(const c64::MciImage& mci, std::size_t scheme,
                                                 const FileOptions& options);
using ColourWriter = std::vector<std::uint8_t> (*)(const imaging::ColourPicture& picture,
                                                   const FileOptions& options);

struct FormatInfo {
  Format format;
  std::string_view name;  // the converter's -f value
  // The names' endings, lower case: the first is the one written; any of them chooses the
  // format where a name tells it (the converter's -o, the window's Export), unless an earlier
  // format of the table claims it (".mci" is the raw image's before True Paint's).
  std::array<std::string_view, 2> extensions;
  std::string_view caption;       // the words a person reads: "True Paint"
  std::string_view what;          // what a file of it is, in messages: "True Paint picture"
  std::string_view summary;       // a line on it for --help
  GreyWriter grey = nullptr;      // nullptr: cannot hold the grey conversion
  ColourWriter colour = nullptr;  // nullptr: cannot hold the colour conversion
  // What the colour conversion may do for it.
  imaging::ColourLayout layout = imaging::ColourLayout::kScreenPerFrame;
  bool packs = false;     // has a packed form (FileOptions::pack)
  bool disk = false;      // a disk of programs (the grey or colour program of each picture)
  // Not a C64 file but what a PAL screen shows of the picture, as a PNG picture in
  // FileOptions::palette (conversion::FileBytes writes it; Conversion::ColourView is its
  // picture). It has no writers: it holds whatever the screen shows, grey or colour.
  bool screen = false;
};
// The C64 files themselves are read by c64::ReadC64Picture, which tells them apart by their
// bytes, not by this table; what each can be written as is conversion/Moves.h's.

extern const std::array<FormatInfo, 11> kFormats;

const FormatInfo& Info(Format format);

// Whether a file of the format can hold the grey conversion, or the colour one (a screen format
// holds both).
bool HoldsGrey(const FormatInfo& info);
bool HoldsColour(const FormatInfo& info);

// The -f value: "prg", "mci", "drazlace", "truepaint", "d64", "koala", "fli", "ifli", "fli-prg",
// "ifli-prg" or "png".
std::string_view FormatName(Format format);
// The format of -f value `name`, if any.
std::optional<Format> FormatByName(std::string_view name);
// The extension written: ".prg", ".mci", ".drl", ".tp.mci", ".d64", ".kla", ".bml", ".gun",
// ".c64.png".
std::string_view FormatExtension(Format format);
// The extension of a file written with or without FileOptions::pack: a packed file says so
// before the format's own (".packed.drl"), so that the two forms of one picture never share a
// name; FormatExtension otherwise.
std::string FileExtension(Format format, bool pack);
// The format a file name asks for by the extension after its last dot, in any letter case
// (".prg", ".mci", ".drl", ".d64", ".kla", ".koa", ".bml", ".gun", ".ifl", ".png"); none for
// another or none. ".tp.mci" ends in ".mci": the raw image, so True Paint is only chosen by its
// name; ".c64.png" in ".png".
std::optional<Format> FormatFromName(std::string_view fileName);
// Whether `fileName` ends in one of the format's extensions, in any letter case.
bool HasExtension(std::string_view fileName, Format format);

}  // namespace quellmoor::conversion
