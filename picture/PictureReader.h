#pragma once
// Reading the pictures every program accepts, for the window and the command-line converter
// alike: BMP through our own reader (bitmap/BmpReader.h), PNG (libpng), JPEG (libjpeg, with the
// Exif orientation through libexif), GIF (giflib, the first frame) and WebP (libwebp). The kind
// is told by the file's first bytes, never by its name. Qt-free.
//
// Open a picture once, then frame it as often as needed:
//
//   picture::Picture p = picture::ReadPicture(path, {.corner = true, .whole = true});
//   imaging::Convert(p.For(adjustments.framing), dither, adjustments, plane, fields);
//
// What a picture becomes, at 8 bits a channel, the fourth byte 0:
//   - BMP as bitmap/BmpReader.h says, messages unchanged;
//   - grey, palette and low-bit-depth PNGs are expanded to RGB; 16-bit channels are scaled to
//     8 bits with rounding (v * 255 / 65535); gamma and colour-profile chunks are ignored, as the
//     BMP reader ignores them, so the samples are taken as the sRGB values they almost always are;
//   - transparency (a PNG alpha channel or tRNS chunk, a GIF's transparent index, WebP alpha) is
//     composited over white, the colour the picture is extended with: a fully transparent pixel
//     converts like the white around a small picture;
//   - Adam7-interlaced PNGs are decoded pass by pass into the kept pixels;
//   - a PNG that ends early or fails a checksum in the part that is read is refused;
//   - grey and colour JPEGs, baseline or progressive, are decoded by libjpeg with its accurate
//     integer DCT; CMYK and YCCK JPEGs are refused; a JPEG that ends early, or whose data
//     libjpeg finds corrupt (a bad Huffman code, a marker within a scan), in the part that is
//     read, is refused, rather than taken with what libjpeg fills in;
//   - a JPEG's Exif orientation (1-8) is applied, so a phone photo taken upright is upright;
//     the other formats are taken as stored;
//   - a GIF's first frame on its logical screen, white where the frame does not reach; a GIF
//     that ends within the part of that frame that is read is refused;
//   - a GIF frame is held to the same pixel limit as the other formats, wherever it lies;
//   - a WebP, lossy or lossless, is read into memory as far as its RIFF header says (a file
//     declaring more than 256 MiB is refused, and one ending before that size too) and decoded
//     by libwebp, cropped to the corner and scaled to the reduced whole.
//
// Memory follows what is kept, not the size the header claims. Rows are decoded one at a time
// and collected into two results (see Picture), and reading stops after the last needed row
// where the format allows (an interlaced GIF: after the last pass that holds one). A JPEG that is
// at least twice the kept size is decoded at 1/2, 1/4 or 1/8 scale by libjpeg's DCT scaling. The
// exceptions, each drawn from the one process-wide budget of picture/MemoryBudget.h (512 MiB,
// shared by all threads) and refused up front as needing too much memory when larger than it: a
// progressive (multi-scan) JPEG needs libjpeg's whole-picture coefficient buffer (2 bytes a
// sample, whatever is kept); a lossless WebP needs libwebp's whole-picture pixels (4 bytes a
// pixel), and a lossy WebP with alpha its alpha plane (2 bytes a pixel). A WebP file is held in
// memory whole; a BMP whole picture is read in bands of rows, each at full width.
//
// Input that cannot seek (a pipe, a terminal, standard input) is read into memory first, up to
// kMaxStreamBytes, and decoded from there; more is refused.
//
// A read in progress stops when ReadOptions::stop turns true: every decoder checks it between
// rows (scanlines, passes, bands), so a read ends soon after, throwing ReadStopped.

#include "bitmap/Bitmap.h"
#include "bitmap/BmpReader.h"
#include "imaging/Adjustments.h"
#include "picture/Signature.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quellmoor::picture {

class MemoryBudget;

// A PNG, JPEG, GIF or WebP file that cannot be read, or a file that cannot be opened for one of
// them. what() is the message the user sees after the file's name. (A BMP file's faults are
// bitmap::BitmapError, with that reader's messages.)
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that is none of the pictures read, nor begins as a BMP does ("BM"): what its first bytes
// look like and what is read instead, "not a picture (starts with text; reads BMP, PNG, JPEG,
// GIF, WebP and C64 pictures)". The C64 pictures are read beside this library (c64/) by every
// program that reads a file through it, so the line names them too.
class NotAPicture : public PictureError {
 public:
  explicit NotAPicture(std::span<const std::uint8_t> head);
};

// Whether a file that begins with `head` could be a BMP file ("BM"), for the BMP reader to judge;
// any other file of no kind read is NotAPicture.
bool BeginsAsBmp(std::span<const std::uint8_t> head);

// How the first bytes of a file look, for a message: "it is empty", "starts with text",
// "starts with bytes 00 FF 12 34 56 78 9A BC" (the first eight, or all of a shorter file).
std::string DescribeStart(std::span<const std::uint8_t> head);

// A read ended by ReadOptions::stop, from any format (BMP included). A PictureError, so that a
// caller unaware of stopping still reports a failure; catch it first to tell the two apart.
class ReadStopped : public PictureError {
 public:
  ReadStopped() : PictureError("reading was stopped") {}
};

// The most read into memory from an input that cannot seek.
inline constexpr std::size_t kMaxStreamBytes = std::size_t{256} << 20;

// PNG for the eight-byte PNG signature, JPEG for FF D8 FF, GIF for "GIF87a" or "GIF89a", WebP
// for "RIFF" <4 bytes> "WEBP", BMP for anything else (the readers refuse what does not begin with
// "BM" as NotAPicture, and the BMP reader a damaged bitmap with its own message). Needs the first
// 12 bytes, or all of a shorter file.
PictureKind DetectKind(const std::uint8_t* head, std::size_t size);

// What to keep of a picture.
struct ReadOptions {
  // The corner: the upright picture's top-left limits.keepWidth x limits.keepHeight pixels
  // (default 320 x 200), at full size. What framing kNone shows.
  bool corner = true;
  // The whole upright picture, reduced by a whole factor in linear light (and, for a JPEG, by
  // DCT scaling) to no less than twice the covering size of the 320 x 200 screen: at least
  // 640 wide and at least 400 tall, or the picture's own size when smaller. A picture of
  // extreme shape is reduced further, to at most 2^21 pixels (8 MiB). What kFit, kFill and
  // kStretch frame; imaging::Frame makes the last, exact step to 320 x 200.
  bool whole = false;
  // limits.maxPixels: a picture with more pixels (before any reduction) is refused.
  bitmap::DecodeLimits limits;
  // When not null: checked between rows; once it is true the read throws ReadStopped. Set it
  // from another thread or a signal handler (std::atomic<bool> is lock-free here).
  const std::atomic<bool>* stop = nullptr;
  // The budget for whole-picture buffers (see picture/MemoryBudget.h); null: ProcessBudget().
  MemoryBudget* budget = nullptr;
};

// A picture as read: either part may be empty when ReadOptions did not ask for it.
struct Picture {
  // The upright picture's size as the file holds it, before any reduction.
  int width = 0;
  int height = 0;
  bitmap::Bitmap corner;
  bitmap::Bitmap whole;

  // The part that framing `framing` starts from: the corner for kNone, else the whole.
  const bitmap::Bitmap& For(imaging::Framing framing) const {
    return framing == imaging::Framing::kNone ? corner : whole;
  }
};

// The ReadOptions a conversion with `framing` needs: the corner for kNone, else the whole.
ReadOptions OptionsFor(imaging::Framing framing, const bitmap::DecodeLimits& limits = {});

// Reads the picture at `path` (named in messages as given). A FIFO or socket is read into memory
// first, as a stream (see ReadStream): opening it does not wait for a writer, so a stop is seen
// while none comes. Throws bitmap::BitmapError for BMP files (and files that cannot be opened),
// NotAPicture for a file of no kind read (an empty one too), PictureError for the other kinds and
// for an input
// that cannot seek and holds more than kMaxStreamBytes, ReadStopped (a PictureError) when
// options.stop turned true, std::bad_alloc.
Picture ReadPicture(const std::string& path, const ReadOptions& options = {});

// ReadPicture for a batch: keeps its file buffer from one picture to the next, so that a batch
// does not allocate and free (and the system map and unmap) that memory for every file.
class PictureReader {
 public:
  Picture Read(const std::string& path, const ReadOptions& options = {});

  // The picture in an open stream, from its current position: standard input for an INPUT of
  // "-" (`Read(stdin, "-", options)`). A regular file is read as Read(path) reads it (a large
  // BMP through /proc/self/fd); anything else is read to its end into memory first, refused
  // past kMaxStreamBytes. `name` stands for the stream in messages. The stream stays open, its
  // position wherever reading left it. Throws as ReadPicture.
  Picture Read(std::FILE* file, const std::string& name, const ReadOptions& options = {});

  // The picture held in `bytes` (which must outlive the call). Throws as ReadPicture.
  Picture Read(std::span<const std::uint8_t> bytes, const ReadOptions& options = {});

 private:
  Picture ReadOpen(std::FILE* file, const std::string& path, const ReadOptions& options);
  Picture ReadBmp(std::optional<std::span<const std::uint8_t>> bytes, const std::string& path,
                  const ReadOptions& options);

  std::vector<std::uint8_t> buffer_;
};

// Appends the rest of a stream that cannot seek (a pipe, a FIFO, a socket, a terminal) to
// `bytes`: first what stdio holds of it, then its descriptor, polled, so that ReadOptions::stop
// is seen within a poll period (50 ms) even while the writer sends nothing, or while no writer
// has opened a FIFO opened with O_NONBLOCK. Stops at the stream's end (returns true) or once
// `bytes` holds `limit` bytes (returns false; no more is read). Throws PictureError when the
// stream cannot be read, ReadStopped.
bool ReadStream(std::FILE* file, std::vector<std::uint8_t>& bytes, std::size_t limit,
                const ReadOptions& options = {});

// Decode an open file from its current position (the start of the picture). Throw PictureError.
// DecodeJpeg reads the file twice (rewinding it) when both parts are asked for and the whole is
// decoded at a reduced DCT scale.
Picture DecodePng(std::FILE* file, const ReadOptions& options = {});
Picture DecodeJpeg(std::FILE* file, const ReadOptions& options = {});
Picture DecodeGif(std::FILE* file, const ReadOptions& options = {});
Picture DecodeWebp(std::FILE* file, const ReadOptions& options = {});

}  // namespace quellmoor::picture
