#pragma once
// What the format decoders share. Internal to the picture library.

#include "picture/Gather.h"
#include "picture/MemoryBudget.h"
#include "picture/PictureReader.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace quellmoor::picture::detail {

// Library messages are copied into buffers this long before a longjmp, so nothing with a
// destructor is live in the frames that longjmp leaves.
inline constexpr std::size_t kMessageBytes = 200;

// How many of a file's first bytes NotAPicture looks at, to tell text from other bytes.
inline constexpr std::size_t kStartBytes = 64;

// Throws ReadStopped once the caller asked the read to stop.
inline bool Stopped(const ReadOptions& o) {
  return o.stop != nullptr && o.stop->load(std::memory_order_relaxed);
}
inline void CheckStop(const ReadOptions& o) {
  if (Stopped(o)) throw ReadStopped();
}

inline MemoryBudget& BudgetOf(const ReadOptions& o) {
  return o.budget != nullptr ? *o.budget : ProcessBudget();
}

// The BMP reader over a file or its bytes, keeping what `limits` asks for.
using BmpDecode = std::function<bitmap::Bitmap(const bitmap::DecodeLimits& limits)>;

// A BMP as ReadPicture reads it, through `decode`: the corner with options.limits, the size
// from the headers, the whole in bands of full rows reduced as every reader reduces it. Needs
// no decoder library, so the page reads a BMP with it too. Throws what `decode` throws, and
// ReadStopped.
Picture ReadBmpPicture(const BmpDecode& decode, const ReadOptions& options);

// DecodeWebp of a file held in memory.
Picture DecodeWebpBytes(std::span<const std::uint8_t> bytes, const ReadOptions& options);

inline PictureError TooLarge(const char* format, std::uint64_t width, std::uint64_t height) {
  return PictureError(std::string(format) + " image is too large (" + std::to_string(width) +
                      " x " + std::to_string(height) + " pixels)");
}

// A refusal of a picture whose whole-picture buffer (see picture/MemoryBudget.h) would be more
// than the whole budget.
inline PictureError NeedsTooMuchMemory(const char* format) {
  return PictureError(std::string(format) + " image needs too much memory to decode");
}

// Over white: the colour the picture is extended with.
inline bitmap::Pixel OverWhite(std::uint8_t r, std::uint8_t g, std::uint8_t b, unsigned alpha) {
  if (alpha == 255) return bitmap::Rgb(r, g, b);
  auto blend = [alpha](unsigned c) {
    return static_cast<std::uint8_t>((c * alpha + 255 * (255 - alpha) + 127) / 255);
  };
  return bitmap::Rgb(blend(r), blend(g), blend(b));
}

// The corner's size asked for (negative keep values count as 0), or -1 for no corner.
inline int KeepWidth(const ReadOptions& o) {
  return o.corner ? std::max(o.limits.keepWidth, 0) : -1;
}
inline int KeepHeight(const ReadOptions& o) {
  return o.corner ? std::max(o.limits.keepHeight, 0) : -1;
}

// The reduction factor for the whole of an upright width x height picture, or 0 when the whole
// is not asked for.
inline int WholeFactor(const ReadOptions& o, std::uint64_t width, std::uint64_t height) {
  return o.whole ? ReductionFactor(width, height) : 0;
}

// A Gather for a picture that is not turned and reduced only by the whole factor.
inline Gather PlainGather(int width, int height, const ReadOptions& o) {
  return Gather(width, height, Orientation{}, KeepWidth(o), KeepHeight(o),
                WholeFactor(o, width, height));
}

inline Picture Collect(Gather& gather, int width, int height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.corner = gather.TakeCorner();
  picture.whole = gather.TakeWhole();
  return picture;
}

}  // namespace quellmoor::picture::detail
