/*
 * Fetches byte ranges from memory or from an open file, and walks such a range chunk by chunk.
 * Both sources cut a request to their size through Available, so a range past the end yields fewer
 * bytes or none. ByteStream asks its source for a new chunk through Refill once the current one is
 * used up.
 */
#include "bitmap/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellmoor::bitmap::detail {

namespace {

// The part of [offset, offset + count) that lies inside a source of `size` bytes.
std::size_t Available(std::uint64_t size, std::uint64_t offset, std::size_t count) {
  // Returning early keeps size - offset from wrapping below zero. With size 100, offset 90 and
  // count 20, the result is 10.
  if (offset >= size) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
}

}  // namespace

std::span<const std::uint8_t> MemorySource::Read(std::uint64_t offset, std::size_t count,
                                                 std::vector<std::uint8_t>&) {
  const std::size_t n = Available(bytes_.size(), offset, count);
  if (n == 0) return {};
  return bytes_.subspan(static_cast<std::size_t>(offset), n);
}

FileSource::FileSource(const std::string& path) {
  // Non-blocking, so that a FIFO given as the path cannot hang the open; it is refused below.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) Fail(BitmapFault::kCannotOpen, path);
  struct stat st {};
  // The destructor does not run when a constructor throws, so the descriptor is closed here before
  // Fail.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    Fail(BitmapFault::kCannotOpen, path);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::span<const std::uint8_t> FileSource::Read(std::uint64_t offset, std::size_t count,
                                               std::vector<std::uint8_t>& scratch) {
  const std::size_t wanted = Available(size_, offset, count);
  if (scratch.size() < wanted) scratch.resize(wanted);
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n =
        ::pread(fd_, scratch.data() + got, wanted - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(BitmapFault::kReadFailed);
    }
    if (n == 0) break;  // the file has shrunk since it was opened
    got += static_cast<std::size_t>(n);
  }
  return {scratch.data(), got};
}

void ByteStream::Skip(std::uint64_t n) {
  const std::size_t inChunk = chunk_.size() - index_;
  if (n <= inChunk) {
    index_ += static_cast<std::size_t>(n);
    return;
  }
  // The unread rest of the chunk counts towards n: with 10 bytes left, Skip(25) moves next_ by 15,
  // and the emptied chunk makes Next refill from there.
  n -= inChunk;
  chunk_ = {};
  index_ = 0;
  next_ += std::min(n, end_ - next_);
}

bool ByteStream::Refill() {
  if (next_ >= end_) return false;
  const std::uint64_t want = std::min<std::uint64_t>(source_.ChunkSize(), end_ - next_);
  chunk_ = source_.Read(next_, static_cast<std::size_t>(want), scratch_);
  index_ = 0;
  // The source ended before end_; moving next_ there makes later calls return false without
  // another read.
  if (chunk_.empty()) {
    next_ = end_;
    return false;
  }
  next_ += chunk_.size();
  return true;
}

}  // namespace quellmoor::bitmap::detail
