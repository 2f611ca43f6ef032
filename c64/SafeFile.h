#pragma once
// Writing an output file so that nothing is lost on failure.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace quellmoor::c64 {

// A save that did not happen. what() names the file and the system's reason, ready to show.
class SaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `bytes` as the whole content of `path`: into a new temporary file in the same folder,
// flushed to disk, then renamed over `path`. An existing file keeps its permission bits. On any
// failure the temporary file is removed, an existing file of that name is left untouched, and
// SaveError is thrown.
void SaveFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace quellmoor::c64
