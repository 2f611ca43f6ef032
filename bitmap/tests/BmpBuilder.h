#pragma once
// Writes BMP files from their parts, for the reader's tests and benchmark. Every header field
// can be set, also to values no valid file has.

#include "bitmap/Bitmap.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quellmoor::bitmap::test {

inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;
inline constexpr std::uint32_t kBiRle4 = 2;
inline constexpr std::uint32_t kBiBitFields = 3;

struct BmpSpec {
  // 12 writes the OS/2 core header. At most 1024 bytes of a header are written: a larger size
  // makes a file that ends within its header.
  std::uint32_t headerSize = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: rows top-down
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = kBiRgb;
  std::uint32_t imageSize = 0;
  std::uint32_t coloursUsed = 0;
  // Red, green, blue: after a 40-byte header, inside a longer one.
  std::optional<std::array<std::uint32_t, 3>> masks;
  std::vector<Pixel> palette;               // the colour table, 3 bytes an entry for OS/2, else 4
  std::size_t gap = 0;                      // unused bytes between the colour table and the pixels
  std::optional<std::uint32_t> dataOffset;  // the file header's offset; default: the pixels'
  std::vector<std::uint8_t> pixels;         // the pixel data as stored
};

namespace builder_detail {
inline void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  Put16(out, at, v);
  Put16(out, at + 2, v >> 16);
}
}  // namespace builder_detail

inline std::vector<std::uint8_t> BuildBmp(const BmpSpec& s) {
  using builder_detail::Put16;
  using builder_detail::Put32;
  const bool core = s.headerSize == 12;
  const std::size_t written = std::min<std::size_t>(s.headerSize, 1024);
  std::vector<std::uint8_t> header(std::max<std::size_t>(written, 40), 0);
  Put32(header, 0, s.headerSize);
  if (core) {
    Put16(header, 4, static_cast<std::uint32_t>(s.width));
    Put16(header, 6, static_cast<std::uint32_t>(s.height));
    Put16(header, 8, s.planes);
    Put16(header, 10, s.bitCount);
  } else {
    Put32(header, 4, static_cast<std::uint32_t>(s.width));
    Put32(header, 8, static_cast<std::uint32_t>(s.height));
    Put16(header, 12, s.planes);
    Put16(header, 14, s.bitCount);
    Put32(header, 16, s.compression);
    Put32(header, 20, s.imageSize);
    Put32(header, 24, 2835);
    Put32(header, 28, 2835);
    Put32(header, 32, s.coloursUsed);
    if (s.masks && s.headerSize >= 52)
      for (std::size_t i = 0; i < 3; ++i) Put32(header, 40 + 4 * i, (*s.masks)[i]);
  }
  header.resize(written);
  if (s.masks && s.headerSize == 40) {
    header.resize(52);
    for (std::size_t i = 0; i < 3; ++i) Put32(header, 40 + 4 * i, (*s.masks)[i]);
  }

  std::vector<std::uint8_t> table;
  for (Pixel p : s.palette) {
    table.insert(table.end(), {Blue(p), Green(p), Red(p)});
    if (!core) table.push_back(0);
  }

  const std::size_t pixelsAt = 14 + header.size() + table.size() + s.gap;
  std::vector<std::uint8_t> file(pixelsAt, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<std::uint32_t>(pixelsAt + s.pixels.size()));
  Put32(file, 10, s.dataOffset.value_or(static_cast<std::uint32_t>(pixelsAt)));
  std::copy(header.begin(), header.end(), file.begin() + 14);
  std::copy(table.begin(), table.end(), file.begin() + 14 + header.size());
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

// `bitCount`-bit values value(x, y) (y = 0 the top row) packed as a BMP stores them: the bits
// of a pixel high first, little-endian for 16 and 32 bits, 24 bits as blue, green, red; each
// row padded to 4 bytes; bottom row first unless topDown.
inline std::vector<std::uint8_t> PackRows(int width, int height, int bitCount, bool topDown,
                                          const std::function<std::uint32_t(int, int)>& value) {
  const std::size_t stride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
  std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(height), 0);
  for (int row = 0; row < height; ++row) {
    const int y = topDown ? row : height - 1 - row;
    std::uint8_t* line = out.data() + stride * static_cast<std::size_t>(row);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = value(x, y);
      const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
      if (bitCount < 8) {
        line[bit / 8] |= static_cast<std::uint8_t>(v << (8 - bitCount - bit % 8));
      } else {
        for (int i = 0; i < bitCount / 8; ++i)
          line[bit / 8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
      }
    }
  }
  return out;
}

// A run-length stream of palette indices (rows[0] the top row): bottom row first, each row
// closed by end-of-line, the last by end-of-bitmap. Runs of two or more equal indices become
// encoded runs, other stretches of three or more absolute runs. For RLE4 (`four`) indices are
// below 16 and an encoded run repeats one index.
inline std::vector<std::uint8_t> EncodeRle(const std::vector<std::vector<std::uint8_t>>& rows,
                                           bool four) {
  std::vector<std::uint8_t> out;
  for (std::size_t r = rows.size(); r-- > 0;) {
    const std::vector<std::uint8_t>& row = rows[r];
    std::size_t i = 0;
    while (i < row.size()) {
      std::size_t run = 1;
      while (i + run < row.size() && run < 255 && row[i + run] == row[i]) ++run;
      if (run >= 2) {
        out.push_back(static_cast<std::uint8_t>(run));
        out.push_back(static_cast<std::uint8_t>(four ? row[i] * 0x11 : row[i]));
        i += run;
        continue;
      }
      std::size_t j = i;
      while (j < row.size() && j - i < 255 && !(j + 1 < row.size() && row[j] == row[j + 1])) ++j;
      const std::size_t n = j - i;
      if (n < 3) {
        for (std::size_t k = i; k < j; ++k) {
          out.push_back(1);
          out.push_back(static_cast<std::uint8_t>(four ? row[k] * 0x11 : row[k]));
        }
      } else {
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(n));
        std::size_t bytes = 0;
        for (std::size_t k = i; k < j; ++k) {
          if (!four) {
            out.push_back(row[k]);
            ++bytes;
          } else if ((k - i) % 2 == 0) {
            out.push_back(static_cast<std::uint8_t>(row[k] << 4));
            ++bytes;
          } else {
            out.back() |= row[k];
          }
        }
        if (bytes % 2 != 0) out.push_back(0);
      }
      i = j;
    }
    out.push_back(0);
    out.push_back(r == 0 ? 1 : 0);
  }
  return out;
}

}  // namespace quellmoor::bitmap::test
