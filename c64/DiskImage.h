#pragma once
// The .d64 disk image: a standard 35-track 1541 disk, sector after sector, holding program files.
//
//   track    sectors  image offset
//   1-17     21       (track - 1) * 21 * 256                 sector s at + s * 256
//   18-24    19       91,392 + (track - 18) * 19 * 256       (track 18: the directory)
//   25-30    18       125,440 + (track - 25) * 18 * 256
//   31-35    17       153,088 + (track - 31) * 17 * 256      683 sectors, 174,848 bytes
//
// Track 18 sector 0, the block map (BAM) and disk header:
//   0-1      18 01: the first directory sector
//   2        $41 ("A"), the DOS version; 3: zero
//   4-143    four bytes per track 1-35: its free sectors, then three bytes with bit (s % 8) of byte
//            s / 8 set where sector s is free
//   144-159  disk name, PETSCII, padded with $A0; 160-161: $A0 $A0
//   162-163  disk id; 164: $A0; 165-166: "2A", the DOS type; 167-170: $A0; 171-255: zero
//
// The directory: sectors 1, 4, 7, 10, 13, 16, 2, 5, .. of track 18 (each three past the last,
// as the drive writes them), eight 32-byte entries a sector. Bytes 0-1 of a sector link the next
// one (track, sector), 00 FF in the last. An entry:
//   2        file type $82: a closed PRG file          3-4    track and sector of its first block
//   5-20     name, PETSCII, padded with $A0            21-29  zero (side sectors, record length)
//   30-31    its size in blocks, low byte first        an unused entry is all zero
//
// A file is a chain of blocks: bytes 0-1 link the next block (track, sector); the last block has
// track 0 and, as sector, the offset of its last byte (1 + the bytes it holds); bytes 2-255 hold
// 254 bytes of the file. Blocks are taken as the 1541's DOS takes them (and VICE's virtual drive,
// which follows its code): a file starts on the track nearest the directory that has a free
// sector (17, 19, 16, 20, ..), at its lowest free sector. Each next block is ten sectors past the
// last one (past the end of the track, counting on from sector 0 less one), or the first free
// sector after that; a full track passes to the next one away from the directory, searched from
// ten sectors past the last sector, and past track 1 or 35 to the other side of the directory,
// from its track nearest the directory and from sector 10.
// An empty disk has 664 blocks free (the 683 less track 18's 19).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellmoor::c64 {

// The disk's name and id when none is given, in every program that writes a disk.
inline constexpr std::string_view kDefaultDiskName = "QUELLMOOR";
inline constexpr std::string_view kDefaultDiskId = "QM";

inline constexpr std::size_t kDiskImageBytes = 174848;
inline constexpr std::size_t kDiskSectors = 683;
inline constexpr int kDiskTracks = 35;
inline constexpr int kDirectoryTrack = 18;
inline constexpr std::size_t kSectorBytes = 256;
inline constexpr std::size_t kBlockDataBytes = 254;
inline constexpr std::size_t kFreeBlocksWhenEmpty = 664;
inline constexpr std::size_t kDirectoryEntries = 144;  // 18 sectors of 8
inline constexpr std::size_t kNameBytes = 16;
inline constexpr int kFileInterleave = 10;
inline constexpr int kDirectoryInterleave = 3;

// The sectors of `track` (1-35).
int SectorsOnTrack(int track);

// The image offset of a sector; track 1-35, sector below SectorsOnTrack(track).
std::size_t SectorOffset(int track, int sector);

// The blocks a file of `bytes` bytes takes: 254 bytes a block, at least one.
constexpr std::size_t BlocksFor(std::size_t bytes) {
  return bytes == 0 ? 1 : (bytes + kBlockDataBytes - 1) / kBlockDataBytes;
}

// `text` as a PETSCII name for the directory: letters in upper case, digits, space and
// "+-.()&!'" kept, every other character (a UTF-8 sequence counting as one) as "-", cut to
// `length` characters. Empty text gives an empty name.
std::string PetsciiName(std::string_view text, std::size_t length = kNameBytes);

// Directory names for files named `texts`, in order: each PetsciiName, "PICTURE" where that is
// empty, and a name already taken gets "-2", "-3", .. in its last characters, so that every name
// is different.
std::vector<std::string> DirectoryNames(std::span<const std::string> texts);

struct DiskFile {
  std::string name;  // PETSCII, 1-16 bytes (DirectoryNames)
  std::span<const std::uint8_t> bytes;
};

// A formatted disk with `files` on it in order as PRG files, named `diskName` (PETSCII, up to 16
// bytes) with id `diskId` (PETSCII, 1-2 bytes; one byte is followed by a space). Throws
// std::invalid_argument for a name or id of the wrong length and std::length_error when the files
// do not fit: more than 144, or more than 664 blocks in all.
std::vector<std::uint8_t> BuildDiskImage(std::span<const DiskFile> files, std::string_view diskName,
                                         std::string_view diskId);

// The disk every program writes for pictures: program file `programs[i]` named after its
// picture, `stems[i]` (the picture's file name without folder and extension), by DirectoryNames.
// Throws as BuildDiskImage.
std::vector<std::uint8_t> BuildPictureDisk(std::span<const std::string> stems,
                                           std::span<const std::vector<std::uint8_t>> programs,
                                           std::string_view diskName = kDefaultDiskName,
                                           std::string_view diskId = kDefaultDiskId);

// Reading a disk, as a 1541 reads it: the directory from track 18 sector 1 along its links, each
// file along its chain. Every link is checked to lie on the disk and to lead to a block not yet
// visited, so a damaged or hostile image ends in ReadError ("disk image: ..."), never in a loop
// or a read past the image. An image of 174,848 bytes, or 175,531 (with the error byte of each
// sector, not looked at), is read; any other size is refused.
inline constexpr std::size_t kDiskImageWithErrorsBytes = kDiskImageBytes + kDiskSectors;

// Whether `size` is the size of a 35-track disk image, with or without error bytes.
constexpr bool IsDiskImageSize(std::size_t size) {
  return size == kDiskImageBytes || size == kDiskImageWithErrorsBytes;
}

struct DiskEntry {
  std::string name;       // PETSCII as the directory holds it, the $A0 padding taken off
  std::uint8_t type = 0;  // the file type byte: $82 a closed PRG file
  int track = 0;          // its first block
  int sector = 0;
  std::size_t blocks = 0;  // as the directory says
};

// The used entries of the directory (type byte not zero), in order. Throws ReadError.
std::vector<DiskEntry> ReadDirectory(std::span<const std::uint8_t> image);

// The bytes of the file that `entry` starts, along its chain; at most `limit` bytes (the chain is
// followed no further than they need). Throws ReadError naming the file for a link off the disk,
// a chain that loops, or a last block whose byte count is zero.
std::vector<std::uint8_t> ReadDiskFile(std::span<const std::uint8_t> image, const DiskEntry& entry,
                                       std::size_t limit = kDiskSectors * kBlockDataBytes);

}  // namespace quellmoor::c64
