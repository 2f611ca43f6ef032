#pragma once
// A Koala file (c64/Koala.h) read back into a single-frame imaging::ColourPicture, so a Koala
// another program wrote is shown and measured exactly as ours are.

#include "imaging/ColourPicture.h"

#include <cstdint>
#include <span>

namespace quellmoor::bench {

// Every byte of the 10,003: the bitmap into frame A's codes, the screen RAM, the colour RAM and the
// background (their low nibbles; the load address is not looked at). Frame B is a copy of frame A,
// as ours is for kSingleFrame. Throws std::runtime_error for any other length.
imaging::ColourPicture DecodeKoala(std::span<const std::uint8_t> file);

}  // namespace quellmoor::bench
