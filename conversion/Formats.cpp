/*
 * Turns a finished conversion into the bytes of a file, and finds formats by value, by name or by
 * file ending. Each format is one row of a constant table, holding its texts and up to two
 * writers: one for the grey MCI image with a scheme index, one for a colour picture. Conversion
 * fetches the row through Info(), makes the picture in the row's layout where the colour writer is
 * used, and calls the writer, which returns a vector of its own. The lookups by name and ending
 * walk the rows in table order, so that order decides between formats that share an ending.
 */
#include "conversion/Formats.h"

#include "c64/ColourProgram.h"
#include "c64/Drazlace.h"
#include "c64/Fli.h"
#include "c64/FliProgram.h"
#include "c64/Koala.h"
#include "c64/ProgramFile.h"
#include "c64/TruePaint.h"
#include "c64/Viewer.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

namespace quellmoor::conversion {

namespace {

// Copies the file's bytes out, so the writers can build in a local heap object and let it go on
// return.
template <typename File>
std::vector<std::uint8_t> Bytes(const File& file) {
  // With two iterators the braces choose the range constructor: an iterator does not convert to a
  // byte, so this is no two-element list.
  return {file.begin(), file.end()};
}

// An index past the end of the scheme table throws std::out_of_range here, before a file is built.
imaging::LevelColours Levels(std::size_t scheme) {
  return c64::SchemeLevelColours(c64::kColourSchemes.at(scheme));
}

// The grey program: the initial viewer block in the scheme's colours, then the image.
std::vector<std::uint8_t> GreyProgram(const c64::MciImage& mci, std::size_t scheme,
                                      const FileOptions&) {
  // A copy, so that the scheme's colours go into this program only and the shared initial block
  // stays as it is.
  c64::ViewerBlock block = c64::kInitialViewerBlock;
  c64::ApplyColourScheme(block, c64::kColourSchemes.at(scheme));
  auto executable = std::make_unique<c64::ExecutableImage>();
  c64::BuildExecutable(block, mci, *executable);
  return Bytes(c64::ProgramFileBytes(*executable));
}
// Unused options stay in the signature because the table calls every colour writer through the
// same one.
std::vector<std::uint8_t> ColourProgram(const imaging::ColourPicture& picture, const FileOptions&) {
  return c64::BuildColourProgram(picture);
}

// The scheme is ignored, so each index gives the same bytes. Conversion::ExactBytes relies on this
// when it passes kGreyscale for a grey picture that has no scheme.
std::vector<std::uint8_t> RawMci(const c64::MciImage& mci, std::size_t, const FileOptions&) {
  return Bytes(mci);
}

// The last step of both Drazlace writers: options.pack chooses between the packed form and the
// plain bytes of the same built file.
std::vector<std::uint8_t> Drazlace(const c64::DrazlaceFile& file, const FileOptions& options) {
  return options.pack ? c64::PackDrazlace(file) : Bytes(file);
}
std::vector<std::uint8_t> GreyDrazlace(const c64::MciImage& mci, std::size_t scheme,
                                       const FileOptions& options) {
  auto file = std::make_unique<c64::DrazlaceFile>();
  // The grey image carries no colours of its own, so the scheme's level colours go in beside it;
  // the colour overload below takes them from the picture.
  c64::BuildDrazlace(mci, Levels(scheme), *file);
  return Drazlace(*file, options);
}
std::vector<std::uint8_t> ColourDrazlace(const imaging::ColourPicture& picture,
                                         const FileOptions& options) {
  auto file = std::make_unique<c64::DrazlaceFile>();
  c64::BuildDrazlace(picture, *file);
  return Drazlace(*file, options);
}

std::vector<std::uint8_t> GreyTruePaint(const c64::MciImage& mci, std::size_t scheme,
                                        const FileOptions&) {
  auto file = std::make_unique<c64::TruePaintFile>();
  c64::BuildTruePaint(mci, Levels(scheme), *file);
  return Bytes(*file);
}
std::vector<std::uint8_t> ColourTruePaint(const imaging::ColourPicture& picture,
                                          const FileOptions&) {
  auto file = std::make_unique<c64::TruePaintFile>();
  c64::BuildTruePaint(picture, *file);
  return Bytes(*file);
}

// A disk with the picture's program on it, named after the picture.
std::vector<std::uint8_t> Disk(const std::vector<std::uint8_t>& program,
                               const FileOptions& options) {
  // The disk builder takes lists of names and programs. The stem is copied to a std::string so
  // that its address can serve as a list of one, and the copy must live until the call returns.
  const std::string stem(options.stem);
  return c64::BuildPictureDisk({&stem, 1}, {&program, 1}, options.diskName, options.diskId);
}
// The program on the disk is byte for byte what the program format writes for the same image and
// scheme.
std::vector<std::uint8_t> GreyDisk(const c64::MciImage& mci, std::size_t scheme,
                                   const FileOptions& options) {
  return Disk(GreyProgram(mci, scheme, options), options);
}
std::vector<std::uint8_t> ColourDisk(const imaging::ColourPicture& picture,
                                     const FileOptions& options) {
  // The picture must be in the layout ColourProgram expects, which is why the disk's row names the
  // same layout as the program's.
  return Disk(ColourProgram(picture, options), options);
}

// This format and the FLI ones have no grey writer: their rows leave it null, and
// Conversion::GreyBytes then throws std::invalid_argument.
std::vector<std::uint8_t> Koala(const imaging::ColourPicture& picture, const FileOptions&) {
  auto file = std::make_unique<c64::KoalaFile>();
  c64::BuildKoala(picture, *file);
  return Bytes(*file);
}

std::vector<std::uint8_t> FliGraph(const imaging::ColourPicture& picture, const FileOptions&) {
  auto file = std::make_unique<c64::FliGraphFile>();
  c64::BuildFliGraph(picture, *file);
  return Bytes(*file);
}

std::vector<std::uint8_t> Gunpaint(const imaging::ColourPicture& picture, const FileOptions&) {
  auto file = std::make_unique<c64::GunpaintFile>();
  c64::BuildGunpaint(picture, *file);
  return Bytes(*file);
}

std::vector<std::uint8_t> FliProgram(const imaging::ColourPicture& picture, const FileOptions&) {
  return c64::BuildFliProgram(picture);
}

std::vector<std::uint8_t> IfliProgram(const imaging::ColourPicture& picture, const FileOptions&) {
  return c64::BuildIfliProgram(picture);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a signed char gives for bytes from 0x80 up.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

// Rows must stand in the order of the Format enumerators, as Info() indexes by value. A writer
// left out is null and means the format cannot hold that kind of picture. The first extension is
// the one written, the others are only recognised. Where rows share an extension the earlier one
// wins in FormatFromName: .prg gives kPrg, not kFliPrg or kIfliPrg, and .mci gives kMci.
const std::array<FormatInfo, 11> kFormats = {{
    {.format = Format::kPrg,
     .name = "prg",
     .extensions = {".prg"},
     .caption = "C64 program",
     .what = "C64 program",
     .summary = "a program that LOADs and RUNs on a C64 (16,641 bytes; in colour 23,529 bytes)",
     .grey = GreyProgram,
     .colour = ColourProgram,
     .layout = c64::kColourProgramLayout},
    {.format = Format::kMci,
     .name = "mci",
     .extensions = {".mci"},
     .caption = "Raw MCI image",
     .what = "raw MCI image",
     .summary = "the raw MCI image (16,384 bytes), no room for colours",
     .grey = RawMci},
    {.format = Format::kDrazlace,
     .name = "drazlace",
     .extensions = {".drl"},
     .caption = "Drazlace",
     .what = "Drazlace picture",
     .summary = "a Drazlace picture (18,242 bytes, or packed)",
     .grey = GreyDrazlace,
     .colour = ColourDrazlace,
     .layout = c64::kDrazlaceLayout,
     .packs = true},
    {.format = Format::kTruePaint,
     .name = "truepaint",
     // The scene's files end in .mci; written as .tp.mci, since a name ending .mci alone
     // means the raw image.
     .extensions = {".tp.mci", ".mci"},
     .caption = "True Paint",
     .what = "True Paint picture",
     .summary = "a True Paint picture (19,434 bytes)",
     .grey = GreyTruePaint,
     .colour = ColourTruePaint,
     .layout = c64::kTruePaintLayout},
    {.format = Format::kD64,
     .name = "d64",
     .extensions = {".d64"},
     .caption = "Disk image",
     .what = "Disk image",
     .summary = "a 1541 disk image with the pictures as programs",
     .grey = GreyDisk,
     .colour = ColourDisk,
     .layout = c64::kColourProgramLayout,
     .disk = true},
    {.format = Format::kKoala,
     .name = "koala",
     .extensions = {".kla", ".koa"},
     .caption = "Koala",
     .what = "Koala picture",
     .summary = "a Koala picture (10,003 bytes): one frame in the picture's own colours",
     .colour = Koala,
     .layout = c64::kKoalaLayout},
    {.format = Format::kFli,
     .name = "fli",
     .extensions = {".bml"},
     .caption = "FLI Graph",
     .what = "FLI Graph picture",
     .summary = "an FLI Graph 2.2 picture (17,474 bytes): one FLI frame, colours per raster line",
     .colour = FliGraph,
     .layout = c64::kFliGraphLayout},
    {.format = Format::kIfli,
     .name = "ifli",
     .extensions = {".gun", ".ifl"},
     .caption = "Gunpaint",
     .what = "Gunpaint picture",
     .summary = "a Gunpaint picture (33,603 bytes): two FLI frames, interlaced (IFLI)",
     .colour = Gunpaint,
     .layout = c64::kGunpaintLayout},
    {.format = Format::kFliPrg,
     .name = "fli-prg",
     .extensions = {".prg"},
     .caption = "FLI program",
     .what = "FLI program",
     .summary = "a program that LOADs and RUNs on a C64 and shows the FLI picture (30,721 bytes)",
     .colour = FliProgram,
     .layout = c64::kFliProgramLayout},
    {.format = Format::kIfliPrg,
     .name = "ifli-prg",
     .extensions = {".prg"},
     .caption = "IFLI program",
     .what = "IFLI program",
     .summary = "a program that LOADs and RUNs on a C64 and shows the IFLI picture (38,913 bytes)",
     .colour = IfliProgram,
     .layout = c64::kIfliProgramLayout},
    {.format = Format::kPng,
     .name = "png",
     // Written as .c64.png, so that a picture named after its input never replaces a PNG
     // of the same name (often the very picture it shows); any .png name chooses it.
     .extensions = {".c64.png", ".png"},
     .caption = "Screen picture",
     .what = "PNG picture",
     .summary = "what a PAL screen shows, as a PNG picture (320 x 200 times --preview-scale, "
                "in --palette); for a C64 picture in, its own frames",
     .screen = true},
}};

// A value beyond the table throws std::out_of_range; a row in the wrong place would go unnoticed
// here.
const FormatInfo& Info(Format format) { return kFormats.at(static_cast<std::size_t>(format)); }

// A screen format has neither writer, yet counts as holding both kinds, since it shows whatever
// the screen would. So png passes both tests, mci only the grey one and koala only the colour one.
bool HoldsGrey(const FormatInfo& info) { return info.grey != nullptr || info.screen; }
bool HoldsColour(const FormatInfo& info) { return info.colour != nullptr || info.screen; }

std::string_view FormatName(Format format) { return Info(format).name; }

// The match is exact and case counts: "koala" is found, "Koala" gives nullopt.
std::optional<Format> FormatByName(std::string_view name) {
  for (const FormatInfo& info : kFormats)
    if (info.name == name) return info.format;
  return std::nullopt;
}

std::string_view FormatExtension(Format format) { return Info(format).extensions[0]; }

std::string FileExtension(Format format, bool pack) {
  const std::string_view extension = FormatExtension(format);
  // The mark goes before the extension and only for formats that can pack: with pack set, Drazlace
  // gives ".packed.drl" while Koala stays ".kla".
  return pack && Info(format).packs ? ".packed" + std::string(extension) : std::string(extension);
}

// Chooses by the text from the last dot on, in any case: "PIC.KOA" gives kKoala, and
// "shot.c64.png" is looked up as ".png", which the png row lists second.
std::optional<Format> FormatFromName(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  const std::size_t slash = fileName.rfind('/');
  // A dot before the last slash belongs to a directory: "pics.d64/cat" has no extension and gives
  // nullopt.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::nullopt;
  const std::string extension = Lower(fileName.substr(dot));
  for (const FormatInfo& info : kFormats)
    for (const std::string_view known : info.extensions)
      if (!known.empty() && known == extension) return info.format;
  return std::nullopt;
}

// Compares whole endings for one given format, so it also answers for extensions that rows share
// or that hold two dots: "cat.prg" fits kFliPrg as well as kPrg, and "cat.tp.mci" fits kTruePaint.
bool HasExtension(std::string_view fileName, Format format) {
  const std::string name = Lower(fileName);
  // An empty entry would be the ending of every name, so it is passed over. The size test keeps
  // the subtraction from wrapping below zero, which would make substr throw for names shorter than
  // the extension.
  for (const std::string_view known : Info(format).extensions)
    if (!known.empty() && name.size() >= known.size() &&
        std::string_view(name).substr(name.size() - known.size()) == known)
      return true;
  return false;
}

}  // namespace quellmoor::conversion
