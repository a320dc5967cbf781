// What the program asks of the PC: the BIOS console and keyboard, DOS files and heap, the colour
// text memory and the VGA CRT controller. The program's own code reaches the machine through
// this header alone; besides it, it includes only the platform's two freestanding helpers,
// short_string.h (its strings) and cp437.h (its constant texts). All three are freestanding: the
// same declarations serve the emulated machine on a host and a real DOS build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "short_string.h"

// ---- Colour text mode 3 ----------------------------------------------------------------------

// The screen the mode shows: 80 columns by 25 rows of characters, each row 16 scan lines high.
inline constexpr uint8_t kScreenColumns = 80;
inline constexpr uint8_t kScreenRows = 25;
inline constexpr uint8_t kScanLinesPerRow = 16;

// The PC's colours that are used here, of its sixteen; a background takes the first eight only.
inline constexpr uint8_t kColourBlack = 0;
inline constexpr uint8_t kColourBlue = 1;
inline constexpr uint8_t kColourCyan = 3;
inline constexpr uint8_t kColourRed = 4;
inline constexpr uint8_t kColourLightGrey = 7;
inline constexpr uint8_t kColourLightGreen = 10;
inline constexpr uint8_t kColourLightCyan = 11;
inline constexpr uint8_t kColourBright = 0x08;  // the bit that makes colours 8-15 of 0-7

// A cell's attribute byte: foreground in bits 0-3, background in bits 4-6, blink in bit 7.
inline constexpr uint8_t kAttributeForeground = 0x0F;
inline constexpr uint8_t kAttributeBackground = 0x70;
inline constexpr uint8_t kAttributeBackgroundShift = 4;
inline constexpr uint8_t kAttributeBlink = 0x80;
inline constexpr uint8_t kAttributeColours = 0x7F;  // both colours, without the blink bit
inline constexpr uint8_t kBackgroundColours = 0x07;  // the colours a background can take

// The attribute of foreground on background (0-7), not blinking.
constexpr uint8_t ColourAttribute(uint8_t foreground, uint8_t background) {
  return static_cast<uint8_t>((background & kBackgroundColours) << kAttributeBackgroundShift |
                              (foreground & kAttributeForeground));
}

// ---- Console (BIOS video services). Positions are 1-based, column first. -------------------

// Blanks the 80x25 screen in TextAttribute and puts the cursor at 1, 1.
void ClearScreen();
// The next output goes to column, row; a position off the 80x25 screen is ignored.
void MoveCursor(uint8_t column, uint8_t row);
// TextAttribute := (its background bits 4-6) + colour; blink is always cleared.
void SetForeground(uint8_t colour);
// Bits 4-6 of TextAttribute := colour (0-7).
void SetBackground(uint8_t colour);
// Writes at the cursor in TextAttribute and advances it, wrapping and scrolling like a teletype.
void WriteText(const uint8_t* chars, std::size_t count);
void WriteText(uint8_t character);
template <std::size_t N>
inline void WriteText(const ShortString<N>& text) {
  WriteText(text.chars, text.length);
}
// Cursor to column 1 of the next row (scrolling at the bottom).
void WriteLineEnd();
// The console's current attribute, and the one found under the cursor at start-up (blink clear).
uint8_t TextAttribute();
uint8_t StartupAttribute();
// Sets a video mode; only 3 (80x25 colour text) is offered. Clears the screen, puts the adapter's
// registers back to the mode's defaults and resets TextAttribute to StartupAttribute.
void SetTextMode(uint8_t mode);

// ---- Keyboard (BIOS keyboard services) ------------------------------------------------------

// True when ReadKeyCode would not wait (a pending scan code and a Ctrl-Break count).
bool KeyWaiting();
// Waits for a key. An extended key gives 0, then its scan code on the next call.
uint8_t ReadKeyCode();

inline constexpr uint8_t kKeyEnter = 13;
inline constexpr uint8_t kKeyEsc = 27;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPageUp = 73;
inline constexpr uint8_t kScanPageDown = 81;

// The other keys a host can type, which the program takes as codes without a meaning of their
// own: the characters and scan codes a PC's BIOS gives for them.
inline constexpr uint8_t kKeyTab = 9;
inline constexpr uint8_t kKeyBackspace = 8;
inline constexpr uint8_t kScanEsc = 1;
inline constexpr uint8_t kScanBackspace = 14;
inline constexpr uint8_t kScanTab = 15;
inline constexpr uint8_t kScanEnter = 28;
inline constexpr uint8_t kScanF1 = 59;  // F1 to F10: 59 to 68
inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanInsert = 82;
inline constexpr uint8_t kScanDelete = 83;

// ---- DOS files ------------------------------------------------------------------------------

// The bytes of a DOS text file's lines: a line ends in CR, an LF right after the CR belongs to the
// line end, and 0x1A (Ctrl-Z) marks the end of the text wherever it stands.
inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kLf = 0x0A;
inline constexpr uint8_t kEndOfFileMark = 0x1A;

// The console's teletype control characters besides CR and LF: the bell beeps and writes nothing,
// backspace moves back one column.
inline constexpr uint8_t kBell = 0x07;
inline constexpr uint8_t kBackspace = 0x08;

// File attribute bits for FindFile's mask.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
inline constexpr uint8_t kAttrAnyFile =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolumeLabel | kAttrDirectory | kAttrArchive;  // 0x3F

struct SearchRecord {
  uint8_t attribute = 0;
  uint32_t size = 0;
  ShortString<12> name;  // as stored in the directory: name, dot, extension
};

// Looks for a directory entry matching name (wildcards ? and *, case ignored) whose attributes
// fit mask. Returns the DOS error code: 0 when found, with record filled.
uint16_t FindFile(const uint8_t* name, std::size_t nameLength, uint8_t mask, SearchRecord& record);
template <std::size_t N>
inline uint16_t FindFile(const ShortString<N>& name, uint8_t mask, SearchRecord& record) {
  return FindFile(name.chars, name.length, mask, record);
}

// A read-only buffered text file. The platform keeps the open file's state; the record names it.
struct TextFile {
  uint8_t handle = 0;  // 0: not open
};

// Every file operation leaves its outcome for CheckIO.
void OpenTextFile(TextFile& file, const uint8_t* name, std::size_t nameLength);
template <std::size_t N>
inline void OpenTextFile(TextFile& file, const ShortString<N>& name) {
  OpenTextFile(file, name.chars, name.length);
}
// True when no byte is left or the next byte is 0x1A; consumes nothing.
bool AtEndOfFile(TextFile& file);
// The bytes up to the next CR, 0x1A or the end (at most 255); then skips the rest of the line, its
// CR and one LF directly after it.
void ReadTextLine(TextFile& file, ShortString<255>& line);
void CloseTextFile(TextFile& file);

// ---- DOS heap -------------------------------------------------------------------------------

// A block's address on the heap; the program reads and writes blocks only through the calls below.
using BlockAddress = uint32_t;

// One contiguous block of size bytes, contents undefined. No room: run-time error 203.
BlockAddress AllocateBlock(uint16_t size);
// Returns the heap to where it stood before block was taken (it and all later blocks are freed).
void ReleaseBlock(BlockAddress block);
void ReadBlock(BlockAddress block, uint16_t offset, uint8_t* bytes, uint16_t count);
void WriteBlock(BlockAddress block, uint16_t offset, const uint8_t* bytes, uint16_t count);

// ---- Run time -------------------------------------------------------------------------------

// Ends the program with the run-time error line when the last file operation failed.
void CheckIO();
// Ends the program with exitCode; the screen is left as it is.
[[noreturn]] void Terminate(uint8_t exitCode);

// ---- Colour text memory (segment 0xB800) ----------------------------------------------------

inline constexpr uint16_t kTextMemorySize = 0x8000;

uint8_t ReadTextMemory(uint16_t offset);
void WriteTextMemory(uint16_t offset, uint8_t value);

// ---- VGA ports and the CRT controller -------------------------------------------------------

void OutPortByte(uint16_t port, uint8_t value);
// A 16-bit write: the low byte goes to port, the high byte to port + 1.
void OutPortWord(uint16_t port, uint16_t value);
uint8_t InPortByte(uint16_t port);

inline constexpr uint16_t kCrtcIndexPort = 0x3D4;  // CRT controller index; data at 0x3D5
inline constexpr uint16_t kCrtcDataPort = 0x3D5;
inline constexpr uint16_t kInputStatus1Port = 0x3DA;  // colour Input Status #1
inline constexpr uint8_t kVerticalRetraceBit = 0x08;  // set while the vertical retrace runs
inline constexpr uint8_t kDisplayDisabledBit = 0x01;  // set while the beam draws no picture

inline constexpr uint8_t kCrtcPresetRowScan = 0x08;  // first scan line shown of the top character row
inline constexpr uint8_t kCrtcCursorStart = 0x0A;  // first scan line of the cursor, bit 5 hides it
inline constexpr uint8_t kCrtcCursorEnd = 0x0B;  // last scan line of the cursor
inline constexpr uint8_t kCrtcStartAddressHigh = 0x0C;  // first cell shown, high byte
inline constexpr uint8_t kCrtcStartAddressLow = 0x0D;  // first cell shown, low byte
inline constexpr uint8_t kCrtcCursorHigh = 0x0E;  // cursor cell, high byte
inline constexpr uint8_t kCrtcCursorLow = 0x0F;  // cursor cell, low byte
inline constexpr uint8_t kCrtcOffset = 0x13;  // words between the starts of two character rows

inline constexpr uint8_t kPresetRowScanBits = 0x1F;  // Preset Row Scan bits 0-4: the scan line
inline constexpr uint8_t kCursorScanLineBits = 0x1F;  // Cursor Start and End bits 0-4: the scan line
inline constexpr uint8_t kCursorOffBit = 0x20;  // Cursor Start bit 5: the cursor is not shown

// Return once Input Status #1 shows no retrace, or once a retrace is in progress.
void WaitDisplayActive();
void WaitRetraceStart();
// Start Address High, then Low.
void SetStartAddress(uint16_t cell);
void SetPresetRowScan(uint8_t scanLine);
void SetRowOffset(uint8_t value);
