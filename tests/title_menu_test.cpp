// The title screen cell by cell, and the menu's keys, through the whole program.
#include <gtest/gtest.h>

#include <string>

#include "program_fixture.h"
#include "shell/shell.h"

namespace {

using qrbtest::ProgramRun;
using qrbtest::RunProgramScript;

pc::ScreenCell At(const pc::Machine& m, int column, int row) { return qrbtest::TextCell(m, column, row); }

bool InBox(int column, int row) { return row >= 8 && row <= 15 && column >= 24 && column <= 55; }

const int kRowLengths[14] = {0, 76, 67, 63, 67, 69, 69, 69, 69, 69, 67, 67, 66, 76};

TEST(TitleScreen, RowsBoxAndHighlightCellByCell) {
  qrbtest::TempDir dir;
  pc::Machine m;
  ProgramRun run = RunProgramScript(m, dir.Path(), "Esc");
  ASSERT_EQ(run.exitCode, 0);

  // Heading rule and closing rule.
  const uint8_t leadIn[] = {0xC4, 0xC4, 0xCD, 0xF0, ' '};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(At(m, 3 + c, 1).character, leadIn[c]);
  for (int c = 8; c <= 33; ++c) {
    uint8_t ch = At(m, c, 1).character;
    EXPECT_TRUE(ch == ' ' || (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) << "heading column " << c;
  }
  EXPECT_EQ(At(m, 34, 1).character, ' ');
  EXPECT_EQ(At(m, 35, 1).character, 0xF0);
  EXPECT_EQ(At(m, 36, 1).character, 0xCD);
  for (int c = 37; c <= 76; ++c) EXPECT_EQ(At(m, c, 1).character, 0xC4);
  for (int c = 3; c <= 59; ++c) {
    if (InBox(c, 13)) continue;  // entry 5 of the menu lies over the rule
    EXPECT_EQ(At(m, c, 13).character, 0xC4) << "column " << c;
  }
  const std::string zarnek = "\xCD\xF0 ZARNEK \xF0\xCD";
  for (int c = 0; c < 12; ++c) EXPECT_EQ(At(m, 60 + c, 13).character, static_cast<uint8_t>(zarnek[c]));
  for (int c = 72; c <= 76; ++c) EXPECT_EQ(At(m, c, 13).character, 0xC4);

  // The logo is drawn with the three block characters and blanks, and ends where its row ends.
  for (int r = 2; r <= 12; ++r) {
    int logoEnd = r >= 5 && r <= 9 ? 67 : kRowLengths[r];
    for (int c = 30; c <= logoEnd; ++c) {
      if (InBox(c, r)) continue;
      uint8_t ch = At(m, c, r).character;
      EXPECT_TRUE(ch == ' ' || ch == 0xDC || ch == 0xDB || ch == 0xDF) << "logo " << c << "," << r;
    }
    EXPECT_NE(At(m, logoEnd, r).character, ' ') << "row " << r << " ends at " << logoEnd;
  }
  // Beside the box the logo's lettering keeps a blank column, clear of the frame's right side.
  for (int r = 8; r <= 11; ++r) EXPECT_EQ(At(m, 56, r).character, ' ') << "row " << r;
  // The vertical mark: a dot, three letters, a dot, after a blank column.
  for (int r = 5; r <= 9; ++r) {
    EXPECT_EQ(At(m, 68, r).character, ' ');
    uint8_t mark = At(m, 69, r).character;
    if (r == 5 || r == 9) {
      EXPECT_EQ(mark, 0xFA);
    } else {
      EXPECT_TRUE((mark >= 'A' && mark <= 'Z') || (mark >= 'a' && mark <= 'z')) << "mark row " << r;
    }
  }

  // The box, its titles, and the highlight on entry 1.
  EXPECT_EQ(At(m, 24, 8).character, 0xC9);
  EXPECT_EQ(At(m, 55, 8).character, 0xBB);
  EXPECT_EQ(At(m, 24, 15).character, 0xC8);
  EXPECT_EQ(At(m, 55, 15).character, 0xBC);
  for (int c = 25; c <= 54; ++c) {
    EXPECT_EQ(At(m, c, 8).character, 0xCD);
    EXPECT_EQ(At(m, c, 15).character, 0xCD);
  }
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(At(m, 24, 8 + i).character, 0xBA);
    EXPECT_EQ(At(m, 55, 8 + i).character, 0xBA);
    for (int c = 0; c < 30; ++c) EXPECT_EQ(At(m, 25 + c, 8 + i).character, ArticleTable[i].Title.chars[c]);
  }

  // Attributes: cyan wherever a title row or the box wrote, the cleared attribute elsewhere.
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      bool written = (r <= 13 && c <= kRowLengths[r]) || InBox(c, r);
      uint8_t want = (r == 9 && c >= 25 && c <= 54) ? 0x1B : written ? 0x03 : 0x07;
      ASSERT_EQ(At(m, c, r).attribute, want) << "cell " << c << "," << r;
      if (!written) {
        ASSERT_EQ(At(m, c, r).character, ' ') << "cell " << c << "," << r;
      }
    }
  }
  EXPECT_EQ(pc::CursorColumn(m), 55);
  EXPECT_EQ(pc::CursorRow(m), 9);
}

// The entry whose title carries the highlight attribute, 0 when none or several do.
int HighlightedEntry(const std::string& dump) {
  std::string highlighted;
  for (int k = 0; k < 30; ++k) highlighted += "1b";
  int found = 0;
  for (int i = 1; i <= 6; ++i) {
    if (qrbtest::DumpAttributes(dump, 7 + i).substr(48, 60) != highlighted) continue;
    if (found != 0) return 0;
    found = i;
  }
  return found;
}

TEST(Menu, KeysMoveTheHighlightWithoutWrapping) {
  struct Row {
    const char* name;
    const char* keys;
    int want;
  };
  const Row rows[] = {
      {"Up on entry 1 does nothing", "Up", 1},
      {"Down moves to entry 2", "Down", 2},
      {"Down stops on entry 6", "Down x8", 6},
      {"Up after Down", "Down Down Down Up", 3},
      {"H and P act as Up and Down", "'P' 'P' 'P' 'H'", 3},
      {"h and p do nothing", "'p' 'h' 'p'", 1},
      {"other keys do nothing", "PgDn PgUp Left Right Home End F1 Tab 'Q' 'I' ' ' Down", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qrbtest::TempDir dir;
    pc::Machine m;
    ProgramRun run = RunProgramScript(m, dir.Path(), std::string(row.keys) + " Snap Esc");
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.snaps.size(), 1u);
    EXPECT_EQ(HighlightedEntry(run.snaps[0]), row.want);
    EXPECT_EQ(HighlightedEntry(run.finalDump), row.want);
  }
}

TEST(Menu, AMoveRewritesOnlyTheTwoTitles) {
  qrbtest::TempDir dir;
  pc::Machine m;
  m.textMemory[1] = 0x97;  // under the cursor at start: blue background (and blink, which is cleared)
  ProgramRun run = RunProgramScript(m, dir.Path(), "Snap Down Snap Esc");
  ASSERT_EQ(run.snaps.size(), 2u);
  for (int r = 0; r < 25; ++r) {
    SCOPED_TRACE("row " + std::to_string(r + 1));
    EXPECT_EQ(qrbtest::DumpRow(run.snaps[0], r), qrbtest::DumpRow(run.snaps[1], r));
    std::string before = qrbtest::DumpAttributes(run.snaps[0], r);
    std::string after = qrbtest::DumpAttributes(run.snaps[1], r);
    for (int c = 0; c < 80; ++c) {
      bool title = (r == 8 || r == 9) && c >= 24 && c <= 53;
      if (!title) {
        EXPECT_EQ(before.substr(c * 2, 2), after.substr(c * 2, 2)) << "column " << c + 1;
      }
    }
  }
  // The entry the highlight left is cyan on black; an entry not highlighted since the full draw
  // keeps the start-up background.
  EXPECT_EQ(qrbtest::DumpAttributes(run.snaps[1], 8).substr(48, 2), "03");
  EXPECT_EQ(qrbtest::DumpAttributes(run.snaps[1], 9).substr(48, 2), "1b");
  EXPECT_EQ(qrbtest::DumpAttributes(run.snaps[1], 10).substr(48, 2), "13");
  EXPECT_EQ(qrbtest::DumpAttributes(run.snaps[1], 10).substr(46, 2), "13");  // the frame
}

TEST(Menu, EscEndsWithExitCodeZeroAndLeavesTheTitleScreen) {
  qrbtest::TempDir dir;
  pc::Machine m;
  ProgramRun run = RunProgramScript(m, dir.Path(), "Down Esc");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.scriptRanOut);
  EXPECT_NE(qrbtest::DumpRow(run.finalDump, 0).find("ELECTRONIC REPORT"), std::string::npos);
  EXPECT_EQ(qrbtest::DumpStatusLine(run.finalDump), "cursor 55,10 start 0 offset 40 prs 0");
}

TEST(Menu, AScriptThatEndsWhileTheMenuWaitsIsReported) {
  qrbtest::TempDir dir;
  pc::Machine m;
  ProgramRun run = RunProgramScript(m, dir.Path(), "Down");
  EXPECT_TRUE(run.scriptRanOut);
  EXPECT_EQ(run.exitCode, qrb::ReplayHost::kScriptRanOutExit);
}

}  // namespace
