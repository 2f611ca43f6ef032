#pragma once
// The program's one picture type: 32 bits per pixel, rows top to bottom.
//
// A pixel is one 32-bit word read from the bytes blue, green, red, X (little-endian):
//
//   bits 31..24  23..16  15..8  7..0
//        X       red     green  blue      X is ignored wherever a pixel is shown or read
//
// A new bitmap, and every area a resize adds, is white (0x00FFFFFF).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quellmoor::bitmap {

using Pixel = std::uint32_t;

inline constexpr Pixel kWhite = 0x00FFFFFF;
inline constexpr Pixel kBlack = 0x00000000;

constexpr Pixel Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return (Pixel{red} << 16) | (Pixel{green} << 8) | Pixel{blue};
}
// Blue, green and red all g, the fourth byte 0.
constexpr Pixel Grey(std::uint8_t g) { return Pixel{g} * 0x10101u; }
constexpr std::uint8_t Red(Pixel p) { return static_cast<std::uint8_t>(p >> 16); }
constexpr std::uint8_t Green(Pixel p) { return static_cast<std::uint8_t>(p >> 8); }
constexpr std::uint8_t Blue(Pixel p) { return static_cast<std::uint8_t>(p); }

class Bitmap {
 public:
  Bitmap() = default;  // 0 x 0
  // A white picture. Throws std::invalid_argument for a negative size.
  Bitmap(int width, int height);

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  bool Empty() const noexcept { return width_ == 0 || height_ == 0; }

  // Resizing keeps the picture at the top-left corner, unscaled: columns or rows beyond the
  // new size are dropped and new area is white. Setting the current value changes nothing.
  void SetWidth(int width);
  void SetHeight(int height);

  // Row y (0 = top), Width() pixels. y must be in [0, Height()).
  Pixel* ScanLine(int y) noexcept { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  const Pixel* ScanLine(int y) const noexcept {
    return pixels_.data() + static_cast<std::size_t>(y) * width_;
  }

  // The pixel at column x of row y; both must be inside the picture.
  Pixel At(int x, int y) const noexcept { return ScanLine(y)[x]; }
  void Set(int x, int y, Pixel p) noexcept { ScanLine(y)[x] = p; }

  // All pixels, row after row.
  std::span<Pixel> Pixels() noexcept { return pixels_; }
  std::span<const Pixel> Pixels() const noexcept { return pixels_; }

  bool operator==(const Bitmap&) const = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Pixel> pixels_;
};

// Cuts or extends `picture` to width x height the way the Open command fits a picture:
// width first, then height, each keeping the top-left corner and filling white.
void Fit(Bitmap& picture, int width, int height);

// `picture` enlarged `factor` times in each direction (1 or more), each pixel becoming a
// factor x factor square (nearest neighbour).
Bitmap Enlarged(const Bitmap& picture, int factor);

}  // namespace quellmoor::bitmap
