/*
 * Executes a machine-language program one instruction per Step call against flat memory, while a
 * running cycle count stands in for the video beam. Step fetches operands itself and sends
 * absolute and indexed accesses through Read and Write, which turn the cycle count plus an offset
 * into a raster line or a log entry. The loaders, the BASIC helpers and the colour lookup work on
 * the memory array directly, so they leave no trace in the logs. After LoadRelocated, RelinkBasic
 * has to run before ListBasic, because ListBasic trusts the stored links.
 */
#include "cpu6510.h"

#include <cstdio>

namespace quellmoor::c64::testkit {

namespace {

constexpr std::uint16_t kRasterRegister = 0xD012;

// Colour RAM from $D800 and the range $D400-$D7FF fall outside, so writes there count as memory
// writes.
bool IsRegister(std::uint16_t address) {
  return (address >= 0xD000 && address < 0xD400) || (address >= 0xDC00 && address < 0xDE00);
}

// The buffer holds the dollar sign, up to six digits and the terminator; snprintf would cut
// anything longer.
std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "$%0*X", digits, value);
  return text;
}

}  // namespace

C64::C64(VideoTiming timing, std::uint64_t startCycle) : timing_(timing), cycle_(startCycle) {}

std::uint64_t C64::FrameOf(std::uint64_t cycle) const {
  return cycle / (std::uint64_t(timing_.cyclesPerLine) * std::uint64_t(timing_.linesPerFrame));
}

int C64::LineOf(std::uint64_t cycle) const {
  return static_cast<int>((cycle / std::uint64_t(timing_.cyclesPerLine)) %
                          std::uint64_t(timing_.linesPerFrame));
}

std::uint16_t C64::Load(std::span<const std::uint8_t> file) {
  if (file.size() < 2) throw EmulationError("program file shorter than its load address");
  const std::uint16_t start = static_cast<std::uint16_t>(file[0] | file[1] << 8);
  // An end of exactly $10000 is allowed: the last byte then lands on $FFFF.
  if (start + file.size() - 2 > memory.size()) throw EmulationError("program file runs past $FFFF");
  for (std::size_t i = 2; i < file.size(); ++i) memory[start + i - 2] = file[i];
  return start;
}

void C64::LoadRelocated(std::span<const std::uint8_t> file, std::uint16_t basicStart) {
  if (file.size() < 2) throw EmulationError("program file shorter than its load address");
  if (basicStart + file.size() - 2 > memory.size())
    throw EmulationError("program file runs past $FFFF");
  for (std::size_t i = 2; i < file.size(); ++i) memory[basicStart + i - 2] = file[i];
}

// `busCycle` is the cycle of the instruction on which the bus access happens, so that a read of
// the raster register sees the line of that very cycle.
std::uint8_t C64::Read(std::uint16_t address, int busCycle) const {
  if (address == kRasterRegister)
    return static_cast<std::uint8_t>(LineOf(cycle_ + std::uint64_t(busCycle)) & 0xFF);
  return memory[address];
}

void C64::Write(std::uint16_t address, std::uint8_t value, int busCycle) {
  // Step adds an instruction's cycles only at its end, so cycle_ still holds the instruction's
  // first cycle here.
  const std::uint64_t at = cycle_ + std::uint64_t(busCycle);
  memory[address] = value;
  written.set(address);
  if (IsRegister(address)) {
    registerWrites.push_back({address, value, at, FrameOf(at), LineOf(at)});
  } else {
    if (firstMemoryWrite == ~std::uint64_t{0}) firstMemoryWrite = at;
    lastMemoryWrite = at;
  }
}

std::uint16_t C64::Fetch16() {
  const std::uint16_t value = static_cast<std::uint16_t>(memory[pc] | memory[pc + 1] << 8);
  pc = static_cast<std::uint16_t>(pc + 2);
  return value;
}

void C64::SetNz(std::uint8_t value) {
  zero = value == 0;
  negative = (value & 0x80) != 0;
}

// Carry means "no borrow": it is set when A is equal or greater, unsigned. The difference only
// sets the flags; A keeps its value.
void C64::Compare(std::uint8_t value) {
  carry = a >= value;
  SetNz(static_cast<std::uint8_t>(a - value));
}

// Cycles of a relative branch: 2, one more when taken, one more when it lands on another page.
int C64::Branch(bool taken) {
  // The offset is signed and counts from the byte after the operand: with that byte at $0810, $FB
  // (-5) leads to $080B.
  const auto offset = static_cast<std::int8_t>(memory[pc]);
  pc = static_cast<std::uint16_t>(pc + 1);
  if (!taken) return 2;
  const std::uint16_t target = static_cast<std::uint16_t>(pc + offset);
  const int cycles = (target & 0xFF00) == (pc & 0xFF00) ? 3 : 4;
  pc = target;
  return cycles;
}

void C64::Step() {
  const std::uint16_t at = pc;
  executed.set(at);
  const std::uint8_t opcode = memory[pc];
  pc = static_cast<std::uint16_t>(pc + 1);
  int cycles = 0;
  switch (opcode) {
    case 0x0B: {  // ANC #imm (undocumented): A := A AND imm, carry := bit 7 of the result
      a &= memory[pc];
      pc = static_cast<std::uint16_t>(pc + 1);
      SetNz(a);
      // Must follow SetNz, which has just put bit 7 of the result into negative.
      carry = negative;
      cycles = 2;
      break;
    }
    case 0x90:  // BCC
      cycles = Branch(!carry);
      break;
    case 0xD0:  // BNE
      cycles = Branch(!zero);
      break;
    case 0x78:  // SEI
      interruptsMasked = true;
      cycles = 2;
      break;
    case 0xA2: {  // LDX #imm
      x = memory[pc];
      pc = static_cast<std::uint16_t>(pc + 1);
      SetNz(x);
      cycles = 2;
      break;
    }
    case 0xA9: {  // LDA #imm
      a = memory[pc];
      pc = static_cast<std::uint16_t>(pc + 1);
      SetNz(a);
      cycles = 2;
      break;
    }
    case 0xC9: {  // CMP #imm
      Compare(memory[pc]);
      pc = static_cast<std::uint16_t>(pc + 1);
      cycles = 2;
      break;
    }
    case 0xE8:  // INX
      ++x;
      SetNz(x);
      cycles = 2;
      break;
    case 0xAD:  // LDA abs
      a = Read(Fetch16(), 3);
      SetNz(a);
      cycles = 4;
      break;
    case 0xCD:  // CMP abs
      Compare(Read(Fetch16(), 3));
      cycles = 4;
      break;
    case 0x8D:  // STA abs
      Write(Fetch16(), a, 3);
      cycles = 4;
      break;
    case 0x8E:  // STX abs
      Write(Fetch16(), x, 3);
      cycles = 4;
      break;
    case 0xBD: {  // LDA abs,X: one cycle more when the index crosses a page
      const std::uint16_t base = Fetch16();
      const std::uint16_t address = static_cast<std::uint16_t>(base + x);
      // $10F0 plus $20 gives $1110, another page, so the read moves to the fifth cycle.
      const bool crossed = (base & 0xFF00) != (address & 0xFF00);
      a = Read(address, crossed ? 4 : 3);
      SetNz(a);
      cycles = crossed ? 5 : 4;
      break;
    }
    // A store takes five cycles whether or not the index crosses a page.
    case 0x9D: {  // STA abs,X
      const std::uint16_t address = static_cast<std::uint16_t>(Fetch16() + x);
      Write(address, a, 4);
      cycles = 5;
      break;
    }
    case 0xCE: {  // DEC abs
      const std::uint16_t address = Fetch16();
      const std::uint8_t value = static_cast<std::uint8_t>(Read(address, 3) - 1);
      Write(address, value, 5);
      SetNz(value);
      cycles = 6;
      break;
    }
    case 0x4C:  // JMP abs
      pc = Fetch16();
      cycles = 3;
      break;
    default:
      // By now pc is past the opcode and the address is marked as executed, but no cycles have
      // been added.
      throw EmulationError("opcode " + Hex(opcode, 2) + " at " + Hex(at, 4) +
                           " is not one the viewer uses");
  }
  cycle_ += std::uint64_t(cycles);
}

void RelinkBasic(C64& machine) {
  auto& memory = machine.memory;
  for (unsigned line = 0x0801, lines = 0; memory[(line + 1) & 0xFFFF] != 0; ++lines) {
    // A hundred lines pass; the hundred-and-first throws.
    if (lines == 100) throw EmulationError("BASIC program does not end");
    // The search starts after the link and the line number, since those four bytes may hold zeros
    // themselves.
    unsigned end = line + 4;
    while (memory[end & 0xFFFF] != 0)
      if (++end - line > 255)
        throw EmulationError("BASIC line at " + Hex(line, 4) + " does not end");
    // With the closing zero at $080B the next line starts at $080C, stored as $0C $08.
    const unsigned next = end + 1;
    memory[line] = static_cast<std::uint8_t>(next & 0xFF);
    memory[(line + 1) & 0xFFFF] = static_cast<std::uint8_t>((next >> 8) & 0xFF);
    line = next & 0xFFFF;
  }
}

int ShownColour(const C64& machine, int x, int y) {
  const auto& mem = machine.memory;
  // The two bank bits are inverted: 3 selects bank 0 and 0 selects bank 3, at $C000.
  const unsigned bankNumber = 3u - (mem[0xDD00] & 3u);
  const auto vicRead = [&](unsigned offset) {
    if (bankNumber % 2 == 0 && offset >= 0x1000 && offset < 0x2000)
      throw EmulationError("the VIC-II reads the character ROM at " +
                           Hex(bankNumber * 0x4000u + offset, 4));
    return mem[bankNumber * 0x4000u + offset];
  };
  // Both offsets are relative to the bank: $38 gives the screen at $0C00 and the bitmap at $2000.
  const unsigned screen = ((mem[0xD018] >> 4) & 15u) * 0x400u;
  const unsigned bitmap = (mem[0xD018] & 8u) != 0 ? 0x2000u : 0u;
  const int scroll = mem[0xD016] & 7;
  if (x < scroll) return mem[0xD021] & 15;
  const int pixel = (x - scroll) / 2;  // double-wide pixel 0-159
  // Without scroll, x = 13 and y = 10 give pixel 6 and cell 41. The bitmap byte is 41 * 8 + 2 =
  // 330, and pixel 2 of that byte sits in bits 3-2.
  const unsigned cell = unsigned(y / 8) * 40 + unsigned(pixel / 4);
  const std::uint8_t bits = vicRead(bitmap + cell * 8 + unsigned(y % 8));
  switch ((bits >> (6 - 2 * (pixel % 4))) & 3) {
    case 0:
      return mem[0xD021] & 15;
    case 1:
      return vicRead(screen + cell) >> 4;
    case 2:
      return vicRead(screen + cell) & 15;
    default:
      // Colour RAM has a fixed address outside the bank, so it bypasses vicRead; only its low four
      // bits count.
      return mem[0xD800 + cell] & 15;
  }
}

std::vector<std::string> ListBasic(const C64& machine) {
  const auto& memory = machine.memory;
  std::vector<std::string> lines;
  std::uint16_t line = 0x0801;
  for (;;) {
    const unsigned link = memory[line] | memory[line + 1] << 8;
    if ((link >> 8) == 0) return lines;  // BASIC looks only at the high byte
    // Also stops a link that points back to an earlier line.
    if (lines.size() == 100) throw EmulationError("BASIC program does not end");
    // The number is stored low byte first: $90 $06 is 1680.
    std::string text = std::to_string(memory[line + 2] | memory[line + 3] << 8) + " ";
    for (std::uint16_t p = static_cast<std::uint16_t>(line + 4); memory[p] != 0; ++p) {
      if (p - line > 255) throw EmulationError("BASIC line at " + Hex(line, 4) + " does not end");
      if (memory[p] == 0x9E) {
        text += "SYS";
      } else if (memory[p] < 0x80) {
        text += static_cast<char>(memory[p]);
      } else {
        throw EmulationError("BASIC token " + Hex(memory[p], 2) + " at " + Hex(p, 4));
      }
    }
    lines.push_back(text);
    line = static_cast<std::uint16_t>(link);
  }
}

}  // namespace quellmoor::c64::testkit
