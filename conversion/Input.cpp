/*
 * Sorts input bytes between the C64 readers and the picture reader. Whether a C64 format claims
 * the bytes is asked first. A picture signature counts only once the C64 reading has failed, or
 * where the input is too long to be read as one.
 */
#include "conversion/Input.h"

#include "c64/ReadError.h"
#include "picture/Signature.h"

namespace quellmoor::conversion {

namespace {

bool BeginsAsPicture(std::span<const std::uint8_t> bytes) {
  return picture::BeginsAsPicture(bytes.data(), bytes.size());
}

}  // namespace

std::unique_ptr<c64::C64PictureFile> ReadC64Input(std::span<const std::uint8_t> bytes,
                                                  std::string_view name,
                                                  std::optional<std::string_view> programName) {
  if (!c64::IsC64File(bytes, name)) return nullptr;
  try {
    return c64::ReadC64Picture(bytes, name, programName);
  } catch (const c64::ReadError&) {
    // The signature turns the failure into null. Without one, the bare throw passes on the
    // reader's own error unchanged.
    if (BeginsAsPicture(bytes)) return nullptr;
    throw;
  }
}

bool IsC64Input(std::span<const std::uint8_t> bytes, std::string_view name) {
  try {
    // The picture read is dropped at once, so a caller that goes on to ReadC64Input reads the
    // bytes twice.
    return ReadC64Input(bytes, name) != nullptr;
  } catch (const c64::ReadError&) {
    return true;
  }
}

void CheckLongInput(std::span<const std::uint8_t> head, std::string_view name,
                    std::optional<std::uint64_t> size) {
  // Longer than any disk image, so its size makes it none.
  if (!c64::MayBeC64File(head, c64::kLargestC64File + 1, name) || BeginsAsPicture(head)) return;
  c64::RefuseTooLong(head, name, size);
}

}  // namespace quellmoor::conversion
