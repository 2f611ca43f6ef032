// The .d64 writer, read back by a reader written apart from it, and checked by cc1541 where it is
// installed.

#include "colour_pictures.h"
#include "test_files.h"

#include "c64/ColourProgram.h"
#include "c64/DiskImage.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quellmoor::c64 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Block = std::pair<int, int>;  // track, sector

constexpr std::array<int, 36> kSectors = {0,  21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21,
                                          21, 21, 21, 21, 21, 21, 19, 19, 19, 19, 19, 19,
                                          19, 18, 18, 18, 18, 18, 18, 17, 17, 17, 17, 17};

// What a drive finds on the disk, read the way a drive reads it.
struct ReadDisk {
  std::string name, id;
  int blocksFree = 0;  // the BAM's counts, less track 18
  std::vector<Block> directory;
  struct File {
    std::string name;
    int blocks;
    std::vector<Block> chain;
    Bytes bytes;
  };
  std::vector<File> files;
};

const std::uint8_t* Sector(const Bytes& image, Block b) {
  std::size_t index = 0;
  for (int t = 1; t < b.first; ++t) index += kSectors[t];
  return image.data() + (index + b.second) * 256;
}

void CheckBlock(Block b) {
  if (b.first < 1 || b.first > 35 || b.second < 0 || b.second >= kSectors[b.first])
    throw std::runtime_error("a link out of the disk");
}

std::string Unpad(const std::uint8_t* text, std::size_t length) {
  std::string s(text, text + length);
  return s.substr(0, s.find('\xA0'));
}

// Walks the BAM, the directory chain and every file chain; throws on any inconsistency: a link
// off the disk, a loop, a block in two chains, a BAM bit or count that disagrees with the chains.
ReadDisk Read(const Bytes& image) {
  if (image.size() != 174848) throw std::runtime_error("not a 35-track image");
  ReadDisk disk;
  const std::uint8_t* bam = Sector(image, {18, 0});
  if (bam[0] != 18 || bam[1] != 1 || bam[2] != 'A' || bam[165] != '2' || bam[166] != 'A')
    throw std::runtime_error("not a 1541 header");
  disk.name = Unpad(bam + 144, 16);
  disk.id = std::string(bam + 162, bam + 164);
  std::set<Block> used = {{18, 0}};
  auto take = [&](Block b) {
    CheckBlock(b);
    if (!used.insert(b).second) throw std::runtime_error("a block used twice");
  };
  for (Block b{18, 1}; b.first != 0;) {
    take(b);
    if (b.first != 18) throw std::runtime_error("the directory leaves track 18");
    disk.directory.push_back(b);
    const std::uint8_t* s = Sector(image, b);
    for (int e = 0; e < 8; ++e) {
      const std::uint8_t* entry = s + 32 * e;
      if (entry[2] == 0) continue;
      if (entry[2] != 0x82) throw std::runtime_error("not a closed PRG");
      ReadDisk::File file{Unpad(entry + 5, 16), entry[30] | entry[31] << 8, {}, {}};
      for (Block f{entry[3], entry[4]};;) {
        take(f);
        file.chain.push_back(f);
        const std::uint8_t* data = Sector(image, f);
        if (data[0] == 0) {
          if (data[1] < 1) throw std::runtime_error("a last block of no length");
          file.bytes.insert(file.bytes.end(), data + 2, data + data[1] + 1);
          break;
        }
        file.bytes.insert(file.bytes.end(), data + 2, data + 256);
        f = {data[0], data[1]};
      }
      if (static_cast<int>(file.chain.size()) != file.blocks)
        throw std::runtime_error("a directory size that disagrees with the chain");
      disk.files.push_back(file);
    }
    if (s[0] == 0 && s[1] != 0xFF) throw std::runtime_error("the last directory block not 00 FF");
    b = {s[0], s[1]};
  }
  for (int t = 1; t <= 35; ++t) {
    const std::uint8_t* entry = bam + 4 * t;
    int free = 0;
    for (int s = 0; s < 24; ++s) {
      const bool bit = (entry[1 + s / 8] >> (s % 8)) & 1;
      if (s >= kSectors[t]) {
        if (bit) throw std::runtime_error("a free bit past the end of a track");
        continue;
      }
      const bool taken = used.count({t, s}) > 0;
      if (bit == taken) throw std::runtime_error("a BAM bit is wrong");
      free += bit;
    }
    if (entry[0] != free) throw std::runtime_error("a BAM count is wrong");
    if (t != 18) disk.blocksFree += free;
  }
  return disk;
}

Bytes Program(int seed, std::size_t size = 16641) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed * 7);
  bytes[0] = 0x01;
  bytes[1] = 0x08;
  return bytes;
}

struct Disk {
  std::vector<Bytes> programs;
  std::vector<std::string> names;
  Bytes image;
};

Disk MakeDisk(int count, std::string_view diskName = "QUELLMOOR", std::string_view id = "QM") {
  Disk disk;
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    disk.programs.push_back(Program(i));
    texts.push_back("pic" + std::to_string(i));
  }
  disk.names = DirectoryNames(texts);
  std::vector<DiskFile> files;
  for (int i = 0; i < count; ++i) files.push_back({disk.names[i], disk.programs[i]});
  disk.image = BuildDiskImage(files, diskName, id);
  return disk;
}

TEST(DiskImage, ReadsBackEveryProgramAndCountsTheFreeBlocks) {
  for (int count : {0, 1, 2, 3, 8, 9, 10}) {
    SCOPED_TRACE(std::to_string(count) + " pictures");
    const Disk disk = MakeDisk(count);
    ASSERT_EQ(disk.image.size(), 174848u);
    const ReadDisk read = Read(disk.image);
    EXPECT_EQ(read.name, "QUELLMOOR");
    EXPECT_EQ(read.id, "QM");
    EXPECT_EQ(read.blocksFree, 664 - 66 * count);
    ASSERT_EQ(read.files.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(read.files[i].name, "PIC" + std::to_string(i));
      EXPECT_EQ(read.files[i].blocks, 66);
      EXPECT_EQ(read.files[i].bytes, disk.programs[i]) << i;
    }
    // The directory takes track 18 sector 1, then every third.
    const std::vector<Block> directory =
        count > 8 ? std::vector<Block>{{18, 1}, {18, 4}} : std::vector<Block>{{18, 1}};
    EXPECT_EQ(read.directory, directory);
  }
}

TEST(DiskImage, LaysChainsOutAsTheDrive) {
  const ReadDisk read = Read(MakeDisk(3).image);
  // Nearest the directory first, ten sectors apart, one less after passing the end of the track.
  const std::vector<Block> firstBlocks = {{17, 0},  {17, 10}, {17, 20}, {17, 8}, {17, 18}, {17, 6},
                                          {17, 16}, {17, 4},  {17, 14}, {17, 2}, {17, 12}, {17, 1}};
  ASSERT_GE(read.files[0].chain.size(), firstBlocks.size());
  EXPECT_TRUE(std::equal(firstBlocks.begin(), firstBlocks.end(), read.files[0].chain.begin()));
  // A full track 17 (its last block sector 19) passes on to 16 at ten sectors past 19, less one
  // for passing the end: sector 7; then 15 and 14 (66 = 21 + 21 + 21 + 3 blocks).
  EXPECT_EQ(read.files[0].chain[20], (Block{17, 19}));
  EXPECT_EQ(read.files[0].chain[21], (Block{16, 7}));
  std::map<int, int> perTrack;
  for (Block b : read.files[0].chain) ++perTrack[b.first];
  EXPECT_EQ(perTrack, (std::map<int, int>{{14, 3}, {15, 21}, {16, 21}, {17, 21}}));
  // The next file starts on the other side of the directory, the third on track 14.
  EXPECT_EQ(read.files[1].chain.front(), (Block{19, 0}));
  EXPECT_EQ(read.files[2].chain.front().first, 14);

  // The tenth picture runs past track 35 and goes on on the other side, nearest the directory
  // first: the sides fill alternately, so only tracks 2 and 1 are left there.
  const ReadDisk full = Read(MakeDisk(10).image);
  std::vector<int> tracks;
  for (Block b : full.files[9].chain)
    if (tracks.empty() || tracks.back() != b.first) tracks.push_back(b.first);
  EXPECT_EQ(tracks, (std::vector<int>{33, 34, 35, 2, 1}));
}

TEST(DiskImage, FullDisksAndWrongNamesAreRefused) {
  std::vector<Bytes> programs;
  std::vector<DiskFile> files;
  for (int i = 0; i < 11; ++i) programs.push_back(Program(i));
  for (int i = 0; i < 11; ++i) files.push_back({"P" + std::to_string(i), programs[i]});
  EXPECT_THROW(BuildDiskImage(files, "X", "XX"), std::length_error);  // 726 blocks
  files.pop_back();
  EXPECT_NO_THROW(BuildDiskImage(files, "X", "XX"));
  EXPECT_THROW(BuildDiskImage(files, "SEVENTEEN LETTER", "XXX"), std::invalid_argument);
  EXPECT_THROW(BuildDiskImage(files, "SEVENTEEN LETTERS", "XX"), std::invalid_argument);
  EXPECT_THROW(BuildDiskImage(files, "X", ""), std::invalid_argument);
  files[0].name.clear();
  EXPECT_THROW(BuildDiskImage(files, "X", "XX"), std::invalid_argument);
}

TEST(DiskImage, SmallAndEmptyFilesEndInTheirFirstBlock) {
  const Bytes empty, one = {0x2A}, full(254, 0x11), over(255, 0x22);
  const std::vector<DiskFile> files = {{"E", empty}, {"O", one}, {"F", full}, {"V", over}};
  const ReadDisk read = Read(BuildDiskImage(files, "SMALL", "S"));
  EXPECT_EQ(read.id, "S ");
  ASSERT_EQ(read.files.size(), 4u);
  const int blocks[] = {1, 1, 1, 2};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read.files[i].bytes, Bytes(files[i].bytes.begin(), files[i].bytes.end())) << i;
    EXPECT_EQ(read.files[i].blocks, blocks[i]) << i;
  }
  EXPECT_EQ(read.blocksFree, 664 - 5);
}

// Colour programs are 23,529 bytes, 93 blocks: seven fill a disk to 13 blocks free, an eighth
// does not fit.
TEST(DiskImage, HoldsColourPrograms) {
  ASSERT_EQ(BlocksFor(kColourProgramBytes), 93u);
  std::vector<Bytes> programs;
  for (std::uint32_t i = 0; i < 8; ++i)
    programs.push_back(BuildColourProgram(*testkit::NoisyColourPicture(i, std::uint8_t(i))));
  std::vector<DiskFile> files;
  for (std::size_t i = 0; i < 8; ++i) files.push_back({"COLOUR" + std::to_string(i), programs[i]});
  EXPECT_THROW(BuildDiskImage(files, "COLOURS", "C8"), std::length_error);  // 744 blocks
  files.pop_back();
  const ReadDisk read = Read(BuildDiskImage(files, "COLOURS", "C7"));
  EXPECT_EQ(read.blocksFree, 664 - 7 * 93);
  ASSERT_EQ(read.files.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(read.files[i].name, "COLOUR" + std::to_string(i));
    EXPECT_EQ(read.files[i].blocks, 93);
    EXPECT_EQ(read.files[i].bytes, programs[i]) << i;
  }
}

TEST(DirectoryNames, PetsciiUpperCaseSixteenCharactersAndUnique) {
  struct Case {
    std::vector<std::string> texts, names;
  };
  const Case cases[] = {
      {{"sunset", "Sunset", "SUNSET"}, {"SUNSET", "SUNSET-2", "SUNSET-3"}},
      {{"a very long picture name", "a very long picture name!"},
       {"A VERY LONG PICT", "A VERY LONG PI-2"}},
      {{"", "my_pic,2:x*?\"", "caf\xC3\xA9 1"}, {"PICTURE", "MY-PIC-2-X---", "CAF- 1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryNames(c.texts), c.names);
}

// cc1541 (a Debian package) reads the image, checks it as a CBM DOS disk and lists it.
TEST(DiskImage, Cc1541ValidatesAndListsTheDisk) {
  if (std::system("command -v cc1541 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "cc1541 is not installed";
  testkit::TempDir dir;
  const std::string path = (dir / "pictures.d64").string();
  testkit::WriteFile(path, MakeDisk(10, "MY PICTURES", "24").image);
  // -V: change nothing unless the image is a valid CBM DOS disk; no files given: list it.
  const std::string command = "cc1541 -V '" + path + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  std::array<char, 4096> chunk;
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
    listing.append(chunk.data(), n);
  ASSERT_EQ(::pclose(pipe), 0) << listing;
  EXPECT_NE(listing.find("validation passed"), std::string::npos) << listing;
  EXPECT_NE(listing.find("\"my pictures     \" 24"), std::string::npos) << listing;
  for (int i = 0; i < 10; ++i)
    EXPECT_NE(listing.find("66   \"pic" + std::to_string(i) + "\""), std::string::npos) << listing;
  EXPECT_NE(listing.find("4 blocks free."), std::string::npos) << listing;
}

}  // namespace
}  // namespace quellmoor::c64
