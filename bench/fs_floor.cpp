// The file system's floor under a batch: only the system calls a batch of conversions cannot do
// without, for each INPUT of a folder, with no picture work at all. Each INPUT is opened, its
// size taken and all of it read; its output (16,641 bytes, a .prg's size) is written to a new
// temporary file in the output folder; every 256 INPUTs one syncfs makes those files durable,
// then each is renamed over its target and the folder is flushed once (as quellmoor-convert's
// batch saves them). Replaced files are let go of on the rename, on the calling thread.
//
//   fs_floor OUTPUT_DIR INPUT...        prints the time per INPUT, in microseconds
//
// Compare with `quellmoor-convert -q -j 1 -O OUTPUT_DIR INPUT...` on the same files.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fs_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::string OutputName(const std::string& input) {
  const std::size_t slash = input.rfind('/');
  std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name + ".prg";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fs_floor OUTPUT_DIR INPUT...\n");
    return 2;
  }
  const int folder = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) Fail(argv[1]);
  const std::vector<unsigned char> output(16641, 0x42);
  std::vector<unsigned char> buffer;
  std::vector<std::pair<std::string, std::string>> pending;  // temporary name, target name
  const auto commit = [&] {
    if (pending.empty()) return;
    if (::syncfs(folder) != 0) Fail("syncfs");
    for (const auto& [temporary, target] : pending)
      if (::renameat(folder, temporary.c_str(), folder, target.c_str()) != 0) Fail(target);
    if (::fsync(folder) != 0) Fail("fsync");
    pending.clear();
  };
  const auto start = std::chrono::steady_clock::now();
  for (int i = 2; i < argc; ++i) {
    const int in = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    if (in < 0) Fail(argv[i]);
    struct stat status {};
    if (::fstat(in, &status) != 0) Fail(argv[i]);
    buffer.resize(static_cast<std::size_t>(status.st_size) + 1);
    if (::read(in, buffer.data(), buffer.size()) != status.st_size) Fail(argv[i]);
    ::close(in);
    const std::string target = OutputName(argv[i]);
    const std::string temporary = "." + target + ".floor";
    const int out =
        ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) Fail(temporary);
    if (::write(out, output.data(), output.size()) != static_cast<ssize_t>(output.size()))
      Fail(temporary);
    ::close(out);
    pending.emplace_back(temporary, target);
    if (pending.size() == 256) commit();
  }
  commit();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d INPUTs in %.3f s: %.0f us each, %.0f a second\n", argc - 2, seconds,
              seconds * 1e6 / (argc - 2), (argc - 2) / seconds);
  return 0;
}
