/*
 * Joins viewer block and MCI image into the executable image, and takes them apart again after
 * recognising the viewer by its bytes.
 */
#include "c64/ProgramFile.h"

#include "c64/FileCheck.h"

#include <algorithm>

namespace quellmoor::c64 {

// 257 + 16384 = 16641: the file ends with the MCI tail.
static_assert(kMciFileOffset + kMciBytes == kProgramFileBytes);

void BuildExecutable(const ViewerBlock& block, const MciImage& mci, ExecutableImage& image) {
  // Clears the bytes between block and MCI image, and those after it.
  image.fill(0);
  std::copy(block.begin(), block.end(), image.begin());
  std::copy(mci.begin(), mci.end(), image.begin() + kMciFileOffset);
}

bool IsProgramFile(std::span<const std::uint8_t> file) {
  // An empty file compares nothing and passes, so ReadProgramFile still has to check the size.
  const std::size_t length = std::min(file.size(), kViewerBytes);
  for (std::size_t i = 0; i < length; ++i)
    if (i != kScreenByteOffset && i != kColourRamByteOffset && file[i] != kInitialViewerBlock[i])
      return false;
  return true;
}

void ReadProgramFile(std::span<const std::uint8_t> file, ViewerBlock& block, MciImage& mci) {
  constexpr std::string_view kFormat = "grey picture program";
  if (!IsProgramFile(file)) detail::Refuse(kFormat, "not our viewer");
  if (file.size() != kProgramFileBytes)
    detail::Refuse(kFormat, detail::ByteCount(file.size()) + ", where it has " +
                                std::to_string(kProgramFileBytes));
  std::copy_n(file.begin(), kViewerBytes, block.begin());
  mci.fill(0);
  // Offsets now count from the MCI image: frame B at 8192 is file byte 8449.
  const auto frame = file.subspan(kMciFileOffset);
  std::copy_n(frame.begin() + kFrameAOffset, kFrameBytes, mci.begin() + kFrameAOffset);
  std::copy_n(frame.begin() + kFrameBOffset, kFrameBytes, mci.begin() + kFrameBOffset);
}

}  // namespace quellmoor::c64
