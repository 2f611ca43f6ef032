#pragma once
// What the C64 file readers share: the refusal and the checks every reader makes first. Not part
// of the library's interface.

#include "c64/ReadError.h"
#include "imaging/ColourPicture.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quellmoor::c64::detail {

[[noreturn]] inline void Refuse(std::string_view format, const std::string& reason) {
  throw ReadError(std::string(format) + ": " + reason);
}

inline std::string Hex4(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "$0000";
  for (int i = 4; i >= 1; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

// A name from a directory or a user, with every byte that is not printable ASCII as "?".
inline std::string Printable(std::string_view name) {
  std::string text;
  for (const char c : name) text += (c >= 0x20 && c < 0x7F) ? c : '?';
  return text;
}

// "1 byte", "0 bytes", "10003 bytes".
inline std::string ByteCount(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// The load address in the first two bytes; 0 when the file has fewer.
inline unsigned LoadAddressOf(std::span<const std::uint8_t> file) {
  return file.size() < 2 ? 0 : unsigned{file[0]} | unsigned{file[1]} << 8;
}

// Refuses a file that does not load at `address` or is not `size` bytes long.
inline void CheckLayout(std::span<const std::uint8_t> file, unsigned address, std::size_t size,
                        std::string_view format) {
  if (file.size() >= 2 && LoadAddressOf(file) != address)
    Refuse(format, "load address " + Hex4(LoadAddressOf(file)) + ", where it has " + Hex4(address));
  if (file.size() != size)
    Refuse(format, ByteCount(file.size()) + ", where it has " + std::to_string(size));
}

// The cells' colours from `file[offset, offset + 1000)`, each as its low nibble.
inline void ReadNibbles(std::span<const std::uint8_t> file, std::size_t offset,
                        std::array<std::uint8_t, imaging::kCellCount>& cells) {
  std::transform(file.begin() + static_cast<std::ptrdiff_t>(offset),
                 file.begin() + static_cast<std::ptrdiff_t>(offset + imaging::kCellCount),
                 cells.begin(), [](std::uint8_t b) { return static_cast<std::uint8_t>(b & 15); });
}

inline void ReadCells(std::span<const std::uint8_t> file, std::size_t offset,
                      std::array<std::uint8_t, imaging::kCellCount>& cells) {
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), imaging::kCellCount,
              cells.begin());
}

}  // namespace quellmoor::c64::detail
