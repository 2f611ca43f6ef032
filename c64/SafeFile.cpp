#include "c64/SafeFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace quellmoor::c64 {

namespace fs = std::filesystem;

void (*g_afterTargetFoundForTest)() = nullptr;

namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

// `leftover`, when not empty, is a temporary file that could not be removed.
[[noreturn]] void Fail(const fs::path& path, int error, const fs::path& leftover = {}) {
  std::string message = "Cannot save \"" + path.string() + "\": " + Reason(error);
  if (!leftover.empty()) message += " (left behind: \"" + leftover.string() + "\")";
  throw SaveError(message);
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

// An open file descriptor, closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor: 0, or the errno of close().
  int Reset() { return fd_ < 0 ? 0 : Close(std::exchange(fd_, -1)); }

 private:
  int fd_ = -1;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- The temporary files a signal handler may have to remove ----

// The paths of the temporary files that exist now, in chunks that are never freed, so that a
// signal handler can walk them without a lock while other threads add and remove paths.
struct RegistryChunk {
  std::array<std::atomic<char*>, 256> paths{};
  std::atomic<RegistryChunk*> next{nullptr};
};
RegistryChunk g_registry;
// Set by RemoveTemporaryFilesNow: from then on a path taken out of the registry is not freed,
// as the handler may be reading it.
std::atomic<bool> g_removingNow{false};
static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// A temporary file's path in the registry for as long as the object lives.
class Registration {
 public:
  Registration() = default;
  explicit Registration(const fs::path& path) {
    const std::string& text = path.native();
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    for (RegistryChunk* chunk = &g_registry;;) {
      for (std::atomic<char*>& slot : chunk->paths) {
        char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, copy)) {
          slot_ = &slot;
          return;
        }
      }
      RegistryChunk* next = chunk->next.load();
      if (next == nullptr) {
        auto* fresh = new RegistryChunk;
        if (chunk->next.compare_exchange_strong(next, fresh))
          next = fresh;
        else
          delete fresh;
      }
      chunk = next;
    }
  }
  ~Registration() { Reset(); }
  Registration(Registration&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
  Registration& operator=(Registration&& other) noexcept {
    if (this != &other) {
      Reset();
      slot_ = std::exchange(other.slot_, nullptr);
    }
    return *this;
  }

  // The file is gone or in place: no longer one to remove.
  void Reset() {
    if (slot_ == nullptr) return;
    char* path = std::exchange(slot_, nullptr)->exchange(nullptr);
    if (!g_removingNow.load()) delete[] path;
  }

 private:
  std::atomic<char*>* slot_ = nullptr;
};

// ---- Finding the file to replace ----

// The real path of the file open as `fd`, from the kernel.
int RealPath(int fd, fs::path& path) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[PATH_MAX];
  const ssize_t size = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (size < 0) return errno;
  if (static_cast<std::size_t>(size) == sizeof buffer) return ENAMETOOLONG;
  path.assign(buffer, buffer + size);
  return 0;
}

// Where a save puts its file: the name `name` in the folder open as `folder`.
struct Place {
  Descriptor folder;    // O_PATH
  fs::path folderPath;  // opens that folder again (checked by its identity)
  struct stat folderStatus {};
  std::string name;
  bool exists = false;   // a regular file is there now
  bool created = false;  // made empty by this save, through a dangling link
  struct stat existing {};
};

// Finds where saving `path` puts the file, the kernel following every link once. A device or
// FIFO is returned open in `node` instead, to be written in place. The file a dangling link
// names is created (the kernel's link rules then apply to it as well). 0, or the errno of the
// failure.
int Find(const fs::path& path, Place& place, Descriptor& node) {
  if (!path.has_filename()) {  // "name/" names a folder, never a file to write
    Descriptor folder(::open(path.c_str(), O_PATH | O_CLOEXEC));
    return folder ? EISDIR : errno;
  }
  place.folderPath = path.has_parent_path() ? path.parent_path() : fs::path(".");
  place.name = path.filename().string();
  place.folder = Descriptor(::open(place.folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!place.folder) return errno;
  const int folder = place.folder.get();
  Descriptor target(::openat(folder, place.name.c_str(), O_PATH | O_CLOEXEC));
  if (!target) {
    if (errno != ENOENT) return errno;
    struct stat link {};
    const bool dangling = ::fstatat(folder, place.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(link.st_mode);
    if (!dangling) return ::fstat(folder, &place.folderStatus) == 0 ? 0 : errno;
    target = Descriptor(::openat(folder, place.name.c_str(),
                                 O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!target) return errno;
    place.created = true;
  }
  struct stat status {};
  if (::fstat(target.get(), &status) != 0) return errno;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (!S_ISREG(status.st_mode)) {
    node = std::move(target);
    return 0;
  }
  place.exists = true;
  place.existing = status;
  // The name may be a link to the file: then the file's own folder and name are the place.
  struct stat named {};
  if (::fstatat(folder, place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!SameFile(named, status)) {
    fs::path real;
    if (const int error = RealPath(target.get(), real); error != 0) return error;
    place.folderPath = real.parent_path();
    place.name = real.filename().string();
    place.folder = Descriptor(::open(place.folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!place.folder) return errno;
    // Moved or replaced since the kernel found it: no guess at where it went.
    if (::fstatat(place.folder.get(), place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(named, status))
      return EAGAIN;
  }
  return ::fstat(place.folder.get(), &place.folderStatus) == 0 ? 0 : errno;
}

// Removes the empty file a dangling link made for a save that failed, if it is still that.
void RemoveCreated(const Place& place) {
  struct stat now {};
  if (!place.created || !place.folder ||
      ::fstatat(place.folder.get(), place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
    return;
  if (SameFile(now, place.existing) && now.st_size == 0)
    ::unlinkat(place.folder.get(), place.name.c_str(), 0);
}

// A hidden name beside the target that no one else is likely to pick; the caller still creates
// it with O_EXCL and tries again on a clash.
std::string TemporaryName(const std::string& target) {
  static std::atomic<std::uint64_t> calls{0};
  std::mt19937_64 random(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++calls);
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Cut a long name so that the temporary one stays under the 255-byte limit.
  std::string name(1, '.');
  name += target.substr(0, 200);
  name += '.';
  for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// A device or FIFO has no content to keep and cannot be replaced without destroying it. It is
// opened again for writing through the descriptor that found it, so it is the same node.
void WriteInPlace(const fs::path& path, const Descriptor& node,
                  std::span<const std::uint8_t> bytes) {
  const int flags = O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(("/proc/self/fd/" + std::to_string(node.get())).c_str(), flags);
  if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), flags);  // no /proc
  if (fd < 0) Fail(path, errno);
  int error = WriteAll(fd, bytes);
  // Devices and pipes that cannot be synced say so with EINVAL (or EROFS); that is no failure.
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  const int closeError = Close(fd);
  if (error == 0) error = closeError;
  if (error != 0) Fail(path, error);
}

// Makes the renames in a folder durable. By now the new content is in place under its name, so
// a failure here does not undo the save and is not reported as one.
void SyncFolder(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A file written to its temporary name beside its target, to be flushed and put in place.
struct Written {
  fs::path folderPath;  // opens the folder of both again
  dev_t folderDevice = 0;
  ino_t folderInode = 0;
  std::string name;       // the target's, in that folder, links followed
  std::string temporary;  // the temporary file's, in that folder
  dev_t device = 0;       // the temporary file's identity
  ino_t inode = 0;
  Descriptor folder;  // SaveFile keeps both open until the rename; a batch closes them
  Descriptor file;
  Registration registration;

  fs::path TemporaryPath() const { return folderPath / temporary; }
};

// Removes the temporary file from the folder open as `folder`: an empty path, or the file's
// when it stays.
fs::path RemoveTemporary(Written& file, int folder) {
  if (::unlinkat(folder, file.temporary.c_str(), 0) != 0 && errno != ENOENT)
    return file.TemporaryPath();
  file.registration.Reset();
  return {};
}

// The SaveTarget of a place Find found (`node`: a device or FIFO found there): 0, or the errno
// of the failure.
int TargetOf(Place& place, const Descriptor& node, SaveTarget& target) {
  struct stat status = place.existing;
  if (node) {
    if (::fstat(node.get(), &status) != 0 || ::fstat(place.folder.get(), &place.folderStatus) != 0)
      return errno;
  }
  target.folderDevice = place.folderStatus.st_dev;
  target.folderInode = place.folderStatus.st_ino;
  target.name = place.name;
  target.exists = place.exists || node;
  if (target.exists) {
    target.device = status.st_dev;
    target.inode = status.st_ino;
  }
  return 0;
}

using TargetCheck = std::function<void(const SaveTarget&)>;

// SaveFile up to the flush: the checks (and `check`, when given, with the place found), then the
// temporary file created and written, open still when `keepOpen`. Returns nullopt for a device
// or FIFO, which is written in place at once. On failure nothing is left behind (or the message
// names what is) and SaveError is thrown; what `check` throws leaves nothing behind either.
std::optional<Written> WriteTemporary(const fs::path& path, std::span<const std::uint8_t> bytes,
                                      bool keepOpen, const TargetCheck* check = nullptr) {
  Place place;
  Descriptor node;
  if (const int error = Find(path, place, node); error != 0) {
    RemoveCreated(place);
    Fail(path, error);
  }
  if (check != nullptr) {
    try {
      SaveTarget target;
      if (const int error = TargetOf(place, node, target); error != 0) Fail(path, error);
      (*check)(target);
    } catch (...) {
      RemoveCreated(place);
      throw;
    }
  }
  if (node) {
    WriteInPlace(path, node, bytes);
    return std::nullopt;
  }
  if (g_afterTargetFoundForTest != nullptr) g_afterTargetFoundForTest();
  const int folder = place.folder.get();
  // The rename would replace a file that may not be written as readily as any other; a
  // write-protected file is refused as opening it for writing would refuse it.
  if (place.exists && !place.created &&
      ::faccessat(folder, place.name.c_str(), W_OK, AT_EACCESS) != 0)
    Fail(path, errno);

  Written file;
  file.folderPath = place.folderPath;
  file.folderDevice = place.folderStatus.st_dev;
  file.folderInode = place.folderStatus.st_ino;
  file.name = place.name;
  // A new file is created 0666 so that the umask (and a folder's default ACL) apply as to any
  // new file; a replacement starts private and takes the old file's bits before any byte of it
  // is written.
  const mode_t createMode = place.exists ? S_IRUSR | S_IWUSR : 0666;
  for (int attempt = 0; !file.file; ++attempt) {
    file.temporary = TemporaryName(place.name);
    file.file = Descriptor(::openat(folder, file.temporary.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
    if (!file.file && (errno != EEXIST || attempt == 100)) {
      const int error = errno;
      RemoveCreated(place);
      Fail(path, error);
    }
  }

  int error = 0;
  try {
    file.registration = Registration(file.TemporaryPath());
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (error == 0 && place.exists && ::fchmod(file.file.get(), place.existing.st_mode & 07777) != 0)
    error = errno;
  if (error == 0) error = WriteAll(file.file.get(), bytes);
  struct stat written {};
  if (error == 0 && ::fstat(file.file.get(), &written) != 0) error = errno;
  file.device = written.st_dev;
  file.inode = written.st_ino;
  // A batch closes the file now: close reports the write errors of some file systems (NFS).
  if (error == 0 && !keepOpen) error = file.file.Reset();
  if (error != 0) {
    file.file.Reset();
    const fs::path leftover = RemoveTemporary(file, folder);
    RemoveCreated(place);
    Fail(path, error, leftover);
  }
  if (keepOpen) file.folder = std::move(place.folder);
  return file;
}

// Opens the folder a temporary file was made in again, by its path, and checks that it is still
// that folder. Keeps the last folder open for the next file in it.
class FolderCursor {
 public:
  // The folder's descriptor, or -1 with the errno in `error`.
  int Open(const Written& file, int& error) {
    if (!folder_ || device_ != file.folderDevice || inode_ != file.folderInode) {
      folder_.Reset();
      device_ = file.folderDevice;
      inode_ = file.folderInode;
      folder_ = Descriptor(::open(file.folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      struct stat status {};
      error_ = !folder_ ? errno : ::fstat(folder_.get(), &status) != 0 ? errno : 0;
      // Moved away or replaced: the path leads elsewhere now.
      if (error_ == 0 && (status.st_dev != device_ || status.st_ino != inode_)) error_ = ENOENT;
    }
    error = error_;
    return error_ == 0 ? folder_.get() : -1;
  }
  // Whether the folder open now is that of `file`.
  bool Holds(const Written& file) const {
    return folder_ && device_ == file.folderDevice && inode_ == file.folderInode;
  }

 private:
  Descriptor folder_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int error_ = 0;
};

// Opens a closed temporary file again to flush it (any descriptor of a file flushes its data):
// the descriptor, or -1 with the errno in `error`.
Descriptor OpenToFlush(const Written& file, FolderCursor& folders, int& error) {
  const int folder = folders.Open(file, error);
  if (folder < 0) return Descriptor();
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  Descriptor fd(::openat(folder, file.temporary.c_str(), O_RDONLY | flags));
  if (!fd && errno == EACCES)
    fd = Descriptor(::openat(folder, file.temporary.c_str(), O_WRONLY | flags));
  if (!fd) {
    error = errno;
    return fd;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || status.st_dev != file.device ||
      status.st_ino != file.inode) {
    error = ENOENT;
    return Descriptor();
  }
  return fd;
}

// Closes the descriptors of replaced files, which frees them. On some disks freeing a file waits
// for the device (a file system mounted with online discard takes milliseconds a file), but the
// waits of several overlap, so a batch's old files are let go on a few threads at once.
void Release(std::vector<int>& files) {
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
  files.clear();
}

}  // namespace

void RemoveTemporaryFilesNow() noexcept {
  g_removingNow.store(true);
  for (RegistryChunk* chunk = &g_registry; chunk != nullptr; chunk = chunk->next.load())
    for (std::atomic<char*>& slot : chunk->paths)
      if (const char* path = slot.load(); path != nullptr) ::unlink(path);
}

void SaveFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::optional<Written> file = WriteTemporary(path, bytes, true);
  if (!file) return;
  // Without the flush, a crash soon after the rename can leave an empty file under the name.
  int error = ::fsync(file->file.get()) != 0 ? errno : 0;
  const int closeError = file->file.Reset();
  if (error == 0) error = closeError;
  const int folder = file->folder.get();
  if (error == 0 && ::renameat(folder, file->temporary.c_str(), folder, file->name.c_str()) != 0)
    error = errno;
  if (error != 0) Fail(path, error, RemoveTemporary(*file, folder));
  file->registration.Reset();
  SyncFolder(folder);
}

struct SaveBatch::Entry {
  fs::path path;  // as given, for messages
  std::optional<Written> file;
};

SaveBatch::SaveBatch() = default;
SaveBatch::~SaveBatch() { Discard(); }

std::size_t SaveBatch::Add(const fs::path& path, std::span<const std::uint8_t> bytes) {
  entries_.reserve(entries_.size() + 1);  // so that no file is left unlisted
  entries_.push_back({path, WriteTemporary(path, bytes, false)});
  return entries_.size() - 1;
}

std::size_t SaveBatch::Add(const fs::path& path, std::span<const std::uint8_t> bytes,
                           const std::function<void(const SaveTarget&)>& check) {
  entries_.reserve(entries_.size() + 1);
  entries_.push_back({path, WriteTemporary(path, bytes, false, &check)});
  return entries_.size() - 1;
}

std::vector<std::optional<SaveError>> SaveBatch::Commit() {
  std::vector<std::optional<SaveError>> failures(entries_.size());
  const auto fail = [&](std::size_t i, int error, const fs::path& leftover) {
    try {
      Fail(entries_[i].path, error, leftover);
    } catch (const SaveError& failure) {
      failures[i] = failure;
    }
  };
  FolderCursor folders;
  // One flush for every temporary file on a file system: syncfs writes out all of them and the
  // file system's journal at once, where an fsync for each would wait for the device each time.
  // A lone file takes its own fsync, which leaves other files' dirty data alone.
  std::map<dev_t, std::vector<std::size_t>> devices;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].file) devices[entries_[i].file->device].push_back(i);
  std::vector<int> flushErrors(entries_.size(), 0);
  for (auto& [device, group] : devices) {
    int groupError = 0;
    bool synced = false;  // syncfs ran, well or not
    if (group.size() > 1) {
      int openError = 0;
      const Descriptor fd = OpenToFlush(*entries_[group.front()].file, folders, openError);
      synced = static_cast<bool>(fd);
      if (fd && ::syncfs(fd.get()) != 0) groupError = errno;
    }
    // No syncfs for this file system (or no file to call it on): one by one.
    const bool each =
        !synced || groupError == ENOSYS || groupError == EINVAL || groupError == EOPNOTSUPP;
    for (const std::size_t i : group) {
      int& error = flushErrors[i];
      // syncfs cannot say which file failed, so a failure fails every file it flushed.
      if (!each) {
        error = groupError;
        continue;
      }
      const Descriptor fd = OpenToFlush(*entries_[i].file, folders, error);
      if (fd && ::fsync(fd.get()) != 0) error = errno;
    }
  }
  // Only durable files are renamed, so a target is never replaced by anything less. Folder by
  // folder, each opened once and flushed once after its renames.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].file) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    const Written& x = *entries_[a].file;
    const Written& y = *entries_[b].file;
    return std::pair(x.folderDevice, x.folderInode) < std::pair(y.folderDevice, y.folderInode);
  });
  std::vector<int> replaced;
  int renamedIn = -1;  // the open folder that has renames to flush
  for (const std::size_t i : order) {
    Written& file = *entries_[i].file;
    if (renamedIn >= 0 && !folders.Holds(file)) {  // the last file of that folder is in place
      SyncFolder(renamedIn);
      Release(replaced);
      renamedIn = -1;
    }
    int error = 0;
    const int folder = folders.Open(file, error);
    if (folder < 0) {  // the temporary file cannot be reached to remove it either
      fail(i, error, file.TemporaryPath());
      continue;
    }
    if (flushErrors[i] != 0) {
      fail(i, flushErrors[i], RemoveTemporary(file, folder));
      continue;
    }
    // Holding the file about to be replaced keeps the rename from freeing it (see Release). With
    // few descriptors to spare, those held are let go first.
    int old = ::openat(folder, file.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (old < 0 && (errno == EMFILE || errno == ENFILE)) {
      Release(replaced);
      old = ::openat(folder, file.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (old >= 0) replaced.push_back(old);
    if (::renameat(folder, file.temporary.c_str(), folder, file.name.c_str()) != 0) {
      error = errno;
      fail(i, error, RemoveTemporary(file, folder));
      continue;
    }
    file.registration.Reset();
    renamedIn = folder;
  }
  if (renamedIn >= 0) SyncFolder(renamedIn);
  Release(replaced);
  entries_.clear();
  return failures;
}

std::size_t SaveBatch::Size() const { return entries_.size(); }

std::vector<std::string> SaveBatch::Discard() { return DiscardFrom(0); }

std::vector<std::string> SaveBatch::DiscardFrom(std::size_t first) {
  std::vector<std::string> leftovers;
  FolderCursor folders;
  for (std::size_t i = first; i < entries_.size(); ++i) {
    if (!entries_[i].file) continue;
    Written& file = *entries_[i].file;
    int error = 0;
    const int folder = folders.Open(file, error);
    if (folder >= 0 && ::unlinkat(folder, file.temporary.c_str(), 0) != 0 && errno != ENOENT)
      error = errno;
    if (error == 0) {
      file.registration.Reset();
      continue;
    }
    try {
      leftovers.push_back("Cannot remove \"" + file.TemporaryPath().string() +
                          "\": " + Reason(error));
    } catch (const std::bad_alloc&) {
    }
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(std::min(first, entries_.size())),
                 entries_.end());
  return leftovers;
}

}  // namespace quellmoor::c64
