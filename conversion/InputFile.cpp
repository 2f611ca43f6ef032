#include "conversion/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "conversion/Input.h"

namespace quellmoor::conversion {

namespace {

// What the first bytes must show: a load address, a signature (12 bytes for WebP's).
constexpr std::size_t kHeadBytes = 16;
constexpr std::size_t kProbeBytes = c64::kLargestC64File + 1;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Up to `count` bytes from `offset` of a regular file into `bytes`, which is resized to what was
// read.
void ReadAt(int fd, off_t offset, std::size_t count, std::vector<std::uint8_t>& bytes,
            const std::string& name) {
  bytes.resize(count);
  std::size_t size = 0;
  while (size < count) {
    const ssize_t got =
        ::pread(fd, bytes.data() + size, count - size, offset + static_cast<off_t>(size));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw picture::PictureError("Cannot read file " + name + ": " + std::strerror(errno));
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  bytes.resize(size);
}

// The C64 picture in the regular file `fd` from `offset` on, `size` bytes, where the rule makes
// it one, into `input`; false where it is the picture reader's.
bool FromRegularFile(int fd, off_t offset, std::uint64_t size, const std::string& name,
                     Input& input) {
  std::vector<std::uint8_t>& bytes = input.c64Bytes;
  ReadAt(fd, offset, kHeadBytes, bytes, name);
  if (c64::MayBeC64File(bytes, size, name)) {
    if (size > c64::kLargestC64File) {
      CheckLongInput(bytes, name, size);
    } else {
      // One byte more than the largest file, so that a file that grew since is seen so.
      ReadAt(fd, offset, kProbeBytes, bytes, name);
      if (bytes.size() > c64::kLargestC64File)
        CheckLongInput(bytes, name, std::nullopt);
      else
        input.c64 = ReadC64Input(bytes, name);
    }
  }
  if (input.c64) return true;
  input.c64Bytes = {};
  return false;
}

Input FromStream(std::FILE* stream, const std::string& name, picture::PictureReader& reader,
                 const picture::ReadOptions& options) {
  Input input;
  std::vector<std::uint8_t>& bytes = input.c64Bytes;
  if (picture::ReadStream(stream, bytes, kProbeBytes, options)) {
    input.c64 = ReadC64Input(bytes, name);
    if (input.c64) return input;
  } else {
    CheckLongInput(bytes, name, std::nullopt);
  }
  if (!picture::ReadStream(stream, bytes, picture::kMaxStreamBytes + 1, options))
    throw picture::PictureError(
        "cannot be read: input that cannot seek is read into memory, and this holds more than " +
        std::to_string(picture::kMaxStreamBytes >> 20) + " MiB");
  input.picture = reader.Read(std::span<const std::uint8_t>(bytes), options);
  input.c64Bytes = {};
  return input;
}

bool Stopped(const picture::ReadOptions& options) {
  return options.stop != nullptr && options.stop->load();
}

}  // namespace

Input ReadInput(const std::string& path, picture::PictureReader& reader,
                const picture::ReadOptions& options) {
  if (Stopped(options)) throw picture::ReadStopped();
  // Not blocking: a FIFO's open would wait for a writer, where no stop can be seen.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  Input input;
  if (fd.get() >= 0 && ::fstat(fd.get(), &status) == 0) {
    if (S_ISREG(status.st_mode)) {
      if (FromRegularFile(fd.get(), 0, static_cast<std::uint64_t>(status.st_size), path, input))
        return input;
    } else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
      std::FILE* stream = ::fdopen(fd.get(), "rb");
      if (stream == nullptr) throw std::bad_alloc();
      fd.release();
      struct Close {
        std::FILE* file;
        ~Close() { std::fclose(file); }
      } close{stream};
      return FromStream(stream, path, reader, options);
    }
  }
  // A picture, a folder, a device, or what cannot be opened: the picture reader's, with its
  // messages.
  input.picture = reader.Read(path, options);
  return input;
}

Input ReadInput(std::FILE* stream, const std::string& name, picture::PictureReader& reader,
                const picture::ReadOptions& options) {
  if (Stopped(options)) throw picture::ReadStopped();
  struct stat status {};
  const int fd = ::fileno(stream);
  Input input;
  const long at = std::ftell(stream);
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && at >= 0) {
    const auto rest = static_cast<std::uint64_t>(std::max<off_t>(status.st_size - at, 0));
    if (FromRegularFile(fd, at, rest, name, input)) return input;
    input.picture = reader.Read(stream, name, options);
    return input;
  }
  return FromStream(stream, name, reader, options);
}

}  // namespace quellmoor::conversion
