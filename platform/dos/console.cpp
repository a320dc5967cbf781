// The console on the real PC: output through the BIOS video services in page 0, the text
// attribute, the mode set, keys through the BIOS keyboard services, and Ctrl-Break.
#include "platform/dos/bios.h"
#include "platform/dos/dos_runtime.h"
#include "platform/pc.h"

namespace {

// int 10h functions (in AH) and the values they take.
constexpr uint16_t kSetMode = 0x0000;
constexpr uint16_t kSelectPage = 0x0500;
constexpr uint16_t kSetCursor = 0x0200;
constexpr uint16_t kGetCursor = 0x0300;
constexpr uint16_t kScrollUp = 0x0600;
constexpr uint16_t kTeletype = 0x0E00;
constexpr uint16_t kGetMode = 0x0F00;  // AL the mode, bit 7 set if it was set without clearing
constexpr uint8_t kModeNumber = 0x7F;
constexpr uint16_t kWriteString = 0x1300;  // AL = 0: attribute in BL, the cursor stays
constexpr uint16_t kScreenCorner = (kScreenRows - 1) << 8 | (kScreenColumns - 1);  // DH row, DL column

// int 16h functions.
constexpr uint8_t kReadKey = 0x00;
constexpr uint8_t kPeekKey = 0x01;

// Where the BIOS keeps the columns of the mode and the start of the page shown.
constexpr uint16_t kBiosColumns = 0x4A;
constexpr uint16_t kBiosPageStart = 0x4E;

constexpr uint8_t kLightGreyOnBlack = ColourAttribute(kColourLightGrey, kColourBlack);

uint8_t textAttribute = kLightGreyOnBlack;
uint8_t startupAttribute = kLightGreyOnBlack;
bool scanPending = false;  // ReadKeyCode gave an extended key's 0; its scan code comes next
uint8_t pendingScan = 0;

struct Cursor {
  uint8_t column;  // 0-based
  uint8_t row;
};

Cursor ReadCursor() {
  dos::Registers r{.ax = kGetCursor};
  dos::CallVideo(r);
  return {static_cast<uint8_t>(r.dx & 0xFF), static_cast<uint8_t>(r.dx >> 8)};
}

void PlaceCursor(Cursor at) {
  dos::Registers r{.ax = kSetCursor, .dx = static_cast<uint16_t>(at.row << 8 | at.column)};
  dos::CallVideo(r);
}

// Scrolls the whole screen up by `lines`, the new rows in TextAttribute; 0 blanks all of it.
void Scroll(uint8_t lines) {
  dos::Registers r{.ax = static_cast<uint16_t>(kScrollUp | lines),
                   .bx = static_cast<uint16_t>(textAttribute << 8),
                   .dx = kScreenCorner};
  dos::CallVideo(r);
}

void NextRow(Cursor& at) {
  if (at.row == kScreenRows - 1) {
    Scroll(1);
  } else {
    ++at.row;
  }
}

bool IsControl(uint8_t c) { return c == kBell || c == kBackspace || c == kLf || c == kCr; }

// Ctrl-Break is acted on at the next key read or console write, as the run time checks it there:
// the keys typed before it are dropped, then "^C", a line end and exit code 255.
void CheckBreak() {
  if (!BreakSeen()) return;
  ClearBreak();
  bool available;
  for (dos::CallKeyboard(kPeekKey, &available); available; dos::CallKeyboard(kPeekKey, &available)) {
    dos::CallKeyboard(kReadKey);
  }
  const uint8_t caret[] = {'^', 'C'};
  WriteText(caret, sizeof caret);
  WriteLineEnd();
  Terminate(255);
}

// The attribute under the cursor of the page shown, bit 7 cleared.
uint8_t AttributeUnderCursor(uint8_t mode, uint8_t page) {
  dos::Registers r{.ax = kGetCursor, .bx = static_cast<uint16_t>(page << 8)};
  dos::CallVideo(r);
  uint16_t column = r.dx & 0xFF;
  uint16_t row = r.dx >> 8;
  uint16_t cell = static_cast<uint16_t>(row * dos::PeekWord(dos::kBiosDataSegment, kBiosColumns) + column);
  uint16_t at = static_cast<uint16_t>(dos::PeekWord(dos::kBiosDataSegment, kBiosPageStart) + cell * 2u + 1u);
  return dos::PeekByte(mode == 7 ? dos::kMonoTextSegment : dos::kColourTextSegment, at) & kAttributeColours;
}

}  // namespace

// A text mode (0-3 or 7) stays, whether or not it was set with its memory kept; any other mode
// gives way to mode 3. The console writes through the BIOS into page 0, where the text page also
// lies, so another page shown gives way to page 0 once its attribute has been read.
void dos::StartConsole() {
  Registers r{.ax = kGetMode};
  CallVideo(r);
  uint8_t mode = static_cast<uint8_t>(r.ax & kModeNumber);
  uint8_t page = static_cast<uint8_t>(r.bx >> 8);
  if (mode > 3 && mode != 7) {
    r = {.ax = kSetMode | 3};
    CallVideo(r);
    mode = 3;
    page = 0;
  }
  startupAttribute = AttributeUnderCursor(mode, page);
  textAttribute = startupAttribute;
  if (page != 0) {
    r = {.ax = kSelectPage | 0};
    CallVideo(r);
  }
}

void ClearScreen() {
  Scroll(0);
  PlaceCursor({0, 0});
}

void MoveCursor(uint8_t column, uint8_t row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  PlaceCursor({static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1)});
}

void SetForeground(uint8_t colour) {
  textAttribute = static_cast<uint8_t>((textAttribute & kAttributeBackground) | (colour & kAttributeForeground));
}

void SetBackground(uint8_t colour) {
  textAttribute = static_cast<uint8_t>((textAttribute & (kAttributeBlink | kAttributeForeground)) |
                                       (colour & kBackgroundColours) << kAttributeBackgroundShift);
}

uint8_t TextAttribute() { return textAttribute; }
uint8_t StartupAttribute() { return startupAttribute; }

// Printable runs go to the BIOS as strings, each cut at the row's end so that the BIOS itself
// never wraps or scrolls; the console does that, filling a new row with TextAttribute.
void WriteText(const uint8_t* chars, std::size_t count) {
  CheckBreak();
  Cursor at = ReadCursor();
  std::size_t i = 0;
  while (i < count) {
    uint8_t c = chars[i];
    if (!IsControl(c)) {
      std::size_t end = i;
      std::size_t room = kScreenColumns - at.column;
      while (end < count && end - i < room && !IsControl(chars[end])) ++end;
      dos::Registers r{.ax = kWriteString,
                       .bx = textAttribute,
                       .cx = static_cast<uint16_t>(end - i),
                       .dx = static_cast<uint16_t>(at.row << 8 | at.column)};
      dos::CallVideo(r, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(chars + i)));
      at.column = static_cast<uint8_t>(at.column + (end - i));
      if (at.column == kScreenColumns) {
        at.column = 0;
        NextRow(at);
      }
      i = end;
      continue;
    }
    if (c == kBell) {
      dos::Registers r{.ax = kTeletype | kBell};  // the BIOS beeps and writes nothing
      dos::CallVideo(r);
    } else if (c == kBackspace) {
      if (at.column > 0) --at.column;
    } else if (c == kLf) {
      NextRow(at);
    } else {
      at.column = 0;
    }
    ++i;
  }
  PlaceCursor(at);
}

void WriteText(uint8_t character) { WriteText(&character, 1); }

void WriteLineEnd() {
  const uint8_t lineEnd[] = {kCr, kLf};
  WriteText(lineEnd, sizeof lineEnd);
}

void SetTextMode(uint8_t mode) {
  if (mode != 3) return;  // the only mode the program asks for
  dos::Registers r{.ax = kSetMode | 3};
  dos::CallVideo(r);
  textAttribute = startupAttribute;
}

bool KeyWaiting() {
  if (scanPending || BreakSeen()) return true;
  bool available;
  dos::CallKeyboard(kPeekKey, &available);
  return available;
}

uint8_t ReadKeyCode() {
  CheckBreak();
  if (scanPending) {
    scanPending = false;
    return pendingScan;
  }
  uint16_t key = dos::CallKeyboard(kReadKey);
  // A break while waiting leaves its key 0000 in the buffer, which ends the wait.
  CheckBreak();
  auto character = static_cast<uint8_t>(key & 0xFF);
  if (character == 0) {
    scanPending = true;
    pendingScan = static_cast<uint8_t>(key >> 8);
  }
  return character;
}
