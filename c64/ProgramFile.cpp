#include "c64/ProgramFile.h"

#include <algorithm>

namespace quellmoor::c64 {

static_assert(kMciFileOffset + kMciBytes == kProgramFileBytes);

void BuildExecutable(const ViewerBlock& block, const MciImage& mci, ExecutableImage& image) {
  image.fill(0);
  std::copy(block.begin(), block.end(), image.begin());
  std::copy(mci.begin(), mci.end(), image.begin() + kMciFileOffset);
}

}  // namespace quellmoor::c64
