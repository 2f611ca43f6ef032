#include "c64/SafeFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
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

// A file written to its temporary name and still open, to be flushed and put in place.
struct Written {
  fs::path target;     // the name to replace, links followed
  fs::path temporary;  // beside it
  int fd = -1;
  dev_t device = 0;  // the file system both live on
};

// SaveFile up to the flush: the checks, then the temporary file created and written. Returns
// nullopt for a device or FIFO, which is written in place at once. On failure nothing is left
// behind and SaveError is thrown.
std::optional<Written> WriteTemporary(const fs::path& path, std::span<const std::uint8_t> bytes) {
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) Fail(path, errno);
  if (exists && S_ISDIR(existing.st_mode)) Fail(path, EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) {
    WriteInPlace(path, bytes);
    return std::nullopt;
  }

  Written file;
  if (const int error = ResolveLinks(path, file.target); error != 0) Fail(path, error);
  if (file.target.filename().empty()) Fail(path, EISDIR);  // "name/" that does not exist yet
  // The rename would replace a file that may not be written as readily as any other; a
  // write-protected file is refused as opening it for writing would refuse it.
  if (exists && ::faccessat(AT_FDCWD, file.target.c_str(), W_OK, AT_EACCESS) != 0)
    Fail(path, errno);

  // A new file is created 0666 so that the umask (and a folder's default ACL) apply as to any
  // new file; a replacement starts private and takes the old file's bits before any byte of it
  // is written.
  const mode_t createMode = exists ? S_IRUSR | S_IWUSR : 0666;
  for (int attempt = 0; file.fd < 0; ++attempt) {
    file.temporary = TemporaryName(file.target);
    file.fd = ::open(file.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (file.fd < 0 && (errno != EEXIST || attempt == 100)) Fail(path, errno);
  }

  int error = 0;
  if (exists && ::fchmod(file.fd, existing.st_mode & 07777) != 0) error = errno;
  if (error == 0) error = WriteAll(file.fd, bytes);
  struct stat written {};
  if (error == 0 && ::fstat(file.fd, &written) != 0) error = errno;
  file.device = written.st_dev;
  if (error != 0) {
    Close(file.fd);
    ::unlink(file.temporary.c_str());
    Fail(path, error);
  }
  return file;
}

// Closes the flushed temporary file and renames it over its target: 0, or the errno of the
// failure, after which the temporary file is gone and the target untouched.
int PutInPlace(Written& file, int flushError) {
  int error = flushError;
  const int closeError = Close(file.fd);
  file.fd = -1;
  if (error == 0) error = closeError;
  if (error == 0 && ::rename(file.temporary.c_str(), file.target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(file.temporary.c_str());
  return error;
}

// Closes the descriptors of replaced files, which frees them. On some disks freeing a file waits
// for the device (a file system mounted with online discard takes milliseconds a file), but the
// waits of several overlap, so a batch's old files are let go on a few threads at once.
void Release(const std::vector<int>& files) {
  constexpr std::size_t kFilesPerThread = 16;
  constexpr std::size_t kMostThreads = 8;
  const std::size_t threads = std::min(kMostThreads, files.size() / kFilesPerThread);
  const auto closeEvery = [&files, threads](std::size_t first) {
    for (std::size_t i = first; i < files.size(); i += std::max<std::size_t>(threads, 1))
      ::close(files[i]);
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(closeEvery, t);
    } catch (const std::system_error&) {  // no thread to be had: this one closes its share
      closeEvery(t);
    }
  }
  closeEvery(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace

void SaveFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::optional<Written> file = WriteTemporary(path, bytes);
  if (!file) return;
  // Without the flush, a crash soon after the rename can leave an empty file under the name.
  const int flushError = ::fsync(file->fd) != 0 ? errno : 0;
  if (const int error = PutInPlace(*file, flushError); error != 0) Fail(path, error);
  SyncFolder(file->target.parent_path());
}

struct SaveBatch::Entry {
  fs::path path;  // as given, for messages
  std::optional<Written> file;
};

SaveBatch::SaveBatch() = default;
SaveBatch::~SaveBatch() { Discard(); }

std::size_t SaveBatch::Add(const fs::path& path, std::span<const std::uint8_t> bytes) {
  entries_.reserve(entries_.size() + 1);  // so that no file is left unlisted
  entries_.push_back({path, WriteTemporary(path, bytes)});
  return entries_.size() - 1;
}

std::vector<std::optional<SaveError>> SaveBatch::Commit() {
  std::vector<std::optional<SaveError>> failures(entries_.size());
  // One flush for every temporary file on a file system: syncfs writes out all of them and the
  // file system's journal at once, where an fsync for each would wait for the device each time.
  // A lone file takes its own fsync, which leaves other files' dirty data alone.
  std::map<dev_t, std::vector<Entry*>> devices;
  for (Entry& entry : entries_)
    if (entry.file) devices[entry.file->device].push_back(&entry);
  std::vector<int> flushErrors(entries_.size(), 0);
  for (auto& [device, group] : devices) {
    int groupError = 0;
    if (group.size() > 1 && ::syncfs(group.front()->file->fd) != 0) groupError = errno;
    const bool each = group.size() == 1 || groupError == ENOSYS || groupError == EINVAL ||
                      groupError == EOPNOTSUPP;  // no syncfs for this file system: one by one
    for (Entry* entry : group) {
      int& error = flushErrors[static_cast<std::size_t>(entry - entries_.data())];
      // syncfs cannot say which file failed, so a failure fails every file it flushed.
      error = each ? (::fsync(entry->file->fd) != 0 ? errno : 0) : groupError;
    }
  }
  // Only durable files are renamed, so a target is never replaced by anything less.
  std::set<fs::path> folders;
  std::vector<int> replaced;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (!entry.file) continue;
    // Holding the file about to be replaced keeps the rename from freeing it (see Release).
    const int old = ::open(entry.file->target.c_str(), O_PATH | O_CLOEXEC);
    if (old >= 0) replaced.push_back(old);
    if (const int error = PutInPlace(*entry.file, flushErrors[i]); error != 0) {
      try {
        Fail(entry.path, error);
      } catch (const SaveError& failure) {
        failures[i] = failure;
      }
      continue;
    }
    folders.insert(entry.file->target.parent_path());
  }
  for (const fs::path& folder : folders) SyncFolder(folder);
  Release(replaced);
  entries_.clear();
  return failures;
}

void SaveBatch::Discard() {
  for (Entry& entry : entries_) {
    if (!entry.file || entry.file->fd < 0) continue;
    Close(entry.file->fd);
    ::unlink(entry.file->temporary.c_str());
  }
  entries_.clear();
}

}  // namespace quellmoor::c64
