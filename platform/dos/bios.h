// The real PC's services as small inline-assembly helpers: BIOS video (int 10h) and keyboard
// (int 16h), DOS (int 21h), the I/O ports, and memory in other segments through FS and GS.
//
// The code runs in real mode but is compiled as 32-bit code with operand-size prefixes, so every
// address the compiler forms is a 32-bit register: the helpers hand it zero-extended offsets
// only, since an offset above 0xFFFF faults in real mode. DS, ES and SS all hold the data segment
// (the compiler's own string instructions write through ES); FS holds the colour text memory for
// the whole run; GS is loaded afresh by each helper that reaches another segment.
#pragma once

#include <cstdint>

namespace dos {

inline constexpr uint16_t kColourTextSegment = 0xB800;
inline constexpr uint16_t kMonoTextSegment = 0xB000;
inline constexpr uint16_t kBiosDataSegment = 0x0040;

// ---- Registers in and out of a software interrupt -----------------------------------------

struct Registers {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
};

// int 21h with AX..DX; DS:DX, where a call takes a pointer, is in the data segment. Returns the
// carry flag, DOS's sign of failure (AX then holds the error code).
inline bool CallDos(Registers& r) {
  bool carry;
  asm volatile("int $0x21"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry)
               :
               : "memory", "cc");
  return carry;
}

// int 10h. Some video BIOSes lose BP (and DS) in their scroll and string functions, so both are
// kept around the call; ES:BP carries the string of AH = 13h.
inline void CallVideo(Registers& r, uint16_t bp = 0) {
  uint32_t si = bp;
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%ds\n\t"
      "movw %%si, %%bp\n\t"
      "int $0x10\n\t"
      "popw %%ds\n\t"
      "popl %%ebp"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(si)
      :
      : "memory", "cc", "edi");
}

// int 16h, function ah. Returns AX; keyAvailable gets the zero flag's "a key is there" (clear).
inline uint16_t CallKeyboard(uint8_t function, bool* keyAvailable = nullptr) {
  uint16_t ax = static_cast<uint16_t>(function << 8);
  bool empty;
  asm volatile("int $0x16" : "+a"(ax), "=@ccz"(empty) : : "memory", "cc");
  if (keyAvailable != nullptr) *keyAvailable = !empty;
  return ax;
}

// ---- Ports ---------------------------------------------------------------------------------

inline void OutByte(uint16_t port, uint8_t value) {
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}
inline void OutWord(uint16_t port, uint16_t value) {
  asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port) : "memory");
}
inline uint8_t InByte(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

// ---- Memory outside the data segment ---------------------------------------------------------

inline uint8_t PeekText(uint16_t offset) {
  uint8_t value;
  asm volatile("movb %%fs:(%k1), %b0" : "=q"(value) : "r"(static_cast<uint32_t>(offset)) : "memory");
  return value;
}
inline void PokeText(uint16_t offset, uint8_t value) {
  asm volatile("movb %b0, %%fs:(%k1)" : : "q"(value), "r"(static_cast<uint32_t>(offset)) : "memory");
}

inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%gs\n\tmovb %%gs:(%k2), %b0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}
inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%gs\n\tmovw %%gs:(%k2), %w0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

// count bytes from segment:offset into the data segment, and back. The source of a string move
// takes a segment override; its destination is always ES, so the write borrows ES for its span.
inline void CopyFromSegment(uint16_t segment, uint16_t offset, uint8_t* to, uint16_t count) {
  uint32_t si = offset;
  uint32_t di = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(to));
  uint32_t cx = count;
  asm volatile("movw %w3, %%gs\n\trep movsb %%gs:(%%esi), %%es:(%%edi)"
               : "+S"(si), "+D"(di), "+c"(cx)
               : "r"(segment)
               : "memory");
}
inline void CopyToSegment(uint16_t segment, uint16_t offset, const uint8_t* from, uint16_t count) {
  uint32_t si = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(from));
  uint32_t di = offset;
  uint32_t cx = count;
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb (%%esi), %%es:(%%edi)\n\tpopw %%es"
               : "+S"(si), "+D"(di), "+c"(cx)
               : "r"(segment)
               : "memory");
}

}  // namespace dos
