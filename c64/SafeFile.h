#pragma once
// Writing an output file so that nothing is lost on failure.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quellmoor::c64 {

// A save that did not happen. what() names the file and the system's reason, ready to show:
//   Cannot save "/home/ann/pic.prg": No space left on device
class SaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `bytes` as the whole content of `path`: into a new temporary file in the same folder,
// flushed to disk, then renamed over `path`. An existing file keeps its permission bits; a new
// one gets 0666 less the umask. On any failure the temporary file is removed, an existing file of
// that name is left untouched, and SaveError is thrown. Should even the removal fail (the folder
// turned read-only meanwhile), the message names the file left behind:
//   Cannot save "out/a.prg": Read-only file system (left behind: "out/.a.prg.x3Fq9LzT")
//
// What `path` may name:
//   - nothing yet, or a regular file: replaced as above; a file this process may not write
//     (write-protected) is not replaced: SaveError ("Permission denied");
//   - a symbolic link: followed, so the file it leads to is replaced (or created, when the link
//     dangles: the kernel creates it empty, through the link, before the new content is put in
//     place) and the link stays a link;
//   - a directory: SaveError ("Is a directory"), nothing is written; a name ending in "/" where
//     nothing exists: SaveError ("No such file or directory");
//   - any other existing node (a device such as /dev/null, a FIFO): written in place, since it
//     holds no content to protect and replacing it with a regular file would destroy it.
//
// Links are followed by the kernel alone, once: the folders of `path` and the file it leads to
// are opened, their real location is taken from the open descriptors, and the temporary file,
// its flush and the rename are made relative to the folder so found (and checked to be still
// the same folder). The kernel's rules for links (fs.protected_symlinks in a world-writable
// sticky folder) therefore apply, and a link planted or changed after that one look does not
// redirect the save. Following a link to an existing file needs /proc.
void SaveFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Where a save puts its file (links followed by the kernel): the real folder, by device and
// inode, and the name in it; and the file there now, by device and inode, if any. Two paths that
// lead to the same file give equal folder and name.
struct SaveTarget {
  std::uint64_t folderDevice = 0;
  std::uint64_t folderInode = 0;
  std::string name;
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Several files saved as SaveFile saves one, with one flush for them all: each file is written to
// its temporary file when added; Commit makes every temporary file durable together (one syncfs
// for each file system, where SaveFile waits for the device once a file), then renames each over
// its target, then flushes each folder once. A target is replaced only after its temporary file
// is durable, so a failure or a crash at any point leaves every target whole: old or new.
//
// Each temporary file is closed once written, so a batch holds no descriptor between calls; it
// still keeps its name and content until Commit or Discard: commit every few hundred files. The
// temporary files of a batch that is neither committed nor discarded are removed when it is
// destroyed. Not for use from several threads at once.
class SaveBatch {
 public:
  SaveBatch();
  ~SaveBatch();
  SaveBatch(const SaveBatch&) = delete;
  SaveBatch& operator=(const SaveBatch&) = delete;

  // Writes `bytes` into a new temporary file beside `path`, after the checks SaveFile makes;
  // `path` itself is replaced by Commit. A device or FIFO is written in place at once. Returns
  // the file's number in the batch (0, 1, ...). Throws SaveError as SaveFile does, and then
  // leaves nothing of this file behind.
  std::size_t Add(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

  // Add, with a look at the place first, found once for both: `check` is called with where the
  // file will go before anything is written, and may throw to refuse the save; the exception
  // then leaves this call and nothing of the file is left behind. A dangling link is taken for
  // the file it leads to (created empty for the save; removed again when `check` refuses); a
  // device or FIFO, written in place, exists as itself.
  std::size_t Add(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                  const std::function<void(const SaveTarget&)>& check);

  // Puts every file added since the last Commit in place. Returns one entry per file, by number:
  // empty when it was saved, else why not (its target is then untouched and its temporary file
  // gone). A flush that fails for a whole file system fails every file of the batch on it. The
  // batch is empty afterwards.
  std::vector<std::optional<SaveError>> Commit();

  // Removes every temporary file not yet committed; their targets are untouched. Returns the
  // names of those that could not be removed, each with the reason.
  std::vector<std::string> Discard();

  // Discard for the files numbered `first` and after (those added since Size() was `first`),
  // for example the outputs of one picture when another of its outputs failed.
  std::vector<std::string> DiscardFrom(std::size_t first);

  std::size_t Size() const;

  bool Empty() const { return entries_.empty(); }

 private:
  struct Entry;
  std::vector<Entry> entries_;
};

// Removes the temporary file of every save of this process that has not been put in place or
// removed yet, as far as the file system lets it. Async-signal-safe: for a signal handler that
// ends the program right after (a second stop signal); the saves still running are not to be
// committed afterwards.
void RemoveTemporaryFilesNow() noexcept;

// For tests only: when set, called by every save after it has found the file it replaces (or
// creates) and before it creates its temporary file, so that a test can change the links in
// between, as a race would.
extern void (*g_afterTargetFoundForTest)();

}  // namespace quellmoor::c64
