#include "picture/PictureReader.h"

#include "picture/Decode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellmoor::picture {

namespace {

// Larger than any 320 x 200 BMP (256,138 bytes at 32 bits a pixel with a large header).
constexpr off_t kWholeBmpBytes = 1 << 20;

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The rest of a stream that cannot seek, into `bytes`: at most kMaxStreamBytes.
void ReadToEnd(std::FILE* file, std::vector<std::uint8_t>& bytes, const ReadOptions& options) {
  bytes.clear();
  if (!ReadStream(file, bytes, kMaxStreamBytes + 1, options))
    throw PictureError(
        "cannot be read: input that cannot seek is read into memory, and this "
        "holds more than " +
        std::to_string(kMaxStreamBytes >> 20) + " MiB");
}

}  // namespace

bool ReadStream(std::FILE* file, std::vector<std::uint8_t>& bytes, std::size_t limit,
                const ReadOptions& options) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  constexpr int kPollMilliseconds = 50;
#ifdef __GLIBC__
  if (file->_IO_read_ptr < file->_IO_read_end && bytes.size() < limit) {
    const std::size_t have = bytes.size();
    bytes.resize(
        std::min(limit, have + static_cast<std::size_t>(file->_IO_read_end - file->_IO_read_ptr)));
    bytes.resize(have + std::fread(bytes.data() + have, 1, bytes.size() - have, file));
  }
#endif
  const int fd = ::fileno(file);
  while (bytes.size() < limit) {
    detail::CheckStop(options);
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, kPollMilliseconds);
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    const std::size_t have = bytes.size();
    bytes.resize(std::min(have + kChunk, limit));
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    bytes.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw PictureError(std::string("cannot be read: ") + std::strerror(errno));
    }
  }
  return false;
}

PictureKind DetectKind(const std::uint8_t* head, std::size_t size) {
  return SignatureKind(head, size).value_or(PictureKind::kBmp);
}

ReadOptions OptionsFor(imaging::Framing framing, const bitmap::DecodeLimits& limits) {
  const bool none = framing == imaging::Framing::kNone;
  return ReadOptions{.corner = none, .whole = !none, .limits = limits};
}

Picture ReadPicture(const std::string& path, const ReadOptions& options) {
  return PictureReader().Read(path, options);
}

Picture PictureReader::Read(const std::string& path, const ReadOptions& options) {
  detail::CheckStop(options);
  // Not blocking: a FIFO's open would wait for a writer, where no stop can be seen.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A file that cannot be opened gets the BMP reader's message.
  if (fd < 0) return ReadBmp(std::nullopt, path, options);
  struct stat status {};
  const bool stream =
      ::fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
  if (!stream) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  File file(::fdopen(fd, "rb"));
  if (file == nullptr) {
    ::close(fd);
    throw std::bad_alloc();
  }
  if (stream) {
    ReadToEnd(file.get(), buffer_, options);
    file.reset();
    return Read(std::span<const std::uint8_t>(buffer_), options);
  }
  return ReadOpen(file.get(), path, options);
}

Picture PictureReader::Read(std::FILE* file, const std::string& name, const ReadOptions& options) {
  detail::CheckStop(options);
  struct stat status {};
  if (::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode) && std::ftell(file) >= 0)
    return ReadOpen(file, "/proc/self/fd/" + std::to_string(::fileno(file)), options);
  (void)name;  // no message names a stream read to its end; kept for those that may
  ReadToEnd(file, buffer_, options);
  return Read(std::span<const std::uint8_t>(buffer_), options);
}

Picture PictureReader::Read(std::span<const std::uint8_t> bytes, const ReadOptions& options) {
  detail::CheckStop(options);
  const PictureKind kind = DetectKind(bytes.data(), bytes.size());
  if (kind == PictureKind::kBmp && !BeginsAsBmp(bytes)) throw NotAPicture(bytes);
  if (kind == PictureKind::kBmp) return ReadBmp(bytes, "", options);
  if (kind == PictureKind::kWebp) return detail::DecodeWebpBytes(bytes, options);
  // The decoders read a stream; this one reads the bytes in place.
  File file(::fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb"));
  if (file == nullptr) throw std::bad_alloc();
  if (kind == PictureKind::kPng) return DecodePng(file.get(), options);
  if (kind == PictureKind::kJpeg) return DecodeJpeg(file.get(), options);
  return DecodeGif(file.get(), options);
}

Picture PictureReader::ReadOpen(std::FILE* file, const std::string& path,
                                const ReadOptions& options) {
  const long start = std::ftell(file);
  // As many bytes as NotAPicture looks at, so that a file of no kind can be described.
  std::uint8_t head[detail::kStartBytes];
  const std::size_t headSize = std::fread(head, 1, sizeof head, file);
  const PictureKind kind = DetectKind(head, headSize);
  if (kind == PictureKind::kBmp && !BeginsAsBmp({head, headSize}) && !std::ferror(file))
    throw NotAPicture({head, headSize});
  if (kind != PictureKind::kBmp && std::fseek(file, start, SEEK_SET) != 0)
    throw PictureError("cannot be read: it cannot seek");
  switch (kind) {
    case PictureKind::kPng:
      return DecodePng(file, options);
    case PictureKind::kJpeg:
      return DecodeJpeg(file, options);
    case PictureKind::kGif:
      return DecodeGif(file, options);
    case PictureKind::kWebp:
      return DecodeWebp(file, options);
    case PictureKind::kBmp:
      break;
  }
  // A small BMP is read in one piece: the reader's file path reads only the kept rows, one call
  // each, which is right for large files but costs more than the whole file when it is small.
  // DecodeBmp gives the same picture and messages as LoadFromFile for the same bytes.
  struct stat status {};
  if (start == 0 && ::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size <= kWholeBmpBytes) {
    // One read from the start, past the stdio buffer, asking one byte more than the size: a
    // file that grew since is read by the reader's file path.
    const auto size = static_cast<std::size_t>(status.st_size);
    buffer_.resize(size + 1);
    if (::pread(::fileno(file), buffer_.data(), size + 1, 0) == static_cast<ssize_t>(size)) {
      buffer_.resize(size);
      return ReadBmp(std::span<const std::uint8_t>(buffer_), path, options);
    }
  }
  // Otherwise (also for a file that changed while read) the BMP reader's own file path decides,
  // with its messages.
  return ReadBmp(std::nullopt, path, options);
}

Picture PictureReader::ReadBmp(std::optional<std::span<const std::uint8_t>> bytes,
                               const std::string& path, const ReadOptions& options) {
  return detail::ReadBmpPicture(
      [&](const bitmap::DecodeLimits& limits) {
        if (bytes) return bitmap::DecodeBmp(*bytes, limits);
        bitmap::Bitmap picture;
        bitmap::LoadFromFile(picture, path, limits);
        return picture;
      },
      options);
}

}  // namespace quellmoor::picture
