/*
 * Turns the CRT controller's scroll state into the 80x25 cells and cursor place a viewer sees.
 * Cells and cursor move by the same rounded row count, which keeps the cursor on its character.
 */
#include "display.h"

#include <cstddef>
#include <cstring>

namespace pc {

// A screen cell is laid out as the character and attribute bytes of text memory.
static_assert(sizeof(ScreenCell) == 2 && offsetof(ScreenCell, attribute) == 1);

uint16_t DisplayCellOffset(const Machine& m, int row, int column) {
  uint32_t cell = StartAddress(m) + static_cast<uint32_t>(row) * RowOffset(m) * 2u + static_cast<uint32_t>(column);
  // The offset is even, so a cell's two bytes never straddle the wrap.
  return static_cast<uint16_t>((cell * 2u) & (kTextMemorySize - 1u));
}

void VisibleScreen(const Machine& m, Screen& screen) {
  int shift = RowsScrolledBy(PresetRowScan(m));
  for (int r = 0; r < kScreenRows; ++r) {
    // A row's cells follow each other in text memory, wrapping within it.
    uint16_t at = DisplayCellOffset(m, r + shift, 0);
    ScreenCell* out = &screen[static_cast<std::size_t>(r * kScreenColumns)];
    // A row starting at byte 32700 has 68 of its 160 bytes before the end: the loop below takes 34
    // cells there, then continues from 0.
    if (at + kScreenColumns * 2u <= kTextMemorySize) {
      std::memcpy(out, &m.textMemory[at], kScreenColumns * 2u);
      continue;
    }
    for (int c = 0; c < kScreenColumns; ++c) {
      out[c] = {m.textMemory[at], m.textMemory[at + 1u]};
      at = static_cast<uint16_t>((at + 2u) & (kTextMemorySize - 1u));
    }
  }
}

CursorPlace VisibleCursor(const Machine& m) {
  CursorPlace place;
  if (CursorHidden(m)) return place;
  int rowCells = RowOffset(m) * 2;
  int cell = static_cast<int>(CursorCell(m)) - static_cast<int>(StartAddress(m));
  // Also keeps the divisions below from dividing by zero.
  if (rowCells == 0 || cell < 0) return place;
  int row = cell / rowCells - RowsScrolledBy(PresetRowScan(m));
  int column = cell % rowCells;
  // Rows wider than 80 cells can hold the cursor right of the picture.
  if (row < 0 || row >= kScreenRows || column >= kScreenColumns) return place;
  place.shown = true;
  place.column = column;
  place.row = row;
  return place;
}

}  // namespace pc
