#include "c64/C64Picture.h"

#include "c64/ColourBitmap.h"
#include "c64/ColourProgram.h"
#include "c64/DiskImage.h"
#include "c64/Drazlace.h"
#include "c64/FileCheck.h"
#include "c64/Fli.h"
#include "c64/FliProgram.h"
#include "c64/Koala.h"
#include "c64/ProgramFile.h"
#include "c64/TruePaint.h"

#include <algorithm>
#include <array>

namespace quellmoor::c64 {

namespace {

constexpr std::array<std::string_view, 16> kColourNames = {
    "black", "white",       "red",        "cyan",      "purple",    "green",
    "blue",  "yellow",      "orange",     "brown",     "light red", "dark grey",
    "grey",  "light green", "light blue", "light grey"};

// Cutting at the last slash first keeps a dot in a folder name from counting: "a.d64/pic" gives
// "", while "a/PIC.KLA" gives "kla".
std::string LowerExtension(std::string_view fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  const std::string_view base =
      slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(base.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

bool SameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// A PRG file, whatever its flags: the type's low three bits say what a file is (2: PRG); the
// others mark it closed ($80), locked ($40, as many disk tools write $C2) or being replaced.
bool IsPrg(const DiskEntry& entry) { return (entry.type & 7) == 2; }

// A disk image's size, and the 1541's DOS version "A" in its block map (track 18, sector 0).
bool LooksLikeDiskImage(std::span<const std::uint8_t> bytes) {
  // The size test has to come first, as it keeps the index inside `bytes`. Tracks 1-17 hold 21
  // sectors of 256 bytes each, so the byte read is at 17 * 21 * 256 + 2 = 91,394.
  return IsDiskImageSize(bytes.size()) && bytes[SectorOffset(kDirectoryTrack, 0) + 2] == 'A';
}

// Whether the disk's program `entry` holds one of our viewers whole in its first block.
bool IsPictureProgram(std::span<const std::uint8_t> disk, const DiskEntry& entry) {
  const std::vector<std::uint8_t> head = ReadDiskFile(disk, entry, kViewerBytes);
  return (head.size() >= kViewerBytes && IsProgramFile(head)) ||
         (head.size() >= kColourViewerCodeBytes && IsColourProgram(head)) ||
         (head.size() >= kViewerBytes && IsFliProgram(head));
}

// A picture program in `bytes`, as `file` says: its format, the picture and, for the grey
// program, its MCI image and colours.
void ReadProgram(std::span<const std::uint8_t> bytes, C64PictureFile& file) {
  const bool grey = IsProgramFile(bytes);
  const bool colour = IsColourProgram(bytes);
  const bool fli = IsFliProgram(bytes);
  if (int{grey} + int{colour} + int{fli} > 1)
    detail::Refuse("picture program", "cut short after " + detail::ByteCount(bytes.size()));
  if (fli) {
    ReadFliProgram(bytes, file.picture);
    file.content = file.picture.layout == imaging::ColourLayout::kIfli ? C64Format::kIfliProgram
                                                                       : C64Format::kFliProgram;
    return;
  }
  if (colour) {
    ReadColourProgram(bytes, file.picture);
    file.content = C64Format::kColourProgram;
    return;
  }
  if (!grey)
    detail::Refuse("C64 program", "not one of our picture programs (its code is another's)");
  auto block = std::make_unique<ViewerBlock>();
  auto mci = std::make_unique<MciImage>();
  ReadProgramFile(bytes, *block, *mci);
  const GreyColours colours{(*block)[kScreenByteOffset], (*block)[kColourRamByteOffset]};
  GreyPicture(*mci, colours, file.picture);
  file.mci = *mci;
  file.grey = colours;
  file.content = C64Format::kGreyProgram;
}

void ReadDisk(std::span<const std::uint8_t> bytes, std::optional<std::string_view> programName,
              C64PictureFile& file) {
  const std::vector<DiskEntry> entries = ReadDirectory(bytes);
  const DiskEntry* chosen = nullptr;
  if (programName) {
    for (const DiskEntry& entry : entries)
      if (IsPrg(entry) && SameName(entry.name, *programName)) {
        chosen = &entry;
        break;
      }
    if (!chosen) {
      std::string names;
      for (const DiskEntry& entry : entries)
        if (IsPrg(entry)) names += (names.empty() ? "" : ", ") + detail::Printable(entry.name);
      detail::Refuse(FormatCaption(C64Format::kDiskImage),
                     "no program named \"" + detail::Printable(*programName) + "\"" +
                         (names.empty() ? ", it holds none" : " (it holds " + names + ")"));
    }
  } else {
    // The first program that holds one of our viewers whole in its first block.
    std::size_t programs = 0;
    for (const DiskEntry& entry : entries) {
      if (!IsPrg(entry)) continue;
      ++programs;
      if (IsPictureProgram(bytes, entry)) {
        chosen = &entry;
        break;
      }
    }
    if (!chosen)
      detail::Refuse(FormatCaption(C64Format::kDiskImage),
                     "none of its " + std::to_string(programs) + " programs is a picture program");
  }
  file.programName = chosen->name;
  const std::vector<std::uint8_t> program = ReadDiskFile(bytes, *chosen);
  try {
    ReadProgram(program, file);
  } catch (const ReadError& error) {
    throw ReadError("disk image, program \"" + detail::Printable(chosen->name) +
                    "\": " + error.what());
  }
}

std::string Describe(const C64PictureFile& file) {
  std::string text;
  if (file.format == C64Format::kDiskImage)
    text = "program \"" + detail::Printable(file.programName) + "\" on a disk image: ";
  text += FormatCaption(file.content);
  if (file.content == C64Format::kKoala) {
    text += ", 160 x 200";
  } else if (file.content == C64Format::kFliGraph || file.content == C64Format::kFliProgram) {
    text += ", 160 x 200 FLI";
  } else if (file.content == C64Format::kGunpaint || file.content == C64Format::kIfliProgram) {
    text += ", 320 x 200 interlaced FLI";
  } else {
    text += ", 320 x 200 interlaced";
  }
  if (file.grey) {
    const std::optional<std::size_t> scheme = file.grey->Scheme();
    text += ", ";
    if (file.content == C64Format::kMci) text += "shown in ";
    text += scheme ? std::string(kColourSchemes[*scheme].caption)
                   : "colours $" + detail::Hex4(file.grey->screenByte).substr(3) + " / $" +
                         detail::Hex4(file.grey->colourRamByte).substr(3);
  } else if (imaging::IsFli(file.picture.layout)) {
    text += ", a background per line";
  } else {
    text += ", background " + std::string(ColourName(file.picture.background));
  }
  return text;
}

}  // namespace

std::string_view FormatCaption(C64Format format) {
  switch (format) {
    case C64Format::kKoala:
      return "Koala picture";
    case C64Format::kDrazlace:
      return "Drazlace picture";
    case C64Format::kPackedDrazlace:
      return "packed Drazlace picture";
    case C64Format::kTruePaint:
      return "True Paint picture";
    case C64Format::kGreyProgram:
      return "grey picture program";
    case C64Format::kColourProgram:
      return "colour picture program";
    case C64Format::kDiskImage:
      return "disk image";
    case C64Format::kMci:
      return "raw MCI image";
    case C64Format::kFliGraph:
      return "FLI Graph picture";
    case C64Format::kGunpaint:
      return "Gunpaint picture";
    case C64Format::kFliProgram:
      return "FLI picture program";
    case C64Format::kIfliProgram:
      return "IFLI picture program";
  }
  return "C64 picture";
}

static_assert(kLargestC64File == kDiskImageWithErrorsBytes);

// The mask keeps any byte within the 16 names: $F6 gives entry 6, "blue".
std::string_view ColourName(std::uint8_t colour) { return kColourNames[colour & 15]; }

// Both bytes must match in full, although only the low nibble of the colour-RAM byte reaches the
// picture: $1F gives the same colour as $0F but does not match a scheme that has $0F.
std::optional<std::size_t> GreyColours::Scheme() const {
  for (std::size_t i = 0; i < kColourSchemes.size(); ++i)
    if (kColourSchemes[i].screenByte == screenByte &&
        kColourSchemes[i].colourRamByte == colourRamByte)
      return i;
  return std::nullopt;
}

namespace {

using Bytes = std::span<const std::uint8_t>;

// One reader of the table below: the format it reads, what in a file's bytes claims it for this
// reader, the names that claim it, and what a file too long for it is told.
struct Reader {
  C64Format format;
  // The load address its files begin with; 0 for the formats that have none (the disk image, the
  // raw MCI image).
  unsigned loadAddress;
  // Whether the bytes are wholly this format's, as far as can be told before reading: its size,
  // signature or viewer. Asked only of bytes that begin with `loadAddress`.
  bool (*fits)(Bytes bytes);
  // Bytes that fit say nothing on their own (any 16,384 bytes are a raw MCI image): the reader
  // claims them only where the name names it.
  bool byNameOnly;
  // The extensions, lower case, that name it.
  std::array<std::string_view, 2> extensions;
  // Said of a file longer than any this reader takes, after its size: "Koala picture: 510003
  // bytes, where it has 10003".
  std::string_view caption;
  std::string_view sizes;
};

bool IsKoalaSize(Bytes bytes) { return bytes.size() == kKoalaBytes; }
bool IsPlainDrazlace(Bytes bytes) {
  return bytes.size() == kDrazlaceBytes && !IsPackedDrazlace(bytes);
}
bool IsTruePaintSize(Bytes bytes) { return bytes.size() == kTruePaintBytes; }
bool IsOurProgram(Bytes bytes) {
  return (bytes.size() == kProgramFileBytes && IsProgramFile(bytes)) ||
         (bytes.size() == kColourProgramBytes && IsColourProgram(bytes)) ||
         ((bytes.size() == kFliProgramBytes || bytes.size() == kIfliProgramBytes) &&
          IsFliProgram(bytes));
}
bool IsMciSize(Bytes bytes) { return bytes.size() == kMciBytes; }
bool IsFliGraphSize(Bytes bytes) { return bytes.size() == kFliGraphBytes; }
bool IsGunpaintSize(Bytes bytes) { return bytes.size() == kGunpaintBytes; }

// Every C64 format read, in the order a claim is settled in where two readers could both take the
// same bytes and the name names neither. A new format is a row here and a case in ReadAs.
constexpr Reader kReaders[] = {
    {C64Format::kKoala,
     kKoalaLoadAddress,
     IsKoalaSize,
     false,
     {"kla", "koa"},
     "Koala picture",
     "where it has 10003"},
    // A Drazlace file's load address alone goes to the plain reader, whose message says what is
    // wrong; one with the signature goes to the packed one.
    {C64Format::kDrazlace,
     kDrazlaceLoadAddress,
     IsPlainDrazlace,
     false,
     {"drl", ""},
     "Drazlace picture",
     "where it has 18242"},
    {C64Format::kPackedDrazlace,
     kDrazlaceLoadAddress,
     IsPackedDrazlace,
     false,
     {"drl", ""},
     "Drazlace picture",
     "where it has 18242"},
    {C64Format::kTruePaint,
     kTruePaintLoadAddress,
     IsTruePaintSize,
     false,
     {"", ""},
     "True Paint picture",
     "where it has 19434"},
    // Both programs: ReadProgram tells the grey from the colour one.
    {C64Format::kGreyProgram,
     kColourProgramLoadAddress,
     IsOurProgram,
     false,
     {"prg", ""},
     "C64 program",
     "where our picture programs have 16641 (grey), 23529 (colour), 30721 (FLI) or 38913 "
     "(IFLI)"},
    {C64Format::kDiskImage,
     0,
     LooksLikeDiskImage,
     false,
     {"d64", ""},
     "disk image",
     "where a 35-track .d64 has 174848 (or 175531 with error bytes)"},
    {C64Format::kMci,
     0,
     IsMciSize,
     true,
     {"mci", ""},
     "raw MCI image or True Paint picture",
     "where a raw MCI image has 16384 and a True Paint picture 19434"},
    {C64Format::kFliGraph,
     kFliGraphLoadAddress,
     IsFliGraphSize,
     false,
     {"bml", ""},
     "FLI Graph picture",
     "where it has 17474"},
    {C64Format::kGunpaint,
     kGunpaintLoadAddress,
     IsGunpaintSize,
     false,
     {"gun", "ifl"},
     "Gunpaint picture",
     "where it has 33603"},
};

bool Names(const Reader& reader, std::string_view extension) {
  return !extension.empty() && std::find(reader.extensions.begin(), reader.extensions.end(),
                                         extension) != reader.extensions.end();
}

bool BeginsAs(const Reader& reader, Bytes bytes) {
  return reader.loadAddress == 0 || detail::LoadAddressOf(bytes) == reader.loadAddress;
}

// The reader that takes `bytes`, named with `extension`; none when no reader claims them.
//   1. The bytes: a reader whose bytes they wholly are. Where several are (and the raw MCI image's
//      16,384 bytes are always one more), the one the name names; else the first.
//   2. Else a load address: the first reader of that address, whose message tells the fault.
//   3. Else the name: the first reader it names, whose message tells the fault.
// `whole` false: the bytes are only the first of a longer file, which no reader's bytes fit.
const Reader* Choose(Bytes bytes, std::string_view extension, bool whole) {
  const Reader* fitting = nullptr;
  if (whole)
    for (const Reader& reader : kReaders) {
      if (!BeginsAs(reader, bytes) || !reader.fits(bytes)) continue;
      if (reader.byNameOnly && !Names(reader, extension)) continue;
      if (Names(reader, extension)) return &reader;
      if (fitting == nullptr) fitting = &reader;
    }
  if (fitting != nullptr) return fitting;
  if (bytes.size() >= 2)
    for (const Reader& reader : kReaders)
      if (reader.loadAddress != 0 && BeginsAs(reader, bytes)) return &reader;
  for (const Reader& reader : kReaders)
    if (Names(reader, extension)) return &reader;
  return nullptr;
}

// Reads `bytes` as `reader` reads them, into `file`.
void ReadAs(const Reader& reader, Bytes bytes, std::optional<std::string_view> programName,
            C64PictureFile& file) {
  file.format = file.content = reader.format;
  if (programName && reader.format != C64Format::kDiskImage)
    detail::Refuse(FormatCaption(reader.format), "holds no programs to choose by name");
  switch (reader.format) {
    case C64Format::kKoala:
      ReadKoala(bytes, file.picture);
      break;
    case C64Format::kDrazlace:
      ReadDrazlace(bytes, file.picture);
      break;
    case C64Format::kPackedDrazlace: {
      const std::vector<std::uint8_t> plain = UnpackDrazlace(bytes);
      ReadDrazlace(plain, file.picture);
      break;
    }
    case C64Format::kTruePaint:
      ReadTruePaint(bytes, file.picture);
      break;
    case C64Format::kFliGraph:
      ReadFliGraph(bytes, file.picture);
      break;
    case C64Format::kGunpaint:
      ReadGunpaint(bytes, file.picture);
      break;
    case C64Format::kGreyProgram:
    case C64Format::kColourProgram:
    case C64Format::kFliProgram:
    case C64Format::kIfliProgram:
      if (detail::LoadAddressOf(bytes) != kColourProgramLoadAddress)
        detail::Refuse("C64 program", bytes.size() < 2
                                          ? std::string("no load address")
                                          : "load address " +
                                                detail::Hex4(detail::LoadAddressOf(bytes)) +
                                                ", where our picture programs load at $0801");
      ReadProgram(bytes, file);
      file.format = file.content;
      break;
    case C64Format::kDiskImage:
      ReadDisk(bytes, programName, file);
      break;
    case C64Format::kMci:
      if (bytes.size() != kMciBytes)
        detail::Refuse(reader.caption, detail::ByteCount(bytes.size()) +
                                           " with no True Paint load address ($9C00), where a "
                                           "raw MCI image has " +
                                           std::to_string(kMciBytes));
      file.mci.emplace();
      ReadMci(bytes, *file.mci);
      file.grey = GreyColours{};
      GreyPicture(*file.mci, *file.grey, file.picture);
      break;
  }
}

}  // namespace

bool IsC64File(std::span<const std::uint8_t> bytes, std::string_view fileName) {
  return Choose(bytes, LowerExtension(fileName), true) != nullptr;
}

bool MayBeC64File(std::span<const std::uint8_t> head, std::uint64_t size,
                  std::string_view fileName) {
  return IsDiskImageSize(size) || Choose(head, LowerExtension(fileName), false) != nullptr;
}

void RefuseTooLong(std::span<const std::uint8_t> head, std::string_view fileName,
                   std::optional<std::uint64_t> size) {
  const Reader* reader = Choose(head, LowerExtension(fileName), false);
  const std::string length = size ? detail::ByteCount(static_cast<std::size_t>(*size))
                                  : "more than " + detail::ByteCount(kLargestC64File);
  if (reader == nullptr)
    detail::Refuse("C64 picture", length + ", longer than any C64 picture file Quellmoor reads");
  detail::Refuse(reader->caption, length + ", " + std::string(reader->sizes));
}

void ReadMci(std::span<const std::uint8_t> file, MciImage& mci) {
  if (file.size() != kMciBytes)
    detail::Refuse(FormatCaption(C64Format::kMci),
                   detail::ByteCount(file.size()) + ", where it has " + std::to_string(kMciBytes));
  // Clearing has to precede the copies, or it would wipe the frames.
  mci.fill(0);
  std::copy_n(file.begin() + kFrameAOffset, kFrameBytes, mci.begin() + kFrameAOffset);
  std::copy_n(file.begin() + kFrameBOffset, kFrameBytes, mci.begin() + kFrameBOffset);
}

void GreyPicture(const MciImage& mci, const GreyColours& colours, imaging::ColourPicture& picture) {
  picture.layout = imaging::ColourLayout::kSharedScreen;
  picture.background = 0;
  // With the default bytes $BC and $0F, code 00 is black, 01 is colour 11 (dark grey), 10 is 12
  // (grey) and 11 is 15 (light grey), in every cell of both frames.
  picture.colourRam.fill(colours.colourRamByte & 15);
  picture.a.screen.fill(colours.screenByte);
  picture.b.screen.fill(colours.screenByte);
  DecodeColourFrame(std::span(mci).subspan<kFrameAOffset, kFrameBytes>(), picture.a);
  DecodeColourFrame(std::span(mci).subspan<kFrameBOffset, kFrameBytes>(), picture.b);
}

std::vector<std::string> DiskPictureNames(std::span<const std::uint8_t> disk) {
  if (!LooksLikeDiskImage(disk))
    detail::Refuse(FormatCaption(C64Format::kDiskImage),
                   detail::ByteCount(disk.size()) + ", not a 35-track .d64 disk image");
  std::vector<std::string> names;
  for (const DiskEntry& entry : ReadDirectory(disk))
    if (IsPrg(entry) && IsPictureProgram(disk, entry)) names.push_back(entry.name);
  return names;
}

std::unique_ptr<C64PictureFile> ReadC64Picture(std::span<const std::uint8_t> bytes,
                                               std::string_view fileName,
                                               std::optional<std::string_view> programName) {
  auto file = std::make_unique<C64PictureFile>();
  const Reader* reader = Choose(bytes, LowerExtension(fileName), true);
  if (reader == nullptr) detail::Refuse("C64 picture", "not of a C64 format Quellmoor reads");
  ReadAs(*reader, bytes, programName, *file);
  file->description = Describe(*file);
  return file;
}

}  // namespace quellmoor::c64
