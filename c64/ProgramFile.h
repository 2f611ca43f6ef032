#pragma once
// The C64 program file: load address, viewer, and the MCI image at $0900.
//
//   file offset  length  C64 address    content
//   0                 2  (not loaded)   01 08: load address $0801
//   2               190  $0801-$08BE    viewer block offsets 2-191 (screen byte at 69, colour-RAM
//                                       byte at 95)
//   192              65  $08BF-$08FF    zero
//   257            8000  $0900-$283F    frame A
//   8257            192  $2840-$28FF    zero (MCI gap)
//   8449           8000  $2900-$483F    frame B
//   16449           192  $4840-$48FF    zero (MCI tail)
//
// File offset k (k >= 2) loads to $07FF + k; the file is the first 16641 bytes of the
// 17900-byte executable image, whose remainder stays zero.

#include "c64/Mci.h"
#include "c64/Viewer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quellmoor::c64 {

inline constexpr std::size_t kExecutableImageBytes = 17900;
inline constexpr std::size_t kProgramFileBytes = 16641;
inline constexpr std::size_t kMciFileOffset = 257;

using ExecutableImage = std::array<std::uint8_t, kExecutableImageBytes>;

// Zeroes `image`, then copies the viewer block to offset 0 and the MCI image to offset 257.
void BuildExecutable(const ViewerBlock& block, const MciImage& mci, ExecutableImage& image);

// Whether `file` begins as a program file we write: each of its bytes, up to the viewer block's
// 192, equals kInitialViewerBlock's but for the colour scheme's two (offsets 69 and 95), whatever
// they hold. A file cut short within the block begins so too.
bool IsProgramFile(std::span<const std::uint8_t> file);

// Reads a program file: `block` as the file holds it (the viewer with its colour scheme's bytes),
// `mci` the two frames, its gap and tail zero (the file's bytes there, zero as written, are not
// looked at). Throws ReadError ("grey picture program: ...") for a file that does not begin as
// IsProgramFile says or is not 16,641 bytes; `block` and `mci` are then untouched.
void ReadProgramFile(std::span<const std::uint8_t> file, ViewerBlock& block, MciImage& mci);

// The bytes of the program file: the first 16641 bytes of `image`.
inline std::span<const std::uint8_t> ProgramFileBytes(const ExecutableImage& image) {
  return std::span<const std::uint8_t>(image).first(kProgramFileBytes);
}

}  // namespace quellmoor::c64
