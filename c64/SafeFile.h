#pragma once
// Writing an output file so that nothing is lost on failure.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace quellmoor::c64 {

// A save that did not happen. what() names the file and the system's reason, ready to show:
//   Cannot save "/home/ann/pic.prg": No space left on device
class SaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `bytes` as the whole content of `path`: into a new temporary file in the same folder,
// flushed to disk, then renamed over `path`. An existing file keeps its permission bits; a new
// one gets 0666 less the umask. On any failure the temporary file is removed, an existing file of
// that name is left untouched, and SaveError is thrown.
//
// What `path` may name:
//   - nothing yet, or a regular file: replaced as above; a file this process may not write
//     (write-protected) is not replaced: SaveError ("Permission denied");
//   - a symbolic link: followed, so the file it leads to is replaced (or created, when the link
//     dangles) and the link stays a link;
//   - a directory: SaveError ("Is a directory"), nothing is written;
//   - any other existing node (a device such as /dev/null, a FIFO): written in place, since it
//     holds no content to protect and replacing it with a regular file would destroy it.
void SaveFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace quellmoor::c64
