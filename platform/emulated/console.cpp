// The BIOS console and keyboard: teletype output into page 0 of the colour text memory, the text
// attribute, the mode set, and key reading with extended keys as 0 and a scan code.
#include "machine.h"
#include "runtime.h"

namespace pc {
namespace {

void SetCursor(Machine& m, int column, int row) {
  auto cell = static_cast<uint16_t>(row * kScreenColumns + column);
  m.crtc.regs[kCrtcCursorHigh] = static_cast<uint8_t>(cell >> 8);
  m.crtc.regs[kCrtcCursorLow] = static_cast<uint8_t>(cell & 0xFF);
}

void PutCell(Machine& m, int column, int row, uint8_t character, uint8_t attribute) {
  std::size_t at = static_cast<std::size_t>(row * kScreenColumns + column) * 2;
  ++m.textMemoryChanges;
  m.textMemory[at] = character;
  m.textMemory[at + 1] = attribute;
}

void ScrollUp(Machine& m) {
  constexpr std::size_t kRowBytes = kScreenColumns * 2;
  for (std::size_t i = 0; i < (kScreenRows - 1) * kRowBytes; ++i) m.textMemory[i] = m.textMemory[i + kRowBytes];
  for (int c = 0; c < kScreenColumns; ++c) PutCell(m, c, kScreenRows - 1, ' ', m.textAttribute);
}

void NextRow(Machine& m, int& row) {
  if (row == kScreenRows - 1) {
    ScrollUp(m);
  } else {
    ++row;
  }
}

}  // namespace

// Ctrl-Break is noticed at the next key read or console write, as the run time checks it there
// (and during a long file read, when the host has had its turn).
void CheckBreak(Machine& m) {
  if (!m.keyboard.breakPending) return;
  m.keyboard.breakPending = false;
  const uint8_t caret[] = {'^', 'C'};
  WriteText(caret, sizeof caret);
  WriteLineEnd();
  Terminate(255);
}
}  // namespace pc

using pc::CurrentMachine;
using pc::Machine;

void ClearScreen() {
  Machine& m = CurrentMachine();
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) pc::PutCell(m, c, r, ' ', m.textAttribute);
  }
  pc::SetCursor(m, 0, 0);
}

void MoveCursor(uint8_t column, uint8_t row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  pc::SetCursor(CurrentMachine(), column - 1, row - 1);
}

void SetForeground(uint8_t colour) {
  Machine& m = CurrentMachine();
  m.textAttribute =
      static_cast<uint8_t>((m.textAttribute & kAttributeBackground) | (colour & kAttributeForeground));
}

void SetBackground(uint8_t colour) {
  Machine& m = CurrentMachine();
  m.textAttribute = static_cast<uint8_t>((m.textAttribute & (kAttributeBlink | kAttributeForeground)) |
                                         (colour & kBackgroundColours) << kAttributeBackgroundShift);
}

uint8_t TextAttribute() { return CurrentMachine().textAttribute; }
uint8_t StartupAttribute() { return CurrentMachine().startupAttribute; }

void WriteText(const uint8_t* chars, std::size_t count) {
  Machine& m = CurrentMachine();
  pc::CheckBreak(m);
  int column = pc::CursorColumn(m) - 1;
  int row = pc::CursorRow(m) - 1;
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t ch = chars[i];
    switch (ch) {
      case kBell:  // the PC beeps, nothing is written
        break;
      case kBackspace:
        if (column > 0) --column;
        break;
      case kLf:
        pc::NextRow(m, row);
        break;
      case kCr:
        column = 0;
        break;
      default:
        pc::PutCell(m, column, row, ch, m.textAttribute);
        if (++column == kScreenColumns) {
          column = 0;
          pc::NextRow(m, row);
        }
    }
  }
  pc::SetCursor(m, column, row);
}

void WriteText(uint8_t character) { WriteText(&character, 1); }

void WriteLineEnd() {
  const uint8_t lineEnd[] = {kCr, kLf};
  WriteText(lineEnd, sizeof lineEnd);
}

void SetTextMode(uint8_t mode) {
  Machine& m = CurrentMachine();
  if (mode != 3) return;  // the only mode this adapter is asked for
  m.videoMode = mode;
  m.textMemory = pc::kBlankTextMemory;
  ++m.textMemoryChanges;
  m.crtc.regs = pc::kMode3Crtc;
  m.textAttribute = m.startupAttribute;
  pc::RecordModeSet(m, mode);
}

bool KeyWaiting() {
  Machine& m = CurrentMachine();
  m.clock.inChain = false;  // a key poll ends a run of back-to-back frames
  pc::SyncToHostClock(m);
  if (!pc::KeyBufferEmpty(m)) return true;
  if (m.host != nullptr) m.host->Idle(m);
  pc::SyncToHostClock(m);
  return !pc::KeyBufferEmpty(m);
}

uint8_t ReadKeyCode() {
  Machine& m = CurrentMachine();
  while (pc::KeyBufferEmpty(m)) {
    m.clock.inChain = false;
    if (m.host == nullptr) Terminate(255);  // nothing can ever type: do not hang
    m.host->Idle(m);
    pc::SyncToHostClock(m);
  }
  pc::CheckBreak(m);
  pc::Keyboard& k = m.keyboard;
  if (k.scanPending) {
    k.scanPending = false;
    return k.pendingScan;
  }
  uint16_t key = k.ring[k.head];
  k.head = static_cast<uint8_t>((k.head + 1) % pc::Keyboard::kSlots);
  auto character = static_cast<uint8_t>(key & 0xFF);
  if (character == 0) {
    // An extended key: 0 now, its scan code at the next read.
    k.scanPending = true;
    k.pendingScan = static_cast<uint8_t>(key >> 8);
    return 0;
  }
  return character;
}
