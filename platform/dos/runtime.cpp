// The run time on the real machine: the program's start, CheckIO and the run-time error line
// with the real code address, and the exit to DOS.
#include "platform/dos/bios.h"
#include "platform/dos/dos_runtime.h"
#include "platform/pc.h"
#include "shell/shell.h"

uint16_t dos::ioResult = 0;
uint16_t dos::ioAddress = 0;

namespace {

constexpr uint16_t kGetProgramSegment = 0x6200;  // int 21h: BX := the program segment prefix
constexpr uint16_t kPrefixParagraphs = 0x10;  // the 256-byte prefix before the program's image

uint8_t* Append(uint8_t* at, const char* text) {
  while (*text != 0) *at++ = static_cast<uint8_t>(*text++);
  return at;
}

// Digits in a buffer, filled from the right.
uint8_t* Decimal(uint16_t value, uint8_t* end) {
  do {
    *--end = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

uint8_t* Hex4(uint16_t value, uint8_t* at) {
  for (int shift = 12; shift >= 0; shift -= 4) {
    uint8_t digit = (value >> shift) & 0xF;
    *at++ = static_cast<uint8_t>(digit < 10 ? '0' + digit : 'A' + digit - 10);
  }
  return at;
}

// The code segment as the program's map counts it: paragraphs from the start of its image.
uint16_t CodeSegment() {
  uint16_t cs;
  asm("movw %%cs, %w0" : "=r"(cs));
  dos::Registers r;
  r.ax = kGetProgramSegment;
  dos::CallDos(r);
  return static_cast<uint16_t>(cs - (r.bx + kPrefixParagraphs));
}

}  // namespace

void dos::RuntimeError(uint16_t code, uint16_t address) {
  uint8_t line[40];
  uint8_t* at = Append(line, "Runtime error ");
  uint8_t digits[5];
  for (uint8_t* d = Decimal(code, digits + sizeof digits); d < digits + sizeof digits; ++d) *at++ = *d;
  at = Append(at, " at ");
  at = Hex4(CodeSegment(), at);
  *at++ = ':';
  at = Hex4(address, at);
  *at++ = '.';
  // At the cursor, wherever the program left it, as on the emulated PC.
  WriteText(line, static_cast<std::size_t>(at - line));
  WriteLineEnd();
  Terminate(static_cast<uint8_t>(code & 0xFF));
}

void CheckIO() {
  if (dos::ioResult == 0) return;
  uint16_t code = dos::ioResult;
  dos::ioResult = 0;
  dos::RuntimeError(code, dos::ioAddress);
}

void Terminate(uint8_t exitCode) { ExitToDos(exitCode); }

// Called by the start-up stub with DS, ES and SS on the data segment and the variables zeroed.
extern "C" [[noreturn]] void DosMain() {
  dos::StartConsole();
  InstallBreakHandlers();
  ProgramMain();
  Terminate(0);
}
