#include "c64/SafeFile.h"

namespace quellmoor::c64 {

void SaveFile(const std::filesystem::path& path, std::span<const std::uint8_t>) {
  throw SaveError("Cannot save " + path.string() + ": not written yet");
}

}  // namespace quellmoor::c64
