// The PC's colours on an ANSI terminal, and the last screen as the terminal front end leaves it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/terminal/ansi_screen.h"
#include "frontends/terminal/frame_encoder.h"

namespace {

using qrb::ColourDepth;

TEST(AnsiScreen, PcColoursInAnsiOrder) {
  struct Row {
    const char* name;
    uint8_t pc;
    uint8_t ansi;
  };
  const std::vector<Row> rows = {
      {"black", 0, 0},       {"blue", 1, 4},          {"green", 2, 2},          {"cyan", 3, 6},
      {"red", 4, 1},         {"magenta", 5, 5},       {"brown", 6, 3},          {"light grey", 7, 7},
      {"dark grey", 8, 8},   {"light blue", 9, 12},   {"light green", 10, 10},  {"light cyan", 11, 14},
      {"light red", 12, 9},  {"light magenta", 13, 13}, {"yellow", 14, 11},     {"white", 15, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(qrb::AnsiColour(row.pc), row.ansi);
  }
}

TEST(AnsiScreen, AttributeAsSgr) {
  struct Row {
    const char* name;
    uint8_t attribute;
    ColourDepth depth;
    std::string sgr;
  };
  const std::vector<Row> rows = {
      {"the menu's highlight, light cyan on blue", 0x1B, ColourDepth::kSixteen, "\x1b[0;96;44m"},
      {"the same in eight colours: bold cyan", 0x1B, ColourDepth::kEight, "\x1b[0;1;36;44m"},
      {"the title's cyan on black", 0x03, ColourDepth::kSixteen, "\x1b[0;36;40m"},
      {"red on brown", 0x64, ColourDepth::kSixteen, "\x1b[0;31;43m"},
      {"black on light grey", 0x70, ColourDepth::kEight, "\x1b[0;30;47m"},
      {"blink is not shown, the background keeps bits 4-6", 0x9E, ColourDepth::kSixteen, "\x1b[0;93;44m"},
      {"dark grey is bright black", 0x08, ColourDepth::kSixteen, "\x1b[0;90;40m"},
      {"no colours: no escapes", 0x1B, ColourDepth::kNone, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(qrb::AttributeSgr(row.attribute, row.depth), row.sgr);
  }
}

pc::ScreenCell& At(pc::Screen& screen, int column, int row) {
  return screen[static_cast<std::size_t>(row * pc::kScreenColumns + column)];
}

TEST(AnsiScreen, RowsEndAtTheirLastVisibleCellAndTheScreenAtItsLastRow) {
  pc::Screen screen{};
  At(screen, 0, 0) = {0xC9, 0x03};  // ╔
  At(screen, 1, 0) = {'A', 0x03};
  At(screen, 2, 0) = {' ', 0x03};  // a trailing blank on black is not kept...
  At(screen, 5, 2) = {'x', 0x1B};
  At(screen, 6, 2) = {' ', 0x10};  // ...but one on blue is
  At(screen, 2, 3) = {0x00, 0x07};  // NUL is drawn blank, so row 3 shows nothing
  EXPECT_EQ(qrb::AnsiScreen(screen, ColourDepth::kSixteen),
            "\x1b[0;36;40m\xe2\x95\x94"
            "A\x1b[0m\n"
            "\x1b[0m\n"
            "\x1b[0;37;40m     \x1b[0;96;44mx\x1b[0;30;44m \x1b[0m\n");
  EXPECT_EQ(qrb::AnsiScreen(screen, ColourDepth::kNone), "\xe2\x95\x94" "A\n\n     x \n");
}

TEST(AnsiScreen, CharactersThatShowNothingEndARowOnlyOnBlack) {
  struct Row {
    const char* name;
    uint8_t character;
    std::string shown;  // as the row's second cell, when it is kept
    bool keptOnBlack;
  };
  const Row rows[] = {
      {"a blank", ' ', " ", false},
      {"NUL, drawn blank", 0x00, " ", false},
      {"0xFF, the no-break blank", 0xFF, "\xc2\xa0", false},
      {"0xFE, a small square", 0xFE, "\xe2\x96\xa0", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pc::Screen screen{};
    At(screen, 0, 0) = {'x', 0x07};
    At(screen, 1, 0) = {row.character, 0x07};
    EXPECT_EQ(qrb::AnsiScreen(screen, ColourDepth::kNone), row.keptOnBlack ? "x" + row.shown + "\n" : "x\n");
    At(screen, 1, 0).attribute = 0x17;  // on blue it shows as a blue cell
    EXPECT_EQ(qrb::AnsiScreen(screen, ColourDepth::kNone), "x" + row.shown + "\n");
  }
}

TEST(AnsiScreen, EveryRowKeptWhenTheLastOneShowsSomething) {
  pc::Screen screen{};
  At(screen, 79, 24) = {0xDB, 0x07};  // █ in the very last cell
  std::string text = qrb::AnsiScreen(screen, ColourDepth::kNone);
  EXPECT_EQ(text, std::string(24, '\n') + std::string(79, ' ') + "\xe2\x96\x88\n");
}

TEST(AnsiScreen, BlankScreenLeavesNothing) {
  pc::Screen screen{};
  EXPECT_EQ(qrb::AnsiScreen(screen, ColourDepth::kSixteen), "");
}

}  // namespace

// The frame encoder and the last screen take the same cells for blank (ShowsNoInk): one that shows
// no ink needs only its background, whatever its foreground, and the no-break blank is still
// written as itself, so that the terminal's text is the PC's.
TEST(AnsiScreen, TheFrameEncoderShowsBlanksByTheirBackgroundAlone) {
  struct Row {
    const char* name;
    uint8_t character;
    std::string written;  // each cell as it is written; nothing where the cleared screen has it
  };
  const Row rows[] = {
      {"a blank", ' ', ""},
      {"NUL, drawn blank", 0x00, ""},
      {"0xFF, the no-break blank", 0xFF, "\xc2\xa0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(qrb::ShowsNoInk(row.character));
    pc::Screen screen{};
    for (pc::ScreenCell& cell : screen) cell = {' ', 0x07};
    // Cells of every foreground on black, after an x in light grey: no colour need change.
    At(screen, 0, 0) = {'x', 0x07};
    for (int c = 1; c < 16; ++c) At(screen, c, 0) = {row.character, static_cast<uint8_t>(c)};
    qrb::TerminalAbilities abilities;
    qrb::FrameEncoder encoder(abilities);
    encoder.SetSize(pc::kScreenRows, pc::kScreenColumns);
    std::string out;
    encoder.Encode(screen, pc::CursorPlace{}, out);
    std::string cells;
    for (int c = 1; c < 16; ++c) cells += row.written;
    EXPECT_EQ(out, "\x1b[m\x1b[H\x1b[2Jx" + cells + "\x1b[?25l");
  }
  EXPECT_FALSE(qrb::ShowsNoInk(0xFE));
}
