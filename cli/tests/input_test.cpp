// How the converter tells its INPUTs apart and reads them, against the faults a hostile sweep
// found: each case the smallest file that showed one, made here, run through the real program.

#include "Fixtures.h"

#include "c64/C64Picture.h"
#include "c64/DiskImage.h"
#include "c64/Viewer.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "conversion/Conversion.h"
#include "conversion/Formats.h"
#include "conversion/Moves.h"
#include "conversion/PngFile.h"

extern char** environ;

namespace quellmoor::cli {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The files the faults were shown with, from one picture.
struct Fixtures {
  Bytes koala;
  Bytes mci;             // the grey conversion's raw MCI image
  Bytes coldBlue;        // the grey program in Cold Blue
  Bytes coldBlueFrames;  // its frames as the raw MCI image
  Bytes disk;            // a disk of one grey program

  Fixtures() {
    const bitmap::Bitmap picture = testing::PhotoLike(320, 200, 30);
    conversion::Conversion maker;
    maker.SetPicture(picture, picture);
    conversion::Settings settings;
    settings.colour = true;
    maker.SetSettings(settings);
    koala = conversion::FileBytes(maker, conversion::Format::kKoala);
    settings = {};
    maker.SetSettings(settings);
    mci = conversion::FileBytes(maker, conversion::Format::kMci);
    settings.scheme = c64::kColdBlue;
    maker.SetSettings(settings);
    coldBlue = conversion::FileBytes(maker, conversion::Format::kPrg);
    coldBlueFrames = conversion::FileBytes(maker, conversion::Format::kMci);
    const std::string stems[] = {"pic"};
    const std::vector<Bytes> programs = {coldBlue};
    disk = c64::BuildPictureDisk(stems, programs, "DISK", "QM");
  }
};

Bytes Poked(Bytes bytes, std::size_t at, std::string_view letters) {
  std::copy(letters.begin(), letters.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// Every directory entry of `disk` with file type `type`.
Bytes Retyped(Bytes disk, std::uint8_t type) {
  const std::size_t directory = c64::SectorOffset(c64::kDirectoryTrack, 1);
  for (std::size_t entry = 0; entry < 8; ++entry)
    if (disk[directory + entry * 32 + 2] != 0) disk[directory + entry * 32 + 2] = type;
  return disk;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// How the INPUT reaches the program.
enum class Via { kFile, kPipe, kFifo };

struct Ran {
  int status = -1;
  std::string said;  // the lines on standard error that name the INPUT, its notes and failures
};

// Runs the converter on INPUT `bytes`, named `name`, reached `via`, with `args` before it; the
// output goes to dir/out. A FIFO is written by a thread once the program opens it.
Ran Convert(const TempDir& dir, const std::string& name, const Bytes& bytes, Via via,
            const std::vector<std::string>& args) {
  const std::string input = dir / name;
  std::string command = Quoted(QUELLMOOR_CONVERT_EXE);
  for (const std::string& arg : args) {
    command += ' ';
    command += Quoted(arg);
  }
  command += " -o ";
  command += Quoted(dir / "out");
  std::thread writer;
  if (via == Via::kFifo) {
    EXPECT_EQ(::mkfifo(input.c_str(), 0600), 0);
    writer = std::thread([&] {
      const int fd = ::open(input.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  } else {
    WriteFile(input, bytes);
  }
  command = via == Via::kPipe ? "cat " + Quoted(input) + " | " + command + " -"
                              : command + " " + Quoted(input);
  command += " 2>" + Quoted(dir / "err");
  const auto old = std::signal(SIGPIPE, SIG_IGN);  // a refused pipe's writer goes
  const int status = std::system(command.c_str());
  std::signal(SIGPIPE, old);
  if (writer.joinable()) writer.join();
  Ran run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes err = ReadFile(dir / "err");
  for (std::size_t at = 0; at < err.size();) {
    std::size_t end = at;
    while (end < err.size() && err[end] != '\n') ++end;
    const std::string line(err.begin() + static_cast<std::ptrdiff_t>(at),
                           err.begin() + static_cast<std::ptrdiff_t>(end));
    if (line.starts_with("quellmoor-convert: ")) run.said += line + "\n";
    at = end + 1;
  }
  return run;
}

TEST(Input, TheFaultsOfTheSweepEachInItsSmallestFile) {
  const Fixtures f;
  Bytes big = f.koala;
  big.resize(510'003);
  Bytes longStream = f.koala;
  longStream.resize(200'000);
  const struct {
    std::string what;
    std::string name;
    Bytes bytes;
    Via via;
    std::vector<std::string> args;
    Bytes out;         // the output expected; none when refused
    std::string said;  // after "quellmoor-convert: <INPUT>: ", "" for nothing said
  } cases[] = {
      // 1. A raw MCI image is any 16,384 bytes: its name breaks the tie with the signatures its
      // first pixels can make, and it reads back as what was written.
      {"raw MCI beginning BM",
       "x.mci",
       Poked(f.mci, 0, "BM"),
       Via::kFile,
       {"-f", "mci"},
       Poked(f.mci, 0, "BM"),
       ""},
      {"raw MCI beginning \\x89PNG",
       "x.mci",
       Poked(f.mci, 0, "\x89PNG"),
       Via::kFile,
       {"-f", "mci"},
       Poked(f.mci, 0, "\x89PNG"),
       ""},
      {"raw MCI beginning GIF8",
       "x.MCI",
       Poked(f.mci, 0, "GIF89a"),
       Via::kFile,
       {"-f", "mci"},
       Poked(f.mci, 0, "GIF89a"),
       ""},
      // The same bytes by another name are the bitmap they begin as.
      {"the same bytes named .bmp",
       "x.bmp",
       Poked(f.mci, 0, "BM"),
       Via::kFile,
       {"-f", "mci"},
       {},
       "Bitmap image is not valid"},
      // A disk whose first bytes look like a signature is a disk.
      {"disk beginning BM",
       "x.d64",
       Poked(f.disk, 0, "BM"),
       Via::kFile,
       {"-f", "prg"},
       f.coldBlue,
       ""},
      // 2. The bytes decide first: a Koala named .d64 is a Koala.
      {"Koala named .d64", "k.d64", f.koala, Via::kFile, {"-f", "koala"}, f.koala, ""},
      // 3. Standard input and FIFOs carrying C64 bytes.
      {"Koala on a pipe", "k.kla", f.koala, Via::kPipe, {"-f", "koala"}, f.koala, ""},
      {"Koala on a FIFO", "fifo", f.koala, Via::kFifo, {"-f", "koala"}, f.koala, ""},
      // 5. The real size in a refusal: fstat's, or "more than" what a stream was read to.
      {"Koala of 510,003 bytes",
       "big.kla",
       big,
       Via::kFile,
       {"-f", "koala"},
       {},
       "Koala picture: 510003 bytes, where it has 10003"},
      {"Koala of 200,000 bytes on a pipe",
       "big.kla",
       longStream,
       Via::kPipe,
       {"-f", "koala"},
       {},
       "Koala picture: more than 175531 bytes, where it has 10003"},
      // 6. A move that keeps the frames but not the colours says so.
      {"Cold Blue program to mci",
       "cold.prg",
       f.coldBlue,
       Via::kFile,
       {"-f", "mci"},
       f.coldBlueFrames,
       "grey picture program to mci keeps its frames exactly, not its colours (Cold Blue): the "
       "raw MCI image holds none and is shown in Greyscale"},
      // 7. A locked PRG ($C2, as many disk tools write) is a program, as is an unclosed one.
      {"disk of locked PRGs",
       "locked.d64",
       Retyped(f.disk, 0xC2),
       Via::kFile,
       {"-f", "prg"},
       f.coldBlue,
       ""},
      {"disk of unclosed PRGs",
       "open.d64",
       Retyped(f.disk, 0x02),
       Via::kFile,
       {"-f", "prg"},
       f.coldBlue,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Ran run = Convert(dir, c.name, c.bytes, c.via, c.args);
    const std::string input = c.via == Via::kPipe ? "-" : dir / c.name;
    EXPECT_EQ(run.said, c.said.empty() ? "" : "quellmoor-convert: " + input + ": " + c.said + "\n");
    EXPECT_EQ(run.status, c.out.empty() ? 1 : 0);
    if (!c.out.empty())
      EXPECT_EQ(ReadFile(dir / "out"), c.out);
    else
      EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

// 4. A FIFO named as a C64 file that no writer opens: one SIGTERM ends the run promptly, by that
// signal, and nothing is written.
TEST(Input, OneStopSignalEndsARunWaitingForAC64FifoWriter) {
  TempDir dir;
  std::string fifo = dir / "f.kla";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string program = QUELLMOOR_CONVERT_EXE, out = dir / "out.png";
  std::string f = "-f", png = "png", o = "-o";
  char* argv[] = {program.data(), f.data(), png.data(), o.data(), out.data(), fifo.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
  ::usleep(200'000);  // well into its wait for a writer
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int wstatus = 0;
  bool ended = false;
  for (int wait = 0; wait < 500 && !ended; ++wait) {  // at most 5 s
    ended = ::waitpid(pid, &wstatus, WNOHANG) == pid;
    if (!ended) ::usleep(10'000);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &wstatus, 0);
  }
  ASSERT_TRUE(ended) << "one SIGTERM did not end the run";
  ASSERT_TRUE(WIFSIGNALED(wstatus));
  EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace quellmoor::cli
