// What the display shows at whole-row resolution: the terminal front end and the screen dumps
// read the machine through these, so both agree on every frame.
#pragma once

#include <array>
#include <cstdint>

#include "machine.h"

namespace pc {

// pc.h's screen size, also under the names the front ends read the display by.
using ::kScreenColumns;
using ::kScreenRows;

struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = kBlankAttribute;
  bool operator==(const ScreenCell&) const = default;
};

using Screen = std::array<ScreenCell, kScreenColumns * kScreenRows>;

// The PC's blink clocks, in frames: the cursor toggles every 16, blinking text every 32.
inline constexpr uint64_t kCursorBlinkFrames = 16;
inline constexpr uint64_t kTextBlinkFrames = 32;

// Whether frame `frame` falls in the half of each blink period that shows the cursor, or the
// foreground of blinking text.
constexpr bool CursorBlinkOn(uint64_t frame) { return (frame / kCursorBlinkFrames) % 2 == 0; }
constexpr bool TextBlinkOn(uint64_t frame) { return (frame / kTextBlinkFrames) % 2 == 0; }

// The first frame after `frame` at which a blink phase turns: until then a screen that does not
// change in memory or registers looks exactly as it does now.
constexpr uint64_t NextBlinkFrame(uint64_t frame) { return (frame / kCursorBlinkFrames + 1) * kCursorBlinkFrames; }
static_assert(kTextBlinkFrames % kCursorBlinkFrames == 0, "the text blinks at a cursor blink's turn");

// Byte offset in text memory of column c of displayed character row r (row 0 at Start Address),
// rows being Offset x 2 cells apart; the adapter wraps within the 32 KiB.
uint16_t DisplayCellOffset(const Machine& machine, int row, int column);

// Rows a Preset Row Scan of p moves the picture by, rounded to the nearest whole row: from half a
// row on, the picture is nearer the next one.
inline int RowsScrolledBy(uint8_t presetRowScan) {
  return (presetRowScan + kScanLinesPerRow / 2) / kScanLinesPerRow;
}

// The 80x25 visible cells, Preset Row Scan rounded to the nearest row.
void VisibleScreen(const Machine& machine, Screen& screen);

struct CursorPlace {
  bool shown = false;
  int column = 0;  // 0-based on the visible screen
  int row = 0;
};

// Where the hardware cursor stands on the visible screen, if it is there and enabled.
CursorPlace VisibleCursor(const Machine& machine);

}  // namespace pc
