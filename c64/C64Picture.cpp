#include "c64/C64Picture.h"

#include "c64/ColourBitmap.h"
#include "c64/ColourProgram.h"
#include "c64/DiskImage.h"
#include "c64/Drazlace.h"
#include "c64/FileCheck.h"
#include "c64/Fli.h"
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

bool IsPrg(const DiskEntry& entry) { return entry.type == 0x82; }

// A disk image's size, and the 1541's DOS version "A" in its block map (track 18, sector 0).
bool LooksLikeDiskImage(std::span<const std::uint8_t> bytes) {
  return IsDiskImageSize(bytes.size()) && bytes[SectorOffset(kDirectoryTrack, 0) + 2] == 'A';
}

// Whether the disk's program `entry` holds one of our viewers whole in its first block.
bool IsPictureProgram(std::span<const std::uint8_t> disk, const DiskEntry& entry) {
  const std::vector<std::uint8_t> head = ReadDiskFile(disk, entry, kViewerBytes);
  return (head.size() >= kViewerBytes && IsProgramFile(head)) ||
         (head.size() >= kColourViewerCodeBytes && IsColourProgram(head));
}

// A picture program in `bytes`, as `file` says: its format, the picture and, for the grey
// program, its MCI image and colours.
void ReadProgram(std::span<const std::uint8_t> bytes, C64PictureFile& file) {
  const bool grey = IsProgramFile(bytes);
  const bool colour = IsColourProgram(bytes);
  if (grey && colour)
    detail::Refuse("picture program", "cut short after " + detail::ByteCount(bytes.size()));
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
  } else if (file.content == C64Format::kFliGraph) {
    text += ", 160 x 200 FLI";
  } else if (file.content == C64Format::kGunpaint) {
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
  }
  return "C64 picture";
}

std::string_view ColourName(std::uint8_t colour) { return kColourNames[colour & 15]; }

std::optional<std::size_t> GreyColours::Scheme() const {
  for (std::size_t i = 0; i < kColourSchemes.size(); ++i)
    if (kColourSchemes[i].screenByte == screenByte &&
        kColourSchemes[i].colourRamByte == colourRamByte)
      return i;
  return std::nullopt;
}

bool IsC64File(std::span<const std::uint8_t> bytes, std::string_view fileName) {
  if (LooksLikeDiskImage(bytes)) return true;
  switch (detail::LoadAddressOf(bytes)) {
    case kKoalaLoadAddress:
    case kDrazlaceLoadAddress:
    case kTruePaintLoadAddress:
    case kColourProgramLoadAddress:
    case kFliGraphLoadAddress:
    case kGunpaintLoadAddress:
      return true;
    default:
      break;
  }
  const std::string extension = LowerExtension(fileName);
  for (const std::string_view known :
       {"kla", "koa", "drl", "mci", "prg", "d64", "bml", "gun", "ifl"})
    if (extension == known) return true;
  return false;
}

void ReadMci(std::span<const std::uint8_t> file, MciImage& mci) {
  if (file.size() != kMciBytes)
    detail::Refuse(FormatCaption(C64Format::kMci),
                   detail::ByteCount(file.size()) + ", where it has " + std::to_string(kMciBytes));
  mci.fill(0);
  std::copy_n(file.begin() + kFrameAOffset, kFrameBytes, mci.begin() + kFrameAOffset);
  std::copy_n(file.begin() + kFrameBOffset, kFrameBytes, mci.begin() + kFrameBOffset);
}

void GreyPicture(const MciImage& mci, const GreyColours& colours, imaging::ColourPicture& picture) {
  picture.layout = imaging::ColourLayout::kSharedScreen;
  picture.background = 0;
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
  const std::string extension = LowerExtension(fileName);
  const auto read = [&](C64Format format) {
    file->format = file->content = format;
    if (programName && format != C64Format::kDiskImage)
      detail::Refuse(FormatCaption(format), "holds no programs to choose by name");
  };

  if (extension == "mci" && bytes.size() == kMciBytes) {
    read(C64Format::kMci);
    file->mci.emplace();
    ReadMci(bytes, *file->mci);
    file->grey = GreyColours{};
    GreyPicture(*file->mci, *file->grey, file->picture);
  } else if (LooksLikeDiskImage(bytes) || extension == "d64") {
    read(C64Format::kDiskImage);
    ReadDisk(bytes, programName, *file);
  } else {
    C64Format format;
    switch (detail::LoadAddressOf(bytes)) {
      case kKoalaLoadAddress:
        format = C64Format::kKoala;
        break;
      case kDrazlaceLoadAddress:
        format = IsPackedDrazlace(bytes) ? C64Format::kPackedDrazlace : C64Format::kDrazlace;
        break;
      case kTruePaintLoadAddress:
        format = C64Format::kTruePaint;
        break;
      case kColourProgramLoadAddress:
        format = C64Format::kGreyProgram;  // or the colour one: ReadProgram tells
        break;
      case kFliGraphLoadAddress:
        format = C64Format::kFliGraph;
        break;
      case kGunpaintLoadAddress:
        format = C64Format::kGunpaint;
        break;
      default:
        // Bytes that fit no format: the name says which message to give.
        if (extension == "kla" || extension == "koa") {
          format = C64Format::kKoala;
        } else if (extension == "drl") {
          format = C64Format::kDrazlace;
        } else if (extension == "bml") {
          format = C64Format::kFliGraph;
        } else if (extension == "gun" || extension == "ifl") {
          format = C64Format::kGunpaint;
        } else if (extension == "mci") {
          detail::Refuse("raw MCI image or True Paint picture",
                         detail::ByteCount(bytes.size()) +
                             " with no True Paint load address ($9C00), where a raw MCI "
                             "image has " +
                             std::to_string(kMciBytes));
        } else if (extension == "prg") {
          detail::Refuse("C64 program", bytes.size() < 2
                                            ? std::string("no load address")
                                            : "load address " +
                                                  detail::Hex4(detail::LoadAddressOf(bytes)) +
                                                  ", where our picture programs load at $0801");
        } else {
          detail::Refuse("C64 picture", "not of a C64 format Quellmoor reads");
        }
    }
    read(format);
    switch (format) {
      case C64Format::kKoala:
        ReadKoala(bytes, file->picture);
        break;
      case C64Format::kDrazlace:
        ReadDrazlace(bytes, file->picture);
        break;
      case C64Format::kPackedDrazlace: {
        const std::vector<std::uint8_t> plain = UnpackDrazlace(bytes);
        ReadDrazlace(plain, file->picture);
        break;
      }
      case C64Format::kTruePaint:
        ReadTruePaint(bytes, file->picture);
        break;
      case C64Format::kFliGraph:
        ReadFliGraph(bytes, file->picture);
        break;
      case C64Format::kGunpaint:
        ReadGunpaint(bytes, file->picture);
        break;
      default:
        ReadProgram(bytes, *file);
        file->format = file->content;
        break;
    }
  }
  file->description = Describe(*file);
  return file;
}

}  // namespace quellmoor::c64
