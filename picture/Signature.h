#pragma once
// The signatures the picture formats begin with, for telling a picture apart before any decoder
// is asked: header-only and free of the decoder libraries, so that every shell (the page too)
// tells inputs apart alike (conversion/Input.h).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace quellmoor::picture {

enum class PictureKind { kBmp, kPng, kJpeg, kGif, kWebp };

// The kind whose signature `head` (the first 12 bytes, or all of a shorter file) begins with:
// "BM" for BMP, the eight-byte PNG signature, FF D8 FF for JPEG, "GIF87a" or "GIF89a", "RIFF"
// <4 bytes> "WEBP"; none for any other bytes.
inline std::optional<PictureKind> SignatureKind(const std::uint8_t* head, std::size_t size) {
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= sizeof kPng && std::memcmp(head, kPng, sizeof kPng) == 0) return PictureKind::kPng;
  if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureKind::kJpeg;
  if (size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0))
    return PictureKind::kGif;
  if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
    return PictureKind::kWebp;
  if (size >= 2 && head[0] == 'B' && head[1] == 'M') return PictureKind::kBmp;
  return std::nullopt;
}

// Whether `head` begins as one of those formats does, by the first letters of its signature
// ("BM", "\x89PNG", FF D8 FF, "GIF8", "RIFF"): what marks a file as meant for the picture reader,
// whose message then says what is wrong with a damaged one.
inline bool BeginsAsPicture(const std::uint8_t* head, std::size_t size) {
  const auto begins = [&](const char* letters, std::size_t count) {
    return size >= count && std::memcmp(head, letters, count) == 0;
  };
  return begins("BM", 2) || begins("\x89PNG", 4) || begins("\xFF\xD8\xFF", 3) ||
         begins("GIF8", 4) || begins("RIFF", 4);
}

}  // namespace quellmoor::picture
