// The whole picture reader on arbitrary bytes: every format by content, the corner and the
// reduced whole, then the framing of the whole. Besides crashes and sanitizer reports it checks
// that the results keep to the limits: the corner to its size, the whole to its pixel bound and
// the picture's shape, the framed screen to 320 x 200 with the fourth byte 0.

#include "imaging/Framing.h"
#include "picture/PictureReader.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace quellmoor;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The bytes as a file the reader opens by name, held in memory.
class MemoryFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("picture", 0)) {
    Check(fd_ >= 0);
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = write(fd_, data + done, size - done);
      Check(n > 0);
      done += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() { close(fd_); }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryFile file(data, size);
  picture::ReadOptions options;
  options.corner = true;
  options.whole = true;
  // Small keeps and a pixel bound of 2^22 keep each run short and within 256 MB.
  options.limits = {64, 48, std::uint64_t{1} << 22};
  picture::Picture read;
  try {
    read = picture::ReadPicture(file.Path(), options);
  } catch (const std::exception&) {
    return 0;  // a refusal, with its message
  }
  Check(read.width > 0 && read.height > 0);
  Check(read.corner.Width() == std::min(read.width, 64));
  Check(read.corner.Height() == std::min(read.height, 48));
  const bitmap::Bitmap& whole = read.whole;
  Check(!whole.Empty());
  Check(std::uint64_t(whole.Width()) * std::uint64_t(whole.Height()) <= std::uint64_t{1} << 21);
  Check(whole.Width() <= read.width && whole.Height() <= read.height);

  // The last byte chooses the framing and the pixel aspect.
  const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
  imaging::Adjustments adjustments;
  adjustments.framing = static_cast<imaging::Framing>(1 + choice % 3);
  adjustments.aspect = static_cast<imaging::PixelAspect>(choice / 3 % 3);
  adjustments.gravity = static_cast<imaging::Gravity>(choice / 9 % 9);
  const bitmap::Bitmap screen = imaging::Frame(whole, adjustments);
  Check(screen.Width() == 320 && screen.Height() == 200);
  for (bitmap::Pixel p : screen.Pixels()) Check((p >> 24) == 0);
  for (const bitmap::Bitmap* b : {&read.corner, &read.whole})
    for (bitmap::Pixel p : b->Pixels()) Check((p >> 24) == 0);
  return 0;
}
