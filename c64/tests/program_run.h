#pragma once
// What the tests that run a program file on the emulated C64 share: the states SYS may find the
// machine in, RAM as it may stand before the load, and checks on what the program did.

#include "cpu6510.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace quellmoor::c64::testkit {

struct StartState {
  int rasterLine;  // where the beam is when SYS jumps in
  std::uint8_t a;
  bool carry;  // the carry left by BASIC; ANC must clear it
};

// At the top of a frame, and just before and on the line where the programs switch frames.
inline constexpr StartState kStartStates[] = {
    {0, 0x00, false}, {252, 0xFF, true}, {253, 0x80, true}};

// Whatever RAM holds before the load: the program may rely on nothing it does not write.
inline void FillWithJunk(C64& machine) {
  std::uint32_t junk = 64738;
  for (auto& byte : machine.memory) {
    junk = junk * 22695477u + 1u;
    byte = static_cast<std::uint8_t>(junk >> 24);
  }
}

inline void ExpectWrite(const RegisterWrite& w, std::uint16_t address, std::uint8_t value) {
  EXPECT_EQ(w.address, address) << std::hex << "write of $" << int(w.value);
  EXPECT_EQ(w.value, value) << std::hex << "write to $" << w.address;
}

// Only the routine from $080B to `last` ran, and the BASIC line's link and SYS that lead to it:
// never the SYS line's token and digits.
inline void ExpectOnlyRoutineRan(const C64& machine, unsigned last) {
  for (unsigned a = 0; a < 0x10000; ++a) {
    if (!machine.executed[a]) continue;
    EXPECT_TRUE(a == 0x0801 || a == 0x0803 || (a >= 0x080B && a <= last))
        << std::hex << "executed $" << a;
  }
}

}  // namespace quellmoor::c64::testkit
