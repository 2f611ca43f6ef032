#pragma once
// The heap the calling thread takes, measured by replacing malloc and its kin in the test
// executable (libpng, libjpeg, giflib and libwebp allocate through them too). Not available
// under AddressSanitizer, which replaces them itself.

#include <cstdint>

namespace quellmoor::picture::testing {

// Whether allocations are counted in this build.
bool CountingAllocations();

// The most bytes this thread held at once beyond what it held when the scope began.
class AllocationPeak {
 public:
  AllocationPeak();
  ~AllocationPeak();
  std::int64_t Bytes() const;

 private:
  std::int64_t start_;
};

}  // namespace quellmoor::picture::testing
