// What the DOS platform's parts share: the outcome of the last file operation, the run-time
// error line, Ctrl-Break, and the start-up and exit in start.S.
#pragma once

#include <cstdint>

namespace dos {

// A file operation's failure waits here for CheckIO: DOS's error code and the code address the
// failing call returns to, which the error line names.
extern uint16_t ioResult;
extern uint16_t ioAddress;

// The offset a call returns to, from __builtin_return_address(0): the code segment is below
// 64 KiB, so the low 16 bits are the whole of it.
inline uint16_t CodeAddress(void* returnAddress) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(returnAddress));
}

// Writes "Runtime error <code> at <segment>:<offset>." and a line end on the console and ends
// the program with the code as its exit code.
[[noreturn]] void RuntimeError(uint16_t code, uint16_t address);

// The console's start: the video mode kept or set to 3, and the attribute under the cursor.
void StartConsole();

}  // namespace dos

// In start.S.
extern "C" {
// Points int 1Bh (the BIOS's Ctrl-Break) and int 23h (DOS's Ctrl-C) at a handler that only
// notes the break, and int 24h (a critical error) at one that fails the call; and puts the
// previous break handlers back.
void InstallBreakHandlers();
void RestoreBreakHandlers();
// The note, kept in the code segment so that the handler needs no data segment.
uint8_t BreakSeen();
void ClearBreak();
// Puts the break handlers back and ends the program through int 21h, function 4Ch.
[[noreturn]] void ExitToDos(uint8_t exitCode);
}
