// The C64 picture readers on arbitrary bytes: every format, told by content or by the name the
// last byte chooses, a disk's program by position or by name. Besides crashes and sanitizer
// reports it checks what a picture read must be: codes and colours in range, the layout's
// promises kept, and the picture written again in its format reads back the same; and that the
// rule every shell tells inputs apart by (conversion/Input.h) agrees with the readers: what they
// read is a C64 picture, and what they refuse goes to the picture reader only where a picture
// signature begins it or no C64 format claims it. The seeds hold the ties the rule settles.

#include "c64/C64Picture.h"
#include "c64/ColourProgram.h"
#include "c64/Drazlace.h"
#include "c64/Fli.h"
#include "c64/FliProgram.h"
#include "c64/Koala.h"
#include "c64/ProgramFile.h"
#include "c64/ReadError.h"
#include "c64/TruePaint.h"
#include "picture/Signature.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "conversion/Input.h"

namespace {

using namespace quellmoor;
using namespace quellmoor::c64;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The picture written again as `format` holds it, and read back.
std::unique_ptr<imaging::ColourPicture> WrittenAndRead(const C64PictureFile& file) {
  auto again = std::make_unique<imaging::ColourPicture>();
  switch (file.content) {
    case C64Format::kKoala: {
      auto bytes = std::make_unique<KoalaFile>();
      BuildKoala(file.picture, *bytes);
      ReadKoala(*bytes, *again);
      break;
    }
    case C64Format::kDrazlace:
    case C64Format::kPackedDrazlace: {
      auto bytes = std::make_unique<DrazlaceFile>();
      BuildDrazlace(file.picture, *bytes);
      ReadDrazlace(UnpackDrazlace(PackDrazlace(*bytes)), *again);
      break;
    }
    case C64Format::kTruePaint: {
      auto bytes = std::make_unique<TruePaintFile>();
      BuildTruePaint(file.picture, *bytes);
      ReadTruePaint(*bytes, *again);
      break;
    }
    case C64Format::kColourProgram:
      ReadColourProgram(BuildColourProgram(file.picture), *again);
      break;
    case C64Format::kFliGraph: {
      auto bytes = std::make_unique<FliGraphFile>();
      BuildFliGraph(file.picture, *bytes);
      ReadFliGraph(*bytes, *again);
      break;
    }
    case C64Format::kFliProgram:
      ReadFliProgram(BuildFliProgram(file.picture), *again);
      break;
    case C64Format::kIfliProgram:
      ReadFliProgram(BuildIfliProgram(file.picture), *again);
      break;
    case C64Format::kGunpaint: {
      auto bytes = std::make_unique<GunpaintFile>();
      BuildGunpaint(file.picture, *bytes);
      ReadGunpaint(*bytes, *again);
      break;
    }
    default: {  // the grey files: the MCI image and the viewer's colours
      Check(file.mci && file.grey);
      ViewerBlock block = kInitialViewerBlock;
      ApplyColourScheme(block, file.grey->screenByte, file.grey->colourRamByte);
      auto image = std::make_unique<ExecutableImage>();
      BuildExecutable(block, *file.mci, *image);
      ViewerBlock blockRead;
      auto mci = std::make_unique<MciImage>();
      ReadProgramFile(ProgramFileBytes(*image), blockRead, *mci);
      Check(blockRead == block && *mci == *file.mci);
      GreyPicture(*mci, *file.grey, *again);
      break;
    }
  }
  return again;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<std::string_view, 11> kNames = {
      "picture",     "picture.kla", "picture.koa", "picture.drl", "picture.mci", "picture.prg",
      "picture.d64", "PICTURE.MCI", "picture.bml", "picture.gun", "picture.IFL"};
  const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
  const std::string_view name = kNames[choice % kNames.size()];
  std::optional<std::string_view> program;
  if (choice & 0x80) program = "PICTURE";
  const std::span<const std::uint8_t> bytes(data, size);

  std::unique_ptr<C64PictureFile> file;
  try {
    file = ReadC64Picture(bytes, name, program);
  } catch (const ReadError& error) {
    Check(std::string_view(error.what()).find('\n') == std::string_view::npos);
    // A refusal, with its message; the rule passes it on, or gives the bytes to the picture
    // reader where they begin as a picture or are no C64 format's.
    const bool toPictures = picture::BeginsAsPicture(data, size) || !IsC64File(bytes, name);
    try {
      Check(conversion::ReadC64Input(bytes, name, program) == nullptr && toPictures);
    } catch (const ReadError&) {
      Check(!toPictures);
    }
    return 0;
  }
  Check(IsC64File(bytes, name));
  {
    const std::unique_ptr<C64PictureFile> ruled = conversion::ReadC64Input(bytes, name, program);
    Check(ruled != nullptr && ruled->format == file->format && ruled->picture == file->picture);
  }
  const imaging::ColourPicture& p = file->picture;
  Check(p.background < 16);
  Check(std::all_of(p.colourRam.begin(), p.colourRam.end(), [](auto c) { return c < 16; }));
  for (const imaging::ColourFrame* frame : {&p.a, &p.b})
    Check(std::all_of(frame->codes.begin(), frame->codes.end(), [](auto c) { return c < 4; }));
  if (p.layout == imaging::ColourLayout::kSingleFrame) Check(p.a == p.b);
  if (p.layout == imaging::ColourLayout::kSharedScreen) Check(p.a.screen == p.b.screen);
  if (imaging::IsFli(p.layout)) {
    Check(std::all_of(p.lineBackground.begin(), p.lineBackground.end(),
                      [](auto c) { return c < 16; }));
    if (p.layout == imaging::ColourLayout::kFli) Check(p.a == p.b);
  }
  Check(!file->description.empty());

  const auto again = WrittenAndRead(*file);
  Check(*again == p);
  return 0;
}
