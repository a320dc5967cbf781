// Where the hardware cursor stands on the 80x25 visible screen, as the terminal front end puts
// the terminal's cursor: the cursor cell counted from the Start Address in rows of Offset x 2
// cells, less the rows a Preset Row Scan moved the picture by. A cell the visible screen does not
// show (a column past 80 of a wide row, a row above or below the 25) shows no cursor.
#include <gtest/gtest.h>

#include "platform/emulated/display.h"
#include "platform/emulated/machine.h"

namespace {

struct Row {
  const char* name;
  uint8_t offset;  // words a row: 40 for rows of 80 cells
  uint16_t start;
  uint8_t presetRowScan;
  uint16_t cursorCell;
  bool shown;
  int column;  // 0-based, where shown
  int row;
};

TEST(VisibleCursor, OnlyCellsOfTheVisibleScreenShowTheCursor) {
  const Row rows[] = {
      {"top left", 40, 0, 0, 0, true, 0, 0},
      {"last column of the first row", 40, 0, 0, 79, true, 79, 0},
      {"bottom right", 40, 0, 0, 24 * 80 + 79, true, 79, 24},
      {"below the last row", 40, 0, 0, 25 * 80, false, 0, 0},
      {"rows of 84 cells: column 80 is not on the screen", 42, 0, 0, 80, false, 0, 0},
      {"rows of 84 cells: column 79 is", 42, 0, 0, 79, true, 79, 0},
      {"rows of 84 cells: the next row's first column", 42, 0, 0, 84, true, 0, 1},
      {"rows of 84 cells: the last cell of a row", 42, 0, 0, 2 * 84 + 83, false, 0, 0},
      {"before the Start Address", 40, 800, 0, 799, false, 0, 0},
      {"from the Start Address on", 40, 800, 0, 800 + 3 * 80 + 5, true, 5, 3},
      {"a picture moved up by half a row and more: one row higher", 40, 0, 8, 80 + 2, true, 2, 0},
      {"a picture moved up by less than half a row: in place", 40, 0, 7, 80 + 2, true, 2, 1},
      {"moved up by a row: the first row is gone", 40, 0, 8, 2, false, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    pc::Machine m;
    m.crtc.regs[kCrtcOffset] = r.offset;
    m.crtc.regs[kCrtcStartAddressHigh] = static_cast<uint8_t>(r.start >> 8);
    m.crtc.regs[kCrtcStartAddressLow] = static_cast<uint8_t>(r.start & 0xFF);
    m.crtc.regs[kCrtcPresetRowScan] = r.presetRowScan;
    m.crtc.regs[kCrtcCursorHigh] = static_cast<uint8_t>(r.cursorCell >> 8);
    m.crtc.regs[kCrtcCursorLow] = static_cast<uint8_t>(r.cursorCell & 0xFF);
    pc::CursorPlace place = pc::VisibleCursor(m);
    EXPECT_EQ(place.shown, r.shown);
    if (place.shown && r.shown) {
      EXPECT_EQ(place.column, r.column);
      EXPECT_EQ(place.row, r.row);
    }
  }
}

TEST(VisibleCursor, HiddenByCursorStartBitFive) {
  pc::Machine m;
  m.crtc.regs[kCrtcCursorStart] |= 0x20;
  EXPECT_FALSE(pc::VisibleCursor(m).shown);
}

}  // namespace
