#pragma once
// How an input is told apart, in one place for the converter, the window and the page: a C64
// picture file, read as the picture itself (c64/C64Picture.h), or a picture of another format
// for the picture reader (BMP, PNG, JPEG, GIF, WebP) to convert.
//
//   1. The bytes decide first: a C64 format whose bytes they are (c64::ReadC64Picture's rule).
//   2. Where two formats could both claim the bytes, the name breaks the tie: a raw MCI image is
//      any 16,384 bytes, so x.mci whose first bitmap bytes are "BM" or "\x89PNG" is a raw MCI
//      image, while the same bytes named x.bmp are the bitmap they begin as.
//   3. A picture format's signature (picture/Signature.h) wins only where the C64 reading of the
//      bytes fails: a PNG named x.prg is read as the PNG it is.
//   4. A C64 reading that fails where no signature is found is the input's failure, with the C64
//      reader's message ("Koala picture: 10002 bytes, where it has 10003").
// Everything else goes to the picture reader, whose messages say what is wrong.
//
// Qt-free and free of the decoder libraries (the page has none); conversion/InputFile.h reads
// files, standard input and FIFOs by this rule.

#include "c64/C64Picture.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace quellmoor::conversion {

// The C64 picture in `bytes` (the whole input, named `name`; only the extension counts), where
// the rule makes the input one; null where it is a picture for the picture reader. Throws
// c64::ReadError where it is a C64 file that cannot be read (4 above). `programName`: as
// c64::ReadC64Picture takes it, for a disk image.
std::unique_ptr<c64::C64PictureFile> ReadC64Input(
    std::span<const std::uint8_t> bytes, std::string_view name,
    std::optional<std::string_view> programName = std::nullopt);

// Whether ReadC64Input gives a picture or a C64 failure rather than null: the input is the C64
// readers'. (It reads the bytes to know.)
bool IsC64Input(std::span<const std::uint8_t> bytes, std::string_view name);

// For an input longer than any C64 file (more than c64::kLargestC64File bytes), of which `head`
// holds the first ones: throws c64::ReadError, with the input's real `size` where known ("Koala
// picture: 510003 bytes, where it has 10003", else "more than 175531 bytes"), where the rule makes
// it a C64 file (its load address or name claims it and no picture signature begins it); returns
// where it is a picture for the picture reader.
void CheckLongInput(std::span<const std::uint8_t> head, std::string_view name,
                    std::optional<std::uint64_t> size);

}  // namespace quellmoor::conversion
