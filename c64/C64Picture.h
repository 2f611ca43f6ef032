#pragma once
// Reading a C64 picture file of any format we write, told apart by its bytes wherever they allow:
//
//   format                 told by                                    gives
//   Koala                  load address $6000 (10,003 bytes)          one frame (kSingleFrame)
//   Drazlace, plain        load address $5800 (18,242 bytes)          two frames, one screen
//   Drazlace, packed       $5800 and "DRAZLACE! 1.0"                  two frames, one screen
//   True Paint             load address $9C00 (19,434 bytes)          two frames, two screens
//   grey program           load address $0801 and our grey viewer     two frames, a scheme's
//                          byte for byte (16,641 bytes)               colours
//   colour program         load address $0801 and our colour viewer   two frames, two screens
//                          byte for byte (23,529 bytes)
//   .d64 disk image        174,848 or 175,531 bytes, DOS version "A"  its first picture program,
//                          in the block map                           or the one named
//   raw MCI image          the name ending in .mci and 16,384 bytes   two frames, Greyscale
//   FLI Graph              load address $3B00 (17,474 bytes)          one FLI frame (kFli)
//   Gunpaint               load address $4000 (33,603 bytes)          two FLI frames (kIfli)
//   FLI, IFLI program      load address $0801 and our FLI viewer      one or two FLI frames
//                          byte for byte (30,721 or 38,913 bytes)
//
// Which reader takes a file (the one rule; conversion/Input.h adds the other picture formats):
//   1. the bytes: a format whose bytes they wholly are (load address and size, signature, viewer,
//      or the disk's size and block map). Where two could both take them, the name breaks the
//      tie: the raw MCI image has no load address, so any 16,384 bytes could be one, and it is
//      read only where the name ends in .mci (a raw MCI image whose first bitmap bytes happen to
//      be "BM" is still one; a Koala named .d64 is still a Koala);
//   2. else a load address of the table: that format, whose message says what is wrong;
//   3. else the name (.kla, .koa, .drl, .mci, .prg, .d64, .bml, .gun, .ifl): the message of the
//      format it claims.
// The raw MCI image's colours are not in the file: it is given in the Greyscale scheme, the
// window's default (the grey viewer's screen byte $BC, colour-RAM byte $0F, background black).
//
// Every size and offset in a file is taken as hostile: a file that is cut short, longer than its
// format, badly packed, or a disk with a broken directory or chain is refused with ReadError,
// whose message names the format; nothing is half read.

#include "c64/Mci.h"
#include "c64/Viewer.h"
#include "imaging/ColourPicture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellmoor::c64 {

enum class C64Format {
  kKoala,
  kDrazlace,
  kPackedDrazlace,
  kTruePaint,
  kGreyProgram,
  kColourProgram,
  kDiskImage,
  kMci,
  kFliGraph,
  kGunpaint,
  kFliProgram,
  kIfliProgram,
};

// "Koala picture", "packed Drazlace picture", "grey picture program", "disk image", ...
std::string_view FormatCaption(C64Format format);

// The C64 colour's name: "black", "white", .. "light grey" (colour & 15).
std::string_view ColourName(std::uint8_t colour);

// What the grey files (the raw MCI image and the grey program) hold beside the frames: the
// viewer's two colour bytes, kept whole, so that the file can be written again byte for byte.
struct GreyColours {
  std::uint8_t screenByte = 0xBC;     // bit pair 01 high nibble, 10 low nibble
  std::uint8_t colourRamByte = 0x0F;  // bit pair 11: its low nibble
  // The kColourSchemes entry with these bytes, if any.
  std::optional<std::size_t> Scheme() const;
};

struct C64PictureFile {
  C64Format format = C64Format::kKoala;
  // What the picture came in: `format`, but for a disk image the program read from it
  // (kGreyProgram, kColourProgram, kFliProgram or kIfliProgram).
  C64Format content = C64Format::kKoala;
  // The C64 picture itself: frames, screens, colour RAM, background, and the layout of `content`
  // (kSingleFrame for Koala, kSharedScreen for Drazlace and the grey files, kScreenPerFrame for
  // True Paint and the colour program).
  imaging::ColourPicture picture;
  // For the grey files (content kMci or kGreyProgram): the frames as the MCI image (gap and tail
  // zero) and the viewer's colours; for the raw MCI image the Greyscale scheme's.
  std::optional<MciImage> mci;
  std::optional<GreyColours> grey;
  // For a disk image: the directory name of the program read (PETSCII, without padding).
  std::string programName;
  // One line for a status bar: "Koala picture, 160 x 200, background black",
  // "True Paint picture, 320 x 200 interlaced, background blue",
  // "program \"PIC\" on a disk image: grey picture program, 320 x 200 interlaced, Greyscale".
  std::string description;
};

// The largest file the readers take: a disk image with its error bytes.
inline constexpr std::size_t kLargestC64File = 175'531;

// Whether a reader claims `bytes` (a whole file named `fileName`, of which only the extension
// counts) by the rule above: its bytes are a format's or begin with one's load address ($6000,
// $5800, $9C00, $0801, $3B00 or $4000), or its name ends in .kla, .koa, .drl, .mci, .prg, .d64,
// .bml, .gun or .ifl (any case).
// No other picture format begins with such a load address (BMP, PNG, JPEG, GIF and WebP begin
// with letters or $89 / $FF); only a name can claim one of them.
bool IsC64File(std::span<const std::uint8_t> bytes, std::string_view fileName);

// Whether a file of `size` bytes that begins with `head` (its first 16 bytes, or all of a
// shorter file) may be claimed once read whole: a load address, a name, or a disk image's size.
bool MayBeC64File(std::span<const std::uint8_t> head, std::uint64_t size,
                  std::string_view fileName);

// Refuses (ReadError) a file longer than kLargestC64File, of which `head` holds the first bytes,
// as the format its load address or name claims, with its real length: its `size` where known
// ("Koala picture: 510003 bytes, where it has 10003"), else "more than 175531 bytes".
[[noreturn]] void RefuseTooLong(std::span<const std::uint8_t> head, std::string_view fileName,
                                std::optional<std::uint64_t> size);

// Reads the picture in `bytes`, a file named `fileName` (only its extension counts, and only as
// the rule above says). `programName`, for a disk image only: the program to read, compared
// without regard to letter case with the directory's names; without it the first program on the
// disk that is one of our picture programs. Throws ReadError with a one-line message naming the
// format for a file that is damaged, of no format here, or a disk without such a program (or
// `programName` given for a file that is not a disk image).
std::unique_ptr<C64PictureFile> ReadC64Picture(
    std::span<const std::uint8_t> bytes, std::string_view fileName,
    std::optional<std::string_view> programName = std::nullopt);

// The directory names (PETSCII, without padding, as C64PictureFile::programName) of the disk
// image's picture programs, in directory order, for a reader to offer a choice among them (each
// is a `programName` ReadC64Picture takes). Throws ReadError for bytes that are no disk image.
std::vector<std::string> DiskPictureNames(std::span<const std::uint8_t> disk);

// The raw MCI image: 16,384 bytes, the frames read, gap and tail set to zero (as written; the
// file's bytes there are not looked at). Throws ReadError ("raw MCI image: ...") for another size.
void ReadMci(std::span<const std::uint8_t> file, MciImage& mci);

// A grey picture as a colour picture: the MCI image's frames as codes, every cell of both frames
// the screen byte, the colour RAM the colour-RAM byte's low nibble, background black (as the
// grey viewer sets it), layout kSharedScreen.
void GreyPicture(const MciImage& mci, const GreyColours& colours, imaging::ColourPicture& picture);

}  // namespace quellmoor::c64
