#pragma once
// Reading an input by the rule of conversion/Input.h, from a file, standard input or a FIFO:
// what the converter's INPUTs and the window's Open, drops and FILE read. Qt-free.
//
//   - A regular file is looked at as a C64 file only where its first bytes, its name or its size
//     may make it one, and then read whole (up to one byte more than the largest C64 file; a
//     longer one is refused with its size from fstat). Any other file goes to the picture reader
//     by its path, as it always did.
//   - A FIFO, a socket or standard input that cannot seek is read into memory (at most
//     picture::kMaxStreamBytes) and told apart the same way. A FIFO is opened without waiting for
//     a writer and polled, so ReadOptions::stop ends the wait within a poll period. Where its
//     first bytes or name make it a C64 file and no picture signature begins it, reading stops
//     past the largest C64 file, refused as "more than 175531 bytes".

#include "c64/C64Picture.h"
#include "picture/PictureReader.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quellmoor::conversion {

// One input as read: a C64 picture file, or else the picture the picture reader read.
struct Input {
  std::unique_ptr<c64::C64PictureFile> c64;
  // The bytes `c64` was read from, for reading another program of a disk.
  std::vector<std::uint8_t> c64Bytes;
  picture::Picture picture;
};

// The input at `path` (named so in messages; its extension breaks ties), with `reader` and
// `options` for a picture. Throws c64::ReadError for a C64 file that cannot be read, and what
// picture::PictureReader::Read throws (ReadStopped too, for a C64 file read from a stream).
Input ReadInput(const std::string& path, picture::PictureReader& reader,
                const picture::ReadOptions& options = {});

// The input in an open stream from its current position: standard input for an INPUT of "-".
// `name` has no extension to break a tie with ("-"), so only the bytes tell a C64 file. The stream
// stays open.
Input ReadInput(std::FILE* stream, const std::string& name, picture::PictureReader& reader,
                const picture::ReadOptions& options = {});

}  // namespace quellmoor::conversion
