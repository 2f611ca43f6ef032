#include "test_files.h"

#include "c64/SafeFile.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quellmoor::c64 {
namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

mode_t Mode(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// Saves and expects the failure to be reported with the file's name and the system's reason.
void ExpectSaveFails(const fs::path& path, std::span<const std::uint8_t> bytes, int error) {
  try {
    SaveFile(path, bytes);
    ADD_FAILURE() << "saving " << path << " reported success";
  } catch (const SaveError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot save \"" + path.string() + "\": " + std::strerror(error));
  }
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

class ScopedEffectiveUser {
 public:
  explicit ScopedEffectiveUser(uid_t user) : old_(::geteuid()), ok_(::seteuid(user) == 0) {}
  ~ScopedEffectiveUser() {
    if (ok_) ::seteuid(old_);
  }
  ScopedEffectiveUser(const ScopedEffectiveUser&) = delete;
  ScopedEffectiveUser& operator=(const ScopedEffectiveUser&) = delete;

  bool ok() const { return ok_; }

 private:
  uid_t old_;
  bool ok_;
};

// A small tmpfs over `dir`, mounted in a mount namespace of this test process alone, so that a
// full or read-only disk can be had for real. Needs CAP_SYS_ADMIN; mounted() says whether it
// worked.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const fs::path& dir, const char* options) : dir_(dir) {
    static const bool privateNamespace =
        ::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    mounted_ = privateNamespace && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
  }
  ~ScopedTmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  // Remounts read-only, keeping what is there.
  bool MakeReadOnly() {
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

TEST(SaveFile, WritesExactlyTheBytesNewOrReplacing) {
  struct Case {
    const char* what;
    std::size_t oldSize;  // 0: no file before
    std::size_t newSize;
  };
  const Case cases[] = {
      {"new file", 0, 16641},
      {"replaces a longer file", 20000, 16384},
      {"replaces a shorter file", 10, 16641},
      {"empty content", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path path = dir / "picture.prg";
    if (c.oldSize > 0) WriteFile(path, Bytes(c.oldSize, 99));
    const auto bytes = Bytes(c.newSize, 1);
    SaveFile(path, bytes);
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"picture.prg"});
  }
}

TEST(SaveFile, KeepsPermissionBitsOrAppliesTheUmask) {
  struct Case {
    mode_t oldMode;  // 0: no file before
    mode_t umask;
    mode_t want;
  };
  const Case cases[] = {
      {0, 022, 0644},    {0, 077, 0600},  {0, 0, 0666},      {0640, 022, 0640},
      {0755, 077, 0755}, {0600, 0, 0600}, {0604, 022, 0604},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << "old " << c.oldMode << " umask " << c.umask);
    TempDir dir;
    const fs::path path = dir / "image.mci";
    if (c.oldMode != 0) {
      WriteFile(path, Bytes(5, 0));
      ASSERT_EQ(::chmod(path.c_str(), c.oldMode), 0);
    }
    {
      ScopedUmask mask(c.umask);
      SaveFile(path, Bytes(100, 3));
    }
    EXPECT_EQ(Mode(path), c.want);
    EXPECT_EQ(ReadFile(path), Bytes(100, 3));
  }
}

TEST(SaveFile, WorksWithANameWithoutFolder) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  SaveFile("plain.prg", Bytes(300, 4));
  fs::current_path(before);
  EXPECT_EQ(ReadFile(dir / "plain.prg"), Bytes(300, 4));
  EXPECT_EQ(dir.Names(), std::set<std::string>{"plain.prg"});
}

TEST(SaveFile, ReportsAFolderThatCannotTakeTheFile) {
  TempDir dir;
  WriteFile(dir / "a-file", Bytes(3, 0));
  fs::create_directory(dir / "a-folder");
  struct Case {
    fs::path path;
    int error;
  };
  const Case cases[] = {
      {dir / "a-file" / "picture.prg", ENOTDIR},  // a file where a folder should be
      {dir / "missing" / "picture.prg", ENOENT},  // no such folder
      {dir / "a-folder", EISDIR},                 // the name is a folder
      {dir / "a-folder/", EISDIR},
      {dir / "new-folder/", ENOENT},  // a folder's name, where nothing is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    ExpectSaveFails(c.path, Bytes(10, 0), c.error);
  }
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a-file", "a-folder"}));
  EXPECT_TRUE(fs::is_empty(dir / "a-folder"));
  EXPECT_EQ(ReadFile(dir / "a-file"), Bytes(3, 0));
}

// Renaming over a file needs only the folder's permission; a write-protected file must still be
// refused. Root may write anything, so as root the save runs as "nobody".
TEST(SaveFile, RefusesAWriteProtectedFile) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const fs::path path = dir / "picture.prg";
  WriteFile(path, Bytes(500, 8));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  {
    ScopedEffectiveUser nobody(::geteuid() == 0 ? 65534 : ::geteuid());
    ASSERT_TRUE(nobody.ok());
    ExpectSaveFails(path, Bytes(16641, 1), EACCES);
  }
  EXPECT_EQ(ReadFile(path), Bytes(500, 8));
  EXPECT_EQ(Mode(path), 0444u);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"picture.prg"});
}

// Root writes past permission bits, so the folder is made unwritable by the file system itself.
TEST(SaveFile, ReportsAReadOnlyFolderAndKeepsTheFileThere) {
  TempDir dir;
  ScopedTmpfs disk(dir.path(), "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
  const fs::path path = dir / "picture.prg";
  WriteFile(path, Bytes(500, 8));
  ASSERT_TRUE(disk.MakeReadOnly());
  ExpectSaveFails(path, Bytes(16641, 1), EROFS);
  ExpectSaveFails(dir / "new.prg", Bytes(16641, 1), EROFS);
  EXPECT_EQ(ReadFile(path), Bytes(500, 8));
  EXPECT_EQ(dir.Names(), std::set<std::string>{"picture.prg"});
}

TEST(SaveFile, FullDiskKeepsTheExistingFileAndLeavesNoTemporary) {
  TempDir dir;
  ScopedTmpfs disk(dir.path(), "size=16k");  // four pages: an old file fits, a .prg does not
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
  const fs::path path = dir / "picture.prg";
  WriteFile(path, Bytes(4000, 8));
  ::chmod(path.c_str(), 0640);
  ExpectSaveFails(path, Bytes(16641, 1), ENOSPC);
  EXPECT_EQ(ReadFile(path), Bytes(4000, 8));
  EXPECT_EQ(Mode(path), 0640u);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"picture.prg"});
  SaveFile(path, Bytes(8000, 2));  // the space is free again
  EXPECT_EQ(ReadFile(path), Bytes(8000, 2));
}

// A file size limit cuts the first write short and fails the next one (EFBIG): the write loop's
// short-write path, on any machine.
TEST(SaveFile, ShortWriteThenFailureKeepsTheExistingFile) {
  TempDir dir;
  const fs::path path = dir / "picture.prg";
  WriteFile(path, Bytes(3000, 8));

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit limit = old;
  limit.rlim_cur = 10000;
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  ExpectSaveFails(path, Bytes(16641, 1), EFBIG);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(ReadFile(path), Bytes(3000, 8));
  EXPECT_EQ(dir.Names(), std::set<std::string>{"picture.prg"});
}

bool IsNode(const fs::path& path, mode_t type) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type;
}

// The nodes are made in a scratch folder, never the machine's own /dev/null or /dev/full: a test
// run as root must not be able to replace those should saving ever go wrong.
TEST(SaveFile, WritesFifosAndDevicesInPlaceWithoutReplacingThem) {
  TempDir dir;
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  SaveFile(fifo, Bytes(16384, 1));  // fits in the pipe's buffer
  std::vector<std::uint8_t> got(20000);
  const ssize_t read = ::read(reader, got.data(), got.size());
  ::close(reader);
  got.resize(read > 0 ? std::size_t(read) : 0);
  EXPECT_EQ(got, Bytes(16384, 1));
  EXPECT_TRUE(IsNode(fifo, S_IFIFO));

  const fs::path full = dir / "full";
  const fs::path null = dir / "null";
  if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0 ||
      ::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make device nodes here (needs CAP_MKNOD)";
  if (const int fd = ::open(null.c_str(), O_WRONLY); fd < 0)
    GTEST_SKIP() << "device nodes cannot be opened here (nodev)";
  else
    ::close(fd);
  ExpectSaveFails(full, Bytes(16384, 1), ENOSPC);
  SaveFile(null, Bytes(16384, 1));
  EXPECT_TRUE(IsNode(full, S_IFCHR));
  EXPECT_TRUE(IsNode(null, S_IFCHR));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"pipe", "full", "null"}));
}

TEST(SaveFile, FollowsASymlinkAndKeepsIt) {
  TempDir dir;
  fs::create_directory(dir / "real");
  const fs::path target = dir / "real" / "picture.prg";
  WriteFile(target, Bytes(50, 0));
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  fs::create_symlink("real/picture.prg", dir / "link.prg");        // relative
  fs::create_symlink(dir / "link.prg", dir / "link-to-link.prg");  // absolute, two hops

  SaveFile(dir / "link-to-link.prg", Bytes(1000, 5));
  EXPECT_TRUE(fs::is_symlink(dir / "link.prg"));
  EXPECT_TRUE(fs::is_symlink(dir / "link-to-link.prg"));
  EXPECT_EQ(ReadFile(target), Bytes(1000, 5));
  EXPECT_EQ(Mode(target), 0604u);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"real", "link.prg", "link-to-link.prg"}));
  EXPECT_EQ(fs::directory_iterator(dir / "real")->path().filename(), "picture.prg");

  // A dangling link: the file it names is created, as opening the link for writing would.
  fs::create_symlink("real/new.prg", dir / "dangling.prg");
  SaveFile(dir / "dangling.prg", Bytes(10, 6));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.prg"));
  EXPECT_EQ(ReadFile(dir / "real" / "new.prg"), Bytes(10, 6));

  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  ExpectSaveFails(dir / "loop-a", Bytes(10, 6), ELOOP);
}

// A link planted or changed after the save has found its file must not redirect it: the save
// writes where the kernel led it, once. The hook runs between finding and writing, where a racing
// attacker would act.
TEST(SaveFile, ALinkChangedAfterTheLookDoesNotRedirectTheSave) {
  struct Case {
    const char* what;
    const char* path;     // what is saved, in the scratch folder
    const char* link;     // the link the race swaps
    const char* before;   // where it leads first
    const char* after;    // where the race points it
    const char* written;  // the file that must get the bytes
  };
  const Case cases[] = {
      {"the file is a link", "out.prg", "out.prg", "a/pic.prg", "b/victim.prg", "a/pic.prg"},
      {"a dangling link", "new.prg", "new.prg", "a/new.prg", "b/victim.prg", "a/new.prg"},
      {"a folder is a link", "sub/pic.prg", "sub", "a", "b", "a/pic.prg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    WriteFile(dir / "a/pic.prg", Bytes(20, 1));
    WriteFile(dir / "b/victim.prg", Bytes(30, 2));
    WriteFile(dir / "b/pic.prg", Bytes(40, 3));
    fs::create_symlink(c.before, dir / c.link);
    static fs::path link, after;
    link = dir / c.link;
    after = c.after;
    g_afterTargetFoundForTest = [] {
      fs::remove(link);
      fs::create_symlink(after, link);
    };
    SaveFile(dir / c.path, Bytes(100, 9));
    g_afterTargetFoundForTest = nullptr;
    EXPECT_EQ(ReadFile(dir / c.written), Bytes(100, 9));
    EXPECT_EQ(ReadFile(dir / "b/victim.prg"), Bytes(30, 2));
    EXPECT_EQ(ReadFile(dir / "b/pic.prg"), Bytes(40, 3));
    EXPECT_EQ(fs::read_symlink(dir / c.link), c.after);  // the planted link itself stays
  }
}

// In a world-writable sticky folder the kernel (fs.protected_symlinks) refuses to follow a link
// that another user planted there; the save follows links through the kernel alone, so that
// refusal holds for an existing file and a dangling link alike.
TEST(SaveFile, ALinkTheKernelRefusesToFollowIsNotFollowed) {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protectedSymlinks = 0;
  if (!(setting >> protectedSymlinks) || protectedSymlinks == 0 || ::geteuid() != 0)
    GTEST_SKIP() << "needs root and fs.protected_symlinks = 1";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  fs::create_directory(dir / "safe");
  WriteFile(dir / "safe/root.prg", Bytes(20, 1));
  {
    ScopedEffectiveUser nobody(65534);
    ASSERT_TRUE(nobody.ok());
    fs::create_symlink(dir / "safe/root.prg", dir / "planted.prg");
    fs::create_symlink(dir / "safe/new.prg", dir / "planted-dangling.prg");
  }
  ExpectSaveFails(dir / "planted.prg", Bytes(10, 2), EACCES);
  ExpectSaveFails(dir / "planted-dangling.prg", Bytes(10, 2), EACCES);
  EXPECT_EQ(ReadFile(dir / "safe/root.prg"), Bytes(20, 1));
  EXPECT_FALSE(fs::exists(dir / "safe/new.prg"));
}

// ---- SaveBatch ----

std::string Message(int error, const fs::path& path) {
  return "Cannot save \"" + path.string() + "\": " + std::strerror(error);
}

TEST(SaveBatch, ReplacesTargetsOnlyAtCommitKeepingPermissions) {
  TempDir dir;
  fs::create_directory(dir / "other");
  const fs::path old = dir / "old.prg";
  WriteFile(old, Bytes(500, 8));
  ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
  ScopedUmask umask(022);
  SaveBatch batch;
  EXPECT_EQ(batch.Add(old, Bytes(16641, 1)), 0u);
  EXPECT_EQ(batch.Add(dir / "new.prg", Bytes(16384, 2)), 1u);
  EXPECT_EQ(batch.Add(dir / "other" / "third.mci", Bytes(7, 3)), 2u);
  // Written, not yet in place: the old file is whole and the new names do not exist.
  EXPECT_EQ(ReadFile(old), Bytes(500, 8));
  EXPECT_EQ(dir.Names().size(), 4u);  // old.prg, other and two temporary files
  EXPECT_FALSE(fs::exists(dir / "new.prg"));

  const auto failures = batch.Commit();
  ASSERT_EQ(failures.size(), 3u);
  for (const auto& failure : failures) EXPECT_FALSE(failure.has_value());
  EXPECT_TRUE(batch.Empty());
  EXPECT_EQ(ReadFile(old), Bytes(16641, 1));
  EXPECT_EQ(Mode(old), 0640u);
  EXPECT_EQ(ReadFile(dir / "new.prg"), Bytes(16384, 2));
  EXPECT_EQ(Mode(dir / "new.prg"), 0644u);
  EXPECT_EQ(ReadFile(dir / "other" / "third.mci"), Bytes(7, 3));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"old.prg", "new.prg", "other"}));

  // The batch starts over after a commit.
  EXPECT_EQ(batch.Add(dir / "new.prg", Bytes(10, 4)), 0u);
  EXPECT_EQ(batch.Commit().size(), 1u);
  EXPECT_EQ(ReadFile(dir / "new.prg"), Bytes(10, 4));
}

// A file refused when added leaves nothing and costs the others nothing; one that cannot be
// renamed at commit (here its name became a folder meanwhile) keeps its target and loses its
// temporary file.
TEST(SaveBatch, AFailedFileLeavesNothingAndTheOthersAreSaved) {
  TempDir dir;
  fs::create_directory(dir / "a-folder");
  SaveBatch batch;
  batch.Add(dir / "first.prg", Bytes(100, 1));
  try {
    batch.Add(dir / "a-folder", Bytes(100, 2));
    ADD_FAILURE() << "adding a folder's name reported success";
  } catch (const SaveError& e) {
    EXPECT_EQ(std::string(e.what()), Message(EISDIR, dir / "a-folder"));
  }
  batch.Add(dir / "becomes-a-folder.prg", Bytes(100, 3));
  batch.Add(dir / "last.prg", Bytes(100, 4));
  fs::create_directory(dir / "becomes-a-folder.prg");

  const auto failures = batch.Commit();
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_FALSE(failures[0].has_value());
  ASSERT_TRUE(failures[1].has_value());
  EXPECT_EQ(std::string(failures[1]->what()), Message(EISDIR, dir / "becomes-a-folder.prg"));
  EXPECT_FALSE(failures[2].has_value());
  EXPECT_EQ(ReadFile(dir / "first.prg"), Bytes(100, 1));
  EXPECT_EQ(ReadFile(dir / "last.prg"), Bytes(100, 4));
  EXPECT_EQ(dir.Names(),
            (std::set<std::string>{"first.prg", "a-folder", "becomes-a-folder.prg", "last.prg"}));
  EXPECT_TRUE(fs::is_empty(dir / "becomes-a-folder.prg"));
}

TEST(SaveBatch, FullDiskFailsTheFileThatDoesNotFit) {
  TempDir dir;
  ScopedTmpfs disk(dir.path(), "size=16k");  // four pages
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
  SaveBatch batch;
  batch.Add(dir / "small.prg", Bytes(4000, 1));
  try {
    batch.Add(dir / "large.prg", Bytes(16641, 2));
    ADD_FAILURE() << "a file larger than the disk was added";
  } catch (const SaveError& e) {
    EXPECT_EQ(std::string(e.what()), Message(ENOSPC, dir / "large.prg"));
  }
  EXPECT_FALSE(batch.Commit()[0].has_value());
  EXPECT_EQ(ReadFile(dir / "small.prg"), Bytes(4000, 1));
  EXPECT_EQ(dir.Names(), std::set<std::string>{"small.prg"});
}

// What an interrupted run does: the batch goes away uncommitted.
TEST(SaveBatch, DiscardedOrDestroyedLeavesTheTargetsAndNoTemporary) {
  TempDir dir;
  WriteFile(dir / "old.prg", Bytes(500, 8));
  {
    SaveBatch batch;
    batch.Add(dir / "old.prg", Bytes(16641, 1));
    batch.Add(dir / "new.prg", Bytes(16641, 2));
    batch.Discard();
    EXPECT_TRUE(batch.Empty());
    EXPECT_EQ(dir.Names(), std::set<std::string>{"old.prg"});
    batch.Add(dir / "new.prg", Bytes(16641, 3));
  }
  EXPECT_EQ(dir.Names(), std::set<std::string>{"old.prg"});
  EXPECT_EQ(ReadFile(dir / "old.prg"), Bytes(500, 8));
}

// The place is looked up once: the check sees the file the batch writes, links followed (a
// dangling one to the file it would create), and a check that throws leaves nothing behind.
TEST(SaveBatch, CheckSeesThePlaceWrittenAndMayRefuseIt) {
  TempDir dir;
  WriteFile(dir / "old.prg", Bytes(500, 8));
  fs::create_symlink("old.prg", dir.path() / "link.prg");
  fs::create_symlink("made.prg", dir.path() / "dangling.prg");
  struct stat folder {};
  ASSERT_EQ(::stat(dir.path().c_str(), &folder), 0);
  struct Case {
    const char* path;
    const char* name;  // where the file goes
    bool exists;
  };
  for (const Case& c :
       {Case{"old.prg", "old.prg", true}, Case{"link.prg", "old.prg", true},
        Case{"new.prg", "new.prg", false}, Case{"dangling.prg", "made.prg", true}}) {
    SCOPED_TRACE(c.path);
    const std::set<std::string> before = dir.Names();
    struct stat existing {};
    const bool existed = ::stat((dir / c.name).c_str(), &existing) == 0;
    SaveBatch batch;
    SaveTarget seen;
    EXPECT_THROW(batch.Add(dir / c.path, Bytes(10, 1),
                           [&](const SaveTarget& target) {
                             seen = target;
                             throw std::runtime_error("refused");
                           }),
                 std::runtime_error);
    EXPECT_EQ(seen.folderDevice, folder.st_dev);
    EXPECT_EQ(seen.folderInode, folder.st_ino);
    EXPECT_EQ(seen.name, c.name);
    EXPECT_EQ(seen.exists, c.exists);
    if (existed) {
      EXPECT_EQ(seen.inode, existing.st_ino);
    }
    EXPECT_TRUE(batch.Empty());
    EXPECT_EQ(dir.Names(), before);

    batch.Add(dir / c.path, Bytes(10, 2), [](const SaveTarget&) {});
    ASSERT_EQ(batch.Commit().size(), 1u);
    EXPECT_EQ(ReadFile(dir / c.name), Bytes(10, 2));
  }
  EXPECT_EQ(ReadFile(dir / "link.prg"), Bytes(10, 2));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.prg"));
}

TEST(SaveBatch, DiscardFromDropsTheLastFilesOnly) {
  TempDir dir;
  SaveBatch batch;
  batch.Add(dir / "keep.prg", Bytes(10, 1));
  EXPECT_EQ(batch.Size(), 1u);
  batch.Add(dir / "drop.prg", Bytes(10, 2));
  batch.Add(dir / "drop.png", Bytes(10, 3));
  EXPECT_TRUE(batch.DiscardFrom(1).empty());
  EXPECT_EQ(batch.Size(), 1u);
  EXPECT_EQ(batch.Commit().size(), 1u);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"keep.prg"});
}

// The folder turns read-only between writing and committing: the temporary files cannot be
// renamed, nor removed, and each failure names the file left behind.
TEST(SaveBatch, ReadOnlyFolderAtCommitNamesTheFilesLeftBehind) {
  TempDir dir;
  ScopedTmpfs disk(dir.path(), "size=256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
  WriteFile(dir / "old.prg", Bytes(50, 1));
  SaveBatch batch;
  batch.Add(dir / "old.prg", Bytes(16641, 2));
  batch.Add(dir / "new.prg", Bytes(16641, 3));
  std::set<std::string> temporaries = dir.Names();
  temporaries.erase("old.prg");
  ASSERT_EQ(temporaries.size(), 2u);
  // Possible only because the batch holds no file open for writing.
  ASSERT_TRUE(disk.MakeReadOnly());
  const auto failures = batch.Commit();
  ASSERT_EQ(failures.size(), 2u);
  std::set<std::string> named;
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(failures[i].has_value());
    const std::string message = failures[i]->what();
    const fs::path target = dir / (i == 0 ? "old.prg" : "new.prg");
    const std::string start = Message(EROFS, target) + " (left behind: \"";
    ASSERT_EQ(message.rfind(start, 0), 0u) << message;
    const fs::path leftover = message.substr(start.size(), message.size() - start.size() - 2);
    EXPECT_EQ(leftover.parent_path(), dir.path());
    EXPECT_TRUE(fs::exists(leftover)) << leftover;
    named.insert(leftover.filename());
  }
  EXPECT_EQ(named, temporaries);
  EXPECT_EQ(ReadFile(dir / "old.prg"), Bytes(50, 1));

  // Discarding reports what it cannot remove in the same way.
  ::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT, nullptr);
  for (const std::string& name : temporaries) fs::remove(dir / name);
  batch.Add(dir / "third.prg", Bytes(10, 4));
  ASSERT_TRUE(disk.MakeReadOnly());
  const std::vector<std::string> leftovers = batch.Discard();
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(leftovers[0].rfind("Cannot remove \"" + dir.path().string() + "/.third.prg.", 0), 0u)
      << leftovers[0];
}

// Runs `body` in a child process and expects it to exit with 0; for what changes the whole
// process (its descriptor limit, the end of its saves).
void InChildProcess(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(body());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A batch needs no descriptor per file: 300 files are saved with 16 descriptors in all.
TEST(SaveBatch, ManyFilesUnderALowDescriptorLimit) {
  TempDir dir;
  InChildProcess([&dir] {
    const rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
    SaveBatch batch;
    for (int i = 0; i < 300; ++i) {
      std::string name = std::to_string(i);  // (not "p" + ...: GCC 12 warns wrongly on that)
      name.insert(0, 1, 'p');
      batch.Add(dir / (name + ".prg"), Bytes(100, 1));
    }
    for (const auto& failure : batch.Commit())
      if (failure) {
        std::fprintf(stderr, "%s\n", failure->what());
        return 11;
      }
    return 0;
  });
  EXPECT_EQ(dir.Names().size(), 300u);
  EXPECT_EQ(ReadFile(dir / "p299.prg"), Bytes(100, 1));
}

// What a second stop signal does before the program ends: every temporary file goes, of a batch
// and of a single save alike, and the files already in place stay.
TEST(SaveBatch, RemoveTemporaryFilesNowLeavesOnlyWhatIsInPlace) {
  TempDir dir;
  InChildProcess([&dir] {
    SaveFile(dir / "saved.prg", Bytes(10, 1));
    static SaveBatch batch;  // never destroyed: the handler's program ends next
    batch.Add(dir / "a.prg", Bytes(10, 2));
    batch.Add(dir / "b.prg", Bytes(10, 3));
    if (dir.Names().size() != 3) return 10;
    RemoveTemporaryFilesNow();
    ::_exit(dir.Names() == std::set<std::string>{"saved.prg"} ? 0 : 11);
  });
  EXPECT_EQ(dir.Names(), std::set<std::string>{"saved.prg"});
}

}  // namespace
}  // namespace quellmoor::c64
