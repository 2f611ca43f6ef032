#pragma once
// Random access to a file's bytes, held in memory or read on demand, so that the BMP reader
// touches only the byte ranges it needs. Internal to the bitmap library.

#include "bitmap/BmpReader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quellmoor::bitmap::detail {

// Throws the BitmapError of `fault` with its user message; `path` is named by kCannotOpen.
[[noreturn]] void Fail(BitmapFault fault, const std::string& path = {});

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  virtual std::uint64_t Size() const = 0;

  // The bytes [offset, offset + count) cut at the end of the source, either a view of memory the
  // source owns or a copy in `scratch`; valid until the next call with the same scratch.
  // Throws BitmapError(kReadFailed) when the system reports a read error.
  virtual std::span<const std::uint8_t> Read(std::uint64_t offset, std::size_t count,
                                             std::vector<std::uint8_t>& scratch) = 0;

  // How many bytes a sequential reader should ask for at a time.
  virtual std::size_t ChunkSize() const = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t Size() const override { return bytes_.size(); }
  std::span<const std::uint8_t> Read(std::uint64_t offset, std::size_t count,
                                     std::vector<std::uint8_t>& scratch) override;
  std::size_t ChunkSize() const override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// A regular file opened for reading; its size is taken once, when it is opened.
class FileSource final : public ByteSource {
 public:
  // Throws BitmapError(kCannotOpen, "Cannot open file <path>") when `path` cannot be opened or
  // is not a regular file.
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t Size() const override { return size_; }
  std::span<const std::uint8_t> Read(std::uint64_t offset, std::size_t count,
                                     std::vector<std::uint8_t>& scratch) override;
  std::size_t ChunkSize() const override { return 64 * 1024; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Reads a byte range front to back, one chunk of the source at a time.
class ByteStream {
 public:
  // The range [begin, end) of `source`; end must not lie before begin.
  ByteStream(ByteSource& source, std::uint64_t begin, std::uint64_t end)
      : source_(source), next_(begin), end_(end) {}

  // The next byte, or -1 at the end of the range (or where the source ends early).
  int Next() {
    if (index_ == chunk_.size() && !Refill()) return -1;
    return chunk_[index_++];
  }

  // Passes over up to n bytes without fetching them.
  void Skip(std::uint64_t n);

 private:
  bool Refill();

  ByteSource& source_;
  std::uint64_t next_;  // offset of the first byte after the current chunk
  std::uint64_t end_;
  std::span<const std::uint8_t> chunk_;
  std::size_t index_ = 0;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace quellmoor::bitmap::detail
