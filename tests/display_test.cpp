// What the display shows at whole-row resolution: a screen moved by part of a row stands at the
// nearest whole row, the same in the visible screen the terminal draws, in the screen dump and
// for the cursor.
#include <gtest/gtest.h>

#include <string>

#include "frontends/replay/dump.h"
#include "platform/emulated/display.h"
#include "program_fixture.h"

namespace {

// Text memory with row r (of the mode's 80-cell rows) starting with the letter 'A' + r, so the
// row a screen starts at can be read off its first cell.
void LetterRows(pc::Machine& m) {
  for (int r = 0; r < 26; ++r) m.textMemory[static_cast<std::size_t>(r * 160)] = static_cast<uint8_t>('A' + r);
}

TEST(Display, PartOfARowIsShownAtTheNearestWholeRow) {
  struct Row {
    const char* name;
    uint8_t presetRowScan;
    int rowsMoved;
  };
  // A character row is 16 scan lines: up to 7 the picture is nearer where it was, from 8 on
  // nearer the next row.
  const Row rows[] = {
      {"at rest", 0, 0},
      {"one scan line", 1, 0},
      {"seven scan lines, still nearer row 0", 7, 0},
      {"half a row rounds up", 8, 1},
      {"fifteen scan lines", 15, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pc::RowsScrolledBy(row.presetRowScan), row.rowsMoved);

    pc::Machine m;
    LetterRows(m);
    m.crtc.regs[kCrtcPresetRowScan] = row.presetRowScan;
    // The cursor on row 5, column 3 of text memory.
    constexpr uint16_t kCursorCell = 5 * 80 + 3;
    m.crtc.regs[kCrtcCursorHigh] = kCursorCell >> 8;
    m.crtc.regs[kCrtcCursorLow] = kCursorCell & 0xFF;
    auto top = static_cast<uint8_t>('A' + row.rowsMoved);

    pc::Screen screen;
    pc::VisibleScreen(m, screen);
    EXPECT_EQ(screen[0].character, top);
    EXPECT_EQ(screen[static_cast<std::size_t>(24 * pc::kScreenColumns)].character, top + 24);

    std::string dump = qrb::ScreenDump(m);
    EXPECT_EQ(qrbtest::DumpRow(dump, 0).substr(0, 1), std::string(1, static_cast<char>(top)));
    EXPECT_EQ(qrbtest::DumpStatusLine(dump),
              "cursor 4,6 start 0 offset 40 prs " + std::to_string(row.presetRowScan));

    pc::CursorPlace cursor = pc::VisibleCursor(m);
    EXPECT_TRUE(cursor.shown);
    EXPECT_EQ(cursor.row, 5 - row.rowsMoved);
    EXPECT_EQ(cursor.column, 3);
  }
}

}  // namespace
