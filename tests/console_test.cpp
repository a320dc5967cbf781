// The emulated console: teletype writes into text memory, attributes, cursor moves.
#include <gtest/gtest.h>

#include "platform/emulated/machine.h"
#include "test_helpers.h"

namespace {

uint8_t CharAt(const pc::Machine& m, int column, int row) { return qrbtest::TextCell(m, column, row).character; }
uint8_t AttrAt(const pc::Machine& m, int column, int row) { return qrbtest::TextCell(m, column, row).attribute; }

// The starting attribute packs the background in the high digit and the foreground in the low one:
// 0x17 with foreground 11 keeps the 1 and becomes 0x1B.
TEST(Console, AttributesKeepTheOtherHalfAndClearBlink) {
  struct Row {
    const char* name;
    uint8_t start;
    int foreground;  // -1: not set
    int background;
    uint8_t want;
  };
  const Row rows[] = {
      {"foreground keeps the background", 0x17, 11, -1, 0x1B},
      {"background keeps the foreground", 0x07, -1, 1, 0x17},
      {"foreground clears blink", 0x87, 3, -1, 0x03},
      {"background above 7 is cut to 3 bits", 0x07, -1, 9, 0x17},
      {"both", 0x07, 11, 1, 0x1B},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pc::Machine m;
    // The console calls below take no machine, so the scope must name m before the first of them.
    pc::MachineScope scope(m);
    m.textAttribute = row.start;
    if (row.foreground >= 0) SetForeground(static_cast<uint8_t>(row.foreground));
    // Background 9 is 1001 in binary; its low three bits give 1, so 0x07 becomes 0x17 and the
    // blink bit stays clear.
    if (row.background >= 0) SetBackground(static_cast<uint8_t>(row.background));
    EXPECT_EQ(TextAttribute(), row.want);
  }
}

TEST(Console, WriteTextAdvancesWrapsAndScrolls) {
  pc::Machine m;
  pc::MachineScope scope(m);
  m.textAttribute = 0x1E;
  // Two cells are left on the row, so the third character has to wrap.
  MoveCursor(79, 1);
  const uint8_t abc[] = {'A', 'B', 'C'};
  WriteText(abc, 3);
  EXPECT_EQ(CharAt(m, 79, 1), 'A');
  EXPECT_EQ(CharAt(m, 80, 1), 'B');
  EXPECT_EQ(CharAt(m, 1, 2), 'C');
  EXPECT_EQ(AttrAt(m, 1, 2), 0x1E);
  EXPECT_EQ(pc::CursorColumn(m), 2);
  EXPECT_EQ(pc::CursorRow(m), 2);

  // Writing past the bottom right scrolls the screen up by a row, the new row in the attribute.
  MoveCursor(1, 25);
  WriteText('Z');
  WriteLineEnd();
  EXPECT_EQ(CharAt(m, 1, 24), 'Z');

  EXPECT_EQ(AttrAt(m, 1, 25), 0x1E);
  // The line end on the bottom row moves the text, not the cursor's row.
  EXPECT_EQ(pc::CursorRow(m), 25);
  EXPECT_EQ(pc::CursorColumn(m), 1);
}

TEST(Console, OffScreenCursorMovesAreIgnored) {
  pc::Machine m;
  pc::MachineScope scope(m);
  MoveCursor(10, 5);
  // Each pair breaks one limit by one. A move clamped to the edge would fail too: 81 would leave
  // column 80, not 10.
  for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}}) {
    MoveCursor(static_cast<uint8_t>(c), static_cast<uint8_t>(r));
    EXPECT_EQ(pc::CursorColumn(m), 10);
    EXPECT_EQ(pc::CursorRow(m), 5);
  }
}

TEST(Console, ClearScreenAndModeSet) {
  pc::Machine m;
  pc::MachineScope scope(m);
  // The two attributes differ, so the checks can tell the clear, which fills with 0x4E, from the
  // mode set, which brings back 0x17.
  m.startupAttribute = 0x17;
  m.textAttribute = 0x4E;
  MoveCursor(30, 10);
  ClearScreen();
  EXPECT_EQ(AttrAt(m, 80, 25), 0x4E);
  EXPECT_EQ(CharAt(m, 80, 25), ' ');
  EXPECT_EQ(pc::CursorColumn(m), 1);
  EXPECT_EQ(pc::CursorRow(m), 1);

  SetRowOffset(0x50);
  SetPresetRowScan(7);
  // 80 x 25 cells of two bytes take 4000 bytes, so this is the first byte past the visible page.
  m.textMemory[4000] = 'x';
  SetTextMode(3);
  EXPECT_EQ(pc::RowOffset(m), 0x28);
  EXPECT_EQ(pc::PresetRowScan(m), 0);
  EXPECT_EQ(m.textMemory[4000], ' ');
  EXPECT_EQ(TextAttribute(), 0x17);
}

}  // namespace
