#include "c64/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quellmoor::c64 {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const fs::path& path, int error) {
  throw SaveError("Cannot save \"" + path.string() +
                  "\": " + std::generic_category().message(error));
}

// 0 when every byte went out, else the errno of the write that failed.
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write() reports a full disk on the call after the one that came up short; a call that
    // makes no progress and gives no reason would otherwise loop forever.
    if (written == 0) return EIO;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}

int Close(int fd) {
  // On Linux the descriptor is gone even when close() reports EINTR; closing it again could
  // close a descriptor that another thread has opened meanwhile.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

// Follows the symbolic links that `path` itself is (not those among its folders) to the name
// that is to be replaced or created. 0 on success, else an errno.
int ResolveLinks(const fs::path& path, fs::path& target) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit before ELOOP
  target = path;
  for (int links = 0;; ++links) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(status.st_mode)) return 0;
    if (links == kMaxLinks) return ELOOP;
    std::error_code error;
    const fs::path link = fs::read_symlink(target, error);
    if (error) return error.value();
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
}

// A hidden name beside the target that no one else is likely to pick; the caller still creates
// it with O_EXCL and tries again on a clash.
fs::path TemporaryName(const fs::path& target) {
  static std::atomic<std::uint64_t> calls{0};
  std::mt19937_64 random(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++calls);
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Cut a long name so that the temporary one stays under the 255-byte limit.
  std::string name(1, '.');
  name += target.filename().string().substr(0, 200);
  name += '.';
  for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return target.parent_path() / name;
}

// A device or FIFO has no content to keep and cannot be replaced without destroying it.
void WriteInPlace(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) Fail(path, errno);
  int error = WriteAll(fd, bytes);
  // Devices and pipes that cannot be synced say so with EINVAL (or EROFS); that is no failure.
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  const int closeError = Close(fd);
  if (error == 0) error = closeError;
  if (error != 0) Fail(path, error);
}

// Makes the rename itself durable. By now the new content is in place under its name, so a
// failure here does not undo the save and is not reported as one.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void SaveFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) Fail(path, errno);
  if (exists && S_ISDIR(existing.st_mode)) Fail(path, EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) return WriteInPlace(path, bytes);

  fs::path target;
  if (const int error = ResolveLinks(path, target); error != 0) Fail(path, error);
  if (target.filename().empty()) Fail(path, EISDIR);  // "name/" that does not exist yet
  // The rename would replace a file that may not be written as readily as any other; a
  // write-protected file is refused as opening it for writing would refuse it.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) Fail(path, errno);

  // A new file is created 0666 so that the umask (and a folder's default ACL) apply as to any
  // new file; a replacement starts private and takes the old file's bits before any byte of it
  // is written.
  const mode_t createMode = exists ? S_IRUSR | S_IWUSR : 0666;
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = TemporaryName(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) Fail(path, errno);
  }

  int error = 0;
  if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
  if (error == 0) error = WriteAll(fd, bytes);
  // Without the flush, a crash soon after the rename can leave an empty file under the name.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  const int closeError = Close(fd);
  if (error == 0) error = closeError;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    Fail(path, error);
  }
  SyncFolder(target.parent_path());
}

}  // namespace quellmoor::c64
