/*
 * Builds and reads 35-track .d64 images in memory. Building checks lengths and counts first, then
 * takes sectors in a block map: the header, the directory, then each file's chain in turn. The
 * header sector is written last, since its free counts come from the finished map. Reading goes
 * the other way: a directory walk yields entries, and an entry's first track and sector start the
 * walk along that file's chain. Both walks check a link before using it and keep their own record
 * of visited sectors.
 */
#include "c64/DiskImage.h"

#include "c64/FileCheck.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

namespace quellmoor::c64 {

namespace {

// Row width of the block map. Shorter tracks leave the end of their row unused, so loops over a
// row must stop at SectorsOnTrack.
constexpr int kMostSectors = 21;
constexpr std::size_t kEntriesPerSector = 8;
constexpr std::size_t kEntryBytes = 32;
constexpr std::uint8_t kPad = 0xA0;  // a shifted space: the padding of names
constexpr std::uint8_t kPrg = 0x82;  // a closed PRG file
constexpr std::size_t kBamNameOffset = 144;
constexpr std::size_t kBamIdOffset = 162;

// Sectors before each track (index 1-35), and the total after track 35.
constexpr std::array<std::size_t, kDiskTracks + 2> MakeTrackStarts() {
  // Running totals: starts[1] is 0, starts[2] is 21, and starts[18] is 17 * 21 = 357. The extra
  // last element lets track 35 find its length by subtraction like the others.
  std::array<std::size_t, kDiskTracks + 2> starts{};
  for (int t = 1; t <= kDiskTracks; ++t) {
    const int sectors = t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
    starts[t + 1] = starts[t] + sectors;
  }
  return starts;
}
constexpr auto kTrackStarts = MakeTrackStarts();
// These tie the table to the figures in the header: 357 sectors before track 18 times 256 bytes is
// 91,392.
static_assert(kTrackStarts[kDiskTracks + 1] == kDiskSectors);
static_assert(kDiskSectors * kSectorBytes == kDiskImageBytes);
static_assert(kTrackStarts[18] * kSectorBytes == 91392);
static_assert(kTrackStarts[25] * kSectorBytes == 125440);
static_assert(kTrackStarts[31] * kSectorBytes == 153088);
static_assert(kDiskSectors - 19 == kFreeBlocksWhenEmpty);

// Tracks count from 1, sectors from 0.
struct Place {
  int track;
  int sector;
};

// Which sectors are taken.
class BlockMap {
 public:
  bool Taken(int track, int sector) const { return taken_[track][sector]; }
  void Take(Place place) { taken_[place.track][place.sector] = true; }
  // Counts only the sectors the track has. On track 35, with 17, the four spare elements of the
  // row stay false and would otherwise pass for free sectors.
  int Free(int track) const {
    return static_cast<int>(
        std::count(taken_[track].begin(), taken_[track].begin() + SectorsOnTrack(track), false));
  }
  // The first free sector from `sector` on, wrapping past the last to sector 0; the track must
  // have one.
  int FirstFreeFrom(int track, int sector) const {
    const int sectors = SectorsOnTrack(track);
    for (int k = 0; k < sectors; ++k) {
      const int s = (sector + k) % sectors;
      if (!taken_[track][s]) return s;
    }
    // Not reached from this file's callers: the file searches ask Free first, and the directory is
    // held to the 18 sectors its track has left.
    throw std::logic_error("no free sector on the track");
  }

 private:
  std::array<std::array<bool, kMostSectors>, kDiskTracks + 1> taken_{};
};

// `interleave` sectors past `sector` on `track`; past the end the drive counts on from sector 0
// less one, which staggers the second round between the first.
int Step(int track, int sector, int interleave) {
  // With 21 sectors and interleave 10 the steps from 0 are 10, 20, then 30 - 21 - 1 = 8. A step
  // landing exactly on 0 stays there: 16 + 3 on track 18 gives 0, and the search then passes the
  // taken 0 and 1 to reach 2. One subtraction is enough only while the interleave is no more than
  // the track's sectors.
  const int sectors = SectorsOnTrack(track);
  int next = sector + interleave;
  if (next >= sectors) {
    next -= sectors;
    if (next > 0) --next;
  }
  return next;
}

bool OnDisk(int track) { return track >= 1 && track <= kDiskTracks; }

// A file's first block: the lowest free sector of the track nearest the directory that has one,
// the lower track first at equal distance.
Place FirstBlock(const BlockMap& map) {
  // Tries 17, 19, 16, 20 and so on. Tracks 1 and 35 are both at distance 17; beyond that OnDisk
  // turns both candidates away.
  for (int distance = 1; distance < kDiskTracks; ++distance) {
    for (int track : {kDirectoryTrack - distance, kDirectoryTrack + distance}) {
      if (OnDisk(track) && map.Free(track) > 0) return {track, map.FirstFreeFrom(track, 0)};
    }
  }
  throw std::logic_error("the disk is full");
}

// The block after `last` in a file's chain, searched as the drive searches: its own track; then
// the tracks further from the directory, each from ten sectors past the last sector; then the
// other side of the directory, then this side again, each from the directory outward and from
// sector 10 (ten past sector 0).
Place NextBlock(const BlockMap& map, Place last) {
  // Gives nothing for a full track, which keeps FirstFreeFrom's condition, and nothing for track
  // 18, so that file data can't take directory sectors.
  auto onTrack = [&](int track, int from) -> std::optional<Place> {
    if (track == kDirectoryTrack || map.Free(track) == 0) return std::nullopt;
    return Place{track, map.FirstFreeFrom(track, Step(track, from, kFileInterleave))};
  };
  if (const auto place = onTrack(last.track, last.sector)) return *place;
  // The direction that leads from the directory to this side's edge. From track 5 the search runs
  // 4 to 1, then 19 to 35, then 17 down to 1, so each track but 18 has been tried before the
  // throw.
  const int away = last.track < kDirectoryTrack ? -1 : 1;
  for (int track = last.track + away; OnDisk(track); track += away)
    if (const auto place = onTrack(track, last.sector)) return *place;
  for (int track = kDirectoryTrack - away; OnDisk(track); track -= away)
    if (const auto place = onTrack(track, 0)) return *place;
  for (int track = kDirectoryTrack + away; OnDisk(track); track += away)
    if (const auto place = onTrack(track, 0)) return *place;
  throw std::logic_error("the disk is full");
}

// Fills the whole field, then lays the text over its start. The text must not be longer than
// `length`, which isn't checked here; BuildDiskImage checks its names beforehand.
void PutPadded(std::uint8_t* to, std::string_view text, std::size_t length) {
  std::fill_n(to, length, kPad);
  std::copy(text.begin(), text.end(), to);
}

// Small letters are not in the set, so PetsciiName changes them to capitals before asking.
bool Kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(" +-.()&!'").find(c) != std::string_view::npos;
}

}  // namespace

int SectorsOnTrack(int track) {
  // The checked at() throws std::out_of_range for a track above 35. Track 0 gives 0 sectors and
  // doesn't throw.
  return static_cast<int>(kTrackStarts.at(track + 1) - kTrackStarts.at(track));
}

std::size_t SectorOffset(int track, int sector) {
  // Only the track is checked: a sector too high for its track gives an offset in a later one.
  // Track 18 sector 1 is (357 + 1) * 256 = 91,648.
  return (kTrackStarts.at(track) + static_cast<std::size_t>(sector)) * kSectorBytes;
}

std::string PetsciiName(std::string_view text, std::size_t length) {
  std::string name;
  for (const char c : text) {
    if (name.size() == length) break;
    const auto byte = static_cast<unsigned char>(c);
    // "é" is two bytes in UTF-8: the first becomes "-", the second is dropped here, so the name
    // grows by one character.
    if ((byte & 0xC0) == 0x80) continue;  // a UTF-8 continuation: its lead byte counted
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    name += Kept(upper) ? upper : '-';
  }
  return name;
}

std::vector<std::string> DirectoryNames(std::span<const std::string> texts) {
  std::vector<std::string> names;
  for (const std::string& text : texts) {
    std::string base = PetsciiName(text);
    if (base.empty()) base = "PICTURE";
    std::string name = base;
    // Each try starts from `base`, so suffixes don't pile up, and is compared with all names given
    // so far: "A", "A-2", "A" become "A", "A-2", "A-3". A 16-character base keeps 14 characters
    // before "-2" and 13 before "-10".
    for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n) {
      std::string suffix = std::to_string(n);
      suffix.insert(suffix.begin(), '-');
      name = base.substr(0, kNameBytes - suffix.size()) + suffix;
    }
    names.push_back(name);
  }
  return names;
}

std::vector<std::uint8_t> BuildDiskImage(std::span<const DiskFile> files, std::string_view diskName,
                                         std::string_view diskId) {
  if (diskName.size() > kNameBytes)
    throw std::invalid_argument("a disk name has at most 16 characters");
  if (diskId.empty() || diskId.size() > 2)
    throw std::invalid_argument("a disk id has one or two characters");
  std::size_t blocks = 0;
  for (const DiskFile& file : files) {
    if (file.name.empty() || file.name.size() > kNameBytes)
      throw std::invalid_argument("a file name has 1 to 16 characters");
    blocks += BlocksFor(file.bytes.size());
  }
  if (files.size() > kDirectoryEntries)
    throw std::length_error(std::to_string(files.size()) + " files do not fit in a directory of " +
                            std::to_string(kDirectoryEntries));
  // With both limits kept, the searches below can't run out: 144 entries need 18 directory
  // sectors, and files take their blocks from the other 664.
  if (blocks > kFreeBlocksWhenEmpty)
    throw std::length_error("the files take " + std::to_string(blocks) + " blocks, a disk has " +
                            std::to_string(kFreeBlocksWhenEmpty));

  std::vector<std::uint8_t> image(kDiskImageBytes, 0);
  // The pointers stay valid because `image` is never resized after this.
  auto block = [&](Place place) { return image.data() + SectorOffset(place.track, place.sector); };
  BlockMap map;

  // The header and sector 1 are taken before any search, so the directory can't grow into them. A
  // disk without files still gets its one directory sector.
  const Place bam{kDirectoryTrack, 0};
  map.Take(bam);
  std::vector<Place> directory = {{kDirectoryTrack, 1}};
  map.Take(directory.back());
  // Nine files need a second sector, 4; seventeen need a third, 7.
  while (directory.size() * kEntriesPerSector < files.size()) {
    const Place last = directory.back();
    directory.push_back(
        {kDirectoryTrack, map.FirstFreeFrom(kDirectoryTrack, Step(kDirectoryTrack, last.sector,
                                                                  kDirectoryInterleave))});
    map.Take(directory.back());
  }
  // Links are written once the whole list is known, as each sector names its successor.
  for (std::size_t i = 0; i < directory.size(); ++i) {
    std::uint8_t* sector = block(directory[i]);
    const bool last = i + 1 == directory.size();
    sector[0] = last ? 0 : static_cast<std::uint8_t>(directory[i + 1].track);
    sector[1] = last ? 0xFF : static_cast<std::uint8_t>(directory[i + 1].sector);
  }

  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::span<const std::uint8_t> bytes = files[f].bytes;
    const std::size_t count = BlocksFor(bytes.size());
    std::vector<Place> chain = {FirstBlock(map)};
    // Each block is taken at once, or the next search could return it again.
    map.Take(chain.back());
    while (chain.size() < count) {
      chain.push_back(NextBlock(map, chain.back()));
      map.Take(chain.back());
    }
    for (std::size_t b = 0; b < count; ++b) {
      std::uint8_t* sector = block(chain[b]);
      const std::size_t start = b * kBlockDataBytes;
      // A 23,529-byte file takes 93 blocks: 92 full ones hold 23,368 bytes, the last holds 161 and
      // stores 162 in byte 1. An empty file has one block with length 0 and stores 1, which
      // ReadDiskFile turns back into no bytes.
      const std::size_t length = std::min(kBlockDataBytes, bytes.size() - start);
      const bool last = b + 1 == count;
      sector[0] = last ? 0 : static_cast<std::uint8_t>(chain[b + 1].track);
      sector[1] = last ? static_cast<std::uint8_t>(length + 1)
                       : static_cast<std::uint8_t>(chain[b + 1].sector);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), length, sector + 2);
    }
    // File 9 goes to the second directory sector, entry 1, at byte 32. Bytes 0-1 of an entry must
    // be left alone: in a sector's first entry they are the link written above.
    std::uint8_t* entry =
        block(directory[f / kEntriesPerSector]) + (f % kEntriesPerSector) * kEntryBytes;
    entry[2] = kPrg;
    entry[3] = static_cast<std::uint8_t>(chain.front().track);
    entry[4] = static_cast<std::uint8_t>(chain.front().sector);
    PutPadded(entry + 5, files[f].name, kNameBytes);
    entry[30] = static_cast<std::uint8_t>(count & 0xFF);
    entry[31] = static_cast<std::uint8_t>(count >> 8);
  }

  // Must come after the last Take, or the map on the disk would show used sectors as free.
  std::uint8_t* header = block(bam);
  header[0] = kDirectoryTrack;
  header[1] = 1;
  header[2] = 'A';
  for (int track = 1; track <= kDiskTracks; ++track) {
    std::uint8_t* entry = header + 4 * track;
    entry[0] = static_cast<std::uint8_t>(map.Free(track));
    // A set bit means free. Sector 10 is bit 2 of the second map byte; an untouched 21-sector
    // track reads 21, FF FF 1F.
    for (int s = 0; s < SectorsOnTrack(track); ++s)
      if (!map.Taken(track, s)) entry[1 + s / 8] |= static_cast<std::uint8_t>(1 << (s % 8));
  }
  PutPadded(header + kBamNameOffset, diskName, kNameBytes);
  header[160] = header[161] = kPad;
  header[kBamIdOffset] = static_cast<std::uint8_t>(diskId[0]);
  header[kBamIdOffset + 1] = static_cast<std::uint8_t>(diskId.size() == 2 ? diskId[1] : ' ');
  header[164] = kPad;
  header[165] = '2';
  header[166] = 'A';
  std::fill_n(header + 167, 4, kPad);
  return image;
}

std::vector<std::uint8_t> BuildPictureDisk(std::span<const std::string> stems,
                                           std::span<const std::vector<std::uint8_t>> programs,
                                           std::string_view diskName, std::string_view diskId) {
  if (stems.size() != programs.size())
    throw std::invalid_argument("BuildPictureDisk: a name for every program");
  const std::vector<std::string> names = DirectoryNames(stems);
  std::vector<DiskFile> files;
  // Each DiskFile only views its program's bytes; BuildDiskImage copies them into the image before
  // `programs` can go away.
  for (std::size_t i = 0; i < names.size(); ++i) files.push_back({names[i], programs[i]});
  return BuildDiskImage(files, diskName, diskId);
}

namespace {

constexpr std::string_view kDisk = "disk image";

std::string Where(int track, int sector) {
  return std::to_string(track) + "/" + std::to_string(sector);
}

// The track is tested first: SectorsOnTrack would throw std::out_of_range for a bad one, where a
// ReadError is promised.
bool OnDisk(int track, int sector) {
  return OnDisk(track) && sector >= 0 && sector < SectorsOnTrack(track);
}

// The table is read unchecked here, so the place must have passed OnDisk. The result is 0 to 682.
std::size_t BlockIndex(int track, int sector) {
  return kTrackStarts[static_cast<std::size_t>(track)] + static_cast<std::size_t>(sector);
}

// The sectors a chain has visited, to refuse a chain that comes back to one.
class Visited {
 public:
  // False when (track, sector) was visited before; marks it.
  bool Visit(int track, int sector) {
    const std::size_t index = BlockIndex(track, sector);
    if (seen_[index]) return false;
    seen_[index] = true;
    return true;
  }

 private:
  std::array<bool, kDiskSectors> seen_{};
};

void CheckImage(std::span<const std::uint8_t> image) {
  // With the size settled, any place that passes OnDisk lies wholly inside the image. Error bytes
  // follow the last sector and so move no offset.
  if (!IsDiskImageSize(image.size()))
    detail::Refuse(kDisk, detail::ByteCount(image.size()) + ", where a 35-track .d64 has " +
                              std::to_string(kDiskImageBytes) + " (or " +
                              std::to_string(kDiskImageWithErrorsBytes) + " with error bytes)");
}

}  // namespace

std::vector<DiskEntry> ReadDirectory(std::span<const std::uint8_t> image) {
  CheckImage(image);
  std::vector<DiskEntry> entries;
  Visited visited;
  int track = kDirectoryTrack;
  int sector = 1;
  // Starts at the fixed 18/1, not at the link in the header sector. Track 0 ends the walk, and the
  // sector byte beside it is not looked at.
  while (track != 0) {
    if (!OnDisk(track, sector))
      detail::Refuse(
          kDisk, "the directory leads to " + Where(track, sector) + ", which is not on the disk");
    if (!visited.Visit(track, sector))
      detail::Refuse(kDisk, "the directory comes back to " + Where(track, sector));
    const std::uint8_t* block = image.data() + SectorOffset(track, sector);
    for (std::size_t e = 0; e < kEntriesPerSector; ++e) {
      const std::uint8_t* entry = block + e * kEntryBytes;
      // An unused entry may stand between used ones, so it is skipped and the walk goes on.
      if (entry[2] == 0) continue;
      DiskEntry found;
      const std::uint8_t* name = entry + 5;
      // A name that fills all 16 bytes has no padding; find then returns the end, giving length
      // 16.
      const std::size_t length =
          static_cast<std::size_t>(std::find(name, name + kNameBytes, kPad) - name);
      found.name.assign(name, name + length);
      found.type = entry[2];
      found.track = entry[3];
      found.sector = entry[4];
      found.blocks = std::size_t{entry[30]} | std::size_t{entry[31]} << 8;
      entries.push_back(std::move(found));
    }
    track = block[0];
    sector = block[1];
  }
  return entries;
}

std::vector<std::uint8_t> ReadDiskFile(std::span<const std::uint8_t> image, const DiskEntry& entry,
                                       std::size_t limit) {
  CheckImage(image);
  const std::string file = "file \"" + detail::Printable(entry.name) + "\" ";
  std::vector<std::uint8_t> bytes;
  Visited visited;
  int track = entry.track;
  int sector = entry.sector;
  // The limit is tested before the next link is checked, so a bad link past the wanted bytes goes
  // unnoticed, and a limit of 0 reads nothing.
  while (bytes.size() < limit) {
    if (!OnDisk(track, sector))
      detail::Refuse(kDisk,
                     file + "leads to " + Where(track, sector) + ", which is not on the disk");
    if (!visited.Visit(track, sector))
      detail::Refuse(kDisk, file + "comes back to " + Where(track, sector));
    const std::uint8_t* block = image.data() + SectorOffset(track, sector);
    std::size_t length = kBlockDataBytes;
    if (block[0] == 0) {
      // A zero here would wrap the subtraction below round to a huge length.
      if (block[1] == 0)
        detail::Refuse(kDisk, file + "ends in " + Where(track, sector) + " with no byte count");
      length = std::size_t{block[1]} - 1;
    }
    // At most 254 bytes from offset 2, so the copy never leaves the sector.
    length = std::min(length, limit - bytes.size());
    bytes.insert(bytes.end(), block + 2, block + 2 + length);
    if (block[0] == 0) break;
    track = block[0];
    sector = block[1];
  }
  return bytes;
}

}  // namespace quellmoor::c64
