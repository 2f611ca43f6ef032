#pragma once
// Writing an output file so that nothing is lost on failure.

#include <cstdint>
#include <filesystem>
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
// that name is left untouched, and SaveError is thrown.
//
// What `path` may name:
//   - nothing yet, or a regular file: replaced as above; a file this process may not write
//     (write-protected) is not replaced: SaveError ("Permission denied");
//   - a symbolic link: followed, so the file it leads to is replaced (or created, when the link
//     dangles) and the link stays a link;
//   - a directory: SaveError ("Is a directory"), nothing is written;
//   - any other existing node (a device such as /dev/null, a FIFO): written in place, since it
//     holds no content to protect and replacing it with a regular file would destroy it.
void SaveFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Several files saved as SaveFile saves one, with one flush for them all: each file is written to
// its temporary file when added; Commit makes every temporary file durable together (one syncfs
// for each file system, where SaveFile waits for the device once a file), then renames each over
// its target, then flushes each folder once. A target is replaced only after its temporary file
// is durable, so a failure or a crash at any point leaves every target whole: old or new.
//
// Each temporary file stays open until Commit or Discard: commit every few hundred files. The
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

  // Puts every file added since the last Commit in place. Returns one entry per file, by number:
  // empty when it was saved, else why not (its target is then untouched and its temporary file
  // gone). A flush that fails for a whole file system fails every file of the batch on it. The
  // batch is empty afterwards.
  std::vector<std::optional<SaveError>> Commit();

  // Removes every temporary file not yet committed; their targets are untouched.
  void Discard();

  bool Empty() const { return entries_.empty(); }

 private:
  struct Entry;
  std::vector<Entry> entries_;
};

}  // namespace quellmoor::c64
