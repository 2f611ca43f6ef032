#pragma once
// A small C64 for the tests: a 6510 that knows only the instructions the viewer uses, 64 KiB of
// flat memory, and a raster counter at $D012 that advances with the executed cycles. Writes to
// the VIC-II and CIA registers are logged with the cycle, video frame and raster line they fall
// on. Anything the viewer should never do (another opcode) throws, so a test fails loudly.

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quellmoor::c64::testkit {

struct VideoTiming {
  const char* name;
  int cyclesPerLine;
  int linesPerFrame;
};

inline constexpr VideoTiming kPal{"PAL", 63, 312};
inline constexpr VideoTiming kNtsc{"NTSC", 65, 263};
inline constexpr VideoTiming kOldNtsc{"old NTSC", 64, 262};

struct RegisterWrite {
  std::uint16_t address;
  std::uint8_t value;
  std::uint64_t cycle;
  std::uint64_t frame;
  int line;
};

class EmulationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class C64 {
 public:
  // `startCycle` places power-on somewhere in a video frame.
  C64(VideoTiming timing, std::uint64_t startCycle);

  // What LOAD"NAME",8,1 does with a program file: the two-byte load address, then the bytes from
  // there. Returns the load address.
  std::uint16_t Load(std::span<const std::uint8_t> file);

  // What LOAD"NAME",8 does: the bytes after the load address go to `basicStart` (BASIC's start of
  // program, $0801), whatever the load address says.
  void LoadRelocated(std::span<const std::uint8_t> file, std::uint16_t basicStart = 0x0801);

  // Executes one instruction. Throws EmulationError on an opcode it does not know.
  void Step();

  std::uint64_t cycle() const { return cycle_; }
  std::uint64_t FrameOf(std::uint64_t cycle) const;
  int LineOf(std::uint64_t cycle) const;

  std::array<std::uint8_t, 0x10000> memory{};
  std::uint16_t pc = 0;
  std::uint8_t a = 0;
  std::uint8_t x = 0;
  bool carry = false;
  bool zero = false;
  bool negative = false;
  bool interruptsMasked = false;

  // Every write to $D000-$D3FF (VIC-II) and $DC00-$DDFF (the two CIAs), in order.
  std::vector<RegisterWrite> registerWrites;
  // Every address written, registers included, and every address an instruction started at.
  std::bitset<0x10000> written;
  std::bitset<0x10000> executed;
  // Cycles of the first and last write to memory that is not a register (colour RAM counts as
  // memory); ~0 / 0 while there is none.
  std::uint64_t firstMemoryWrite = ~std::uint64_t{0};
  std::uint64_t lastMemoryWrite = 0;

 private:
  std::uint8_t Read(std::uint16_t address, int busCycle) const;
  void Write(std::uint16_t address, std::uint8_t value, int busCycle);
  std::uint16_t Fetch16();
  void SetNz(std::uint8_t value);
  void Compare(std::uint8_t value);
  int Branch(bool taken);

  VideoTiming timing_;
  std::uint64_t cycle_;
};

// What BASIC does after a LOAD from the prompt: each line's link is set to just past the zero
// that ends the line, from $0801 until a link whose high byte is zero. Throws EmulationError on a
// line that does not end.
void RelinkBasic(C64& machine);

// The colour the VIC-II shows at screen column x (0-319) of bitmap line y (0-199) as its registers
// and memory stand now, by the multicolor bitmap rule: the bank from $DD00, screen RAM and bitmap
// from $D018, the x-scroll from $D016 (the columns it uncovers show the background), colour RAM
// from $D800. Throws EmulationError where the VIC-II would read the character ROM instead of RAM
// ($1000-$1FFF of banks 0 and 2), whose contents this machine does not have.
int ShownColour(const C64& machine, int x, int y);

// BASIC's view of the program at $0801: each line as LIST shows it ("1680 SYS2049"), until a link
// whose high byte is zero ends the program. Throws EmulationError on a token it does not know.
std::vector<std::string> ListBasic(const C64& machine);

}  // namespace quellmoor::c64::testkit
