// The text page: the line painter's colours, which cells it writes and which it leaves, the
// banner, and saving and restoring a row around it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/common/utf8.h"
#include "platform/cp437.h"
#include "platform/emulated/machine.h"
#include "viewer/text_page.h"

namespace {

// A line written as it looks, as the code page 437 bytes the store holds.
std::string Cp437(const std::string& utf8) {
  std::string out;
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < utf8.size()) {
    if (!qrb::DecodeUtf8(utf8, pos, cp)) {
      ADD_FAILURE() << "bad UTF-8 in a test line";
      return out;
    }
    int b = UnicodeToCp437(cp);
    if (b < 0) ADD_FAILURE() << "no code page 437 character for U+" << std::hex << static_cast<unsigned>(cp);
    out += static_cast<char>(b);
  }
  return out;
}

std::string Repeat(std::size_t n, char c) { return std::string(n, c); }

// A line of n characters, all '.', with c at the 1-based positions given.
std::string WithAt(std::size_t n, char c, std::initializer_list<std::size_t> positions) {
  std::string s(n, '.');
  for (std::size_t p : positions) s[p - 1] = c;
  return s;
}

// One letter per character: c cyan 3, r red 4, g light green 10, C light cyan 11.
uint8_t ColourOf(char letter) {
  switch (letter) {
    case 'c': return 3;
    case 'r': return 4;
    case 'g': return 10;
    case 'C': return 11;
  }
  ADD_FAILURE() << "unknown colour letter " << letter;
  return 0xFF;
}

// A text memory in which no cell looks like anything the painter writes.
void FillPattern(pc::Machine& m) {
  for (std::size_t i = 0; i < m.textMemory.size(); i += 2) {
    m.textMemory[i] = static_cast<uint8_t>(0x80 + (i / 2) % 37);
    m.textMemory[i + 1] = static_cast<uint8_t>(0x70 + (i / 2) % 13);
  }
}

std::size_t Cell(int row, int cell) { return static_cast<std::size_t>(row * 320 + cell * 2); }

TEST(TextPage, PaintLineColours) {
  struct Row {
    const char* name;
    std::string line;  // code page 437
    std::string colours;
    // Bytes that follow the string in memory but are not part of it: a position past the end of
    // the string matches nothing, whatever lies there.
    std::string beyond = "";
  };
  const std::vector<Row> rows = {
      {"lower case, digits, blanks and punctuation are cyan", "az 09.,!~", "ccccccccc"},
      {"capitals light cyan; 0x40 and 0x5B are not capitals", "A@Z[", "CcCc"},
      {"the seven block characters are light green, the medium shade is not", Cp437("░▒▓█▄▌▐▀"), "gcgggggg"},
      {"other bytes from 0x80 up are cyan", Cp437("éÄ╔═│≡"), "cccccc"},
      {"rule line: +-= at positions 2..4 after a blank", Cp437(" +-= aZ|▒"), "rrrrrrrrr"},
      {"rule line: +-= at positions 2..4 after a letter", "X+-=", "rrrr"},
      {"rule line: +-= at positions 2..4 after a plus", "++-=", "rrrr"},
      {"rule line: starts with +--", "+--A|x", "rrrrrr"},
      {"rule line: starts with --=", "--==[ Results ]==--", Repeat(19, 'r')},
      {"rule line of just +--", "+--", "rrr"},
      {"rule line of just --=", "--=", "rrr"},
      {"block characters stay light green on a rule line", Cp437("+--░▒▓█x"), "rrrgrggr"},
      {"near miss: +-= at positions 1..3", "+-=A", "cccC"},
      {"near miss: a blank then +--", " +--A", "ccccC"},
      {"near miss: a blank then --=", " --=A", "ccccC"},
      {"near miss: +-= at 2..4 cut short", " +-", "ccc", "="},
      {"near miss: the same characters in another order", " -+=", "cccc"},
      {"one character is never a rule line", "+", "c", "--"},
      {"two characters are never a rule line", "--", "cc", "="},
      {"bars at positions 1 and 2 red, at 3 and 4 cyan", "||||", "rrcc"},
      {"bar at position 76 red, at 75 and 77 cyan", WithAt(77, '|', {75, 76, 77}), Repeat(74, 'c') + "crc"},
      {"every bar of a rule line is red", "+--" + WithAt(73, '|', {1, 40, 73}), Repeat(76, 'r')},
      {"a stored line: blanks cyan, the track light green", Cp437("Hi" + Repeat(76, ' ') + "░"), "Cc" + Repeat(76, 'c') + "g"},
      {"a line longer than 79 keeps its colours past position 79",
       WithAt(100, 'Q', {79, 80, 100}), Repeat(78, 'c') + "CC" + Repeat(19, 'c') + "C"},
  };
  // Each line is painted at two places: its colours follow positions in the line, never cells.
  struct Place {
    uint16_t x;
    uint16_t row;
  };
  const Place places[] = {{0, 3}, {5, 25}};
  for (const Row& row : rows) {
    for (const Place& place : places) {
      SCOPED_TRACE(std::string(row.name) + " at x " + std::to_string(place.x) + " row " + std::to_string(place.row));
      ASSERT_EQ(row.line.size(), row.colours.size());
      pc::Machine m;
      pc::MachineScope scope(m);
      FillPattern(m);
      auto before = m.textMemory;
      uint8_t attributeBefore = TextAttribute();
      uint16_t cursorBefore = pc::CursorCell(m);

      std::string buffer = row.line + row.beyond;
      PaintLine(place.x, place.row, reinterpret_cast<const uint8_t*>(buffer.data()),
                static_cast<uint8_t>(row.line.size()));

      auto want = before;
      for (std::size_t i = 1; i <= row.line.size(); ++i) {
        std::size_t at = Cell(place.row, static_cast<int>(place.x + i));
        want[at] = static_cast<uint8_t>(row.line[i - 1]);
        want[at + 1] = ColourOf(row.colours[i - 1]);
      }
      for (std::size_t i = 0; i < want.size(); ++i) {
        if (m.textMemory[i] != want[i]) {
          ADD_FAILURE() << "cell " << (i % 320) / 2 << " of row " << i / 320 << (i % 2 ? " attribute " : " character ")
                        << "is 0x" << std::hex << int{m.textMemory[i]} << ", want 0x" << int{want[i]};
          break;
        }
      }
      EXPECT_EQ(TextAttribute(), attributeBefore);
      EXPECT_EQ(pc::CursorCell(m), cursorBefore);
    }
  }
}

TEST(TextPage, PaintLineWritesExactlyItsCells) {
  struct Row {
    const char* name;
    uint16_t x;
    std::string line;
    int firstCell;  // the cells the line must occupy; -1 when none
    int lastCell;
  };
  const Row rows[] = {
      {"an empty string writes nothing", 0, "", -1, -1},
      {"the thumb: only cell 79", 78, Cp437("▓"), 79, 79},
      {"a stored line fills cells 1..79, never cell 0", 0, Repeat(78, ' ') + Cp437("░"), 1, 79},
      {"a line of 100 runs on into the hidden cells", 0, Repeat(100, 'x'), 1, 100},
      {"the longest line the caller may give ends at cell 159", 4, Repeat(155, 'x'), 5, 159},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pc::Machine m;
    pc::MachineScope scope(m);
    FillPattern(m);
    auto before = m.textMemory;
    PaintLine(row.x, 7, reinterpret_cast<const uint8_t*>(row.line.data()), static_cast<uint8_t>(row.line.size()));
    for (int cell = 0; cell < 160 * 26; ++cell) {
      std::size_t at = static_cast<std::size_t>(cell) * 2;
      bool inLine = cell / 160 == 7 && cell % 160 >= row.firstCell && cell % 160 <= row.lastCell && row.firstCell >= 0;
      bool changed = m.textMemory[at] != before[at] || m.textMemory[at + 1] != before[at + 1];
      EXPECT_EQ(changed, inLine) << "cell " << cell % 160 << " of row " << cell / 160;
      if (changed != inLine) break;
    }
    if (row.x == 78) {
      EXPECT_EQ(m.textMemory[Cell(7, 79)], 0xB2);
      EXPECT_EQ(m.textMemory[Cell(7, 79) + 1], 0x0A);
    }
  }
}

TEST(TextPage, BannerFillsCellsZeroTo78) {
  for (uint16_t row : {0, 25}) {
    SCOPED_TRACE("row " + std::to_string(row));
    pc::Machine m;
    pc::MachineScope scope(m);
    FillPattern(m);
    auto before = m.textMemory;
    DrawBanner(row);
    std::string text;
    for (int c = 0; c < 79; ++c) {
      text += static_cast<char>(m.textMemory[Cell(row, c)]);
      EXPECT_EQ(m.textMemory[Cell(row, c) + 1], 0x1B) << "cell " << c;
    }
    EXPECT_EQ(text.substr(0, 39), Cp437("-=≡ ZARNEK HighLighting Text-Viewer ≡=-"));
    EXPECT_EQ(text.substr(39, 17), Repeat(17, ' '));
    EXPECT_EQ(text.substr(56, 3), Cp437("-=≡"));
    EXPECT_EQ(text.substr(76, 3), Cp437("≡=-"));
    EXPECT_NE(text.substr(59, 17), Repeat(17, ' ')) << "the credit names someone";
    // Everything else is as it was: cell 79, the hidden cells, the other rows.
    for (std::size_t i = 0; i < before.size(); ++i) {
      bool banner = i / 320 == row && (i % 320) / 2 < 79;
      if (!banner) ASSERT_EQ(m.textMemory[i], before[i]) << "byte " << i;
    }
  }
}

TEST(TextPage, SaveAndRestoreKeepTheVisibleCells) {
  pc::Machine m;
  pc::MachineScope scope(m);
  FillPattern(m);
  auto before = m.textMemory;
  auto rowBytes = [&](const auto& memory, int row, int fromCell, int toCell) {
    return std::vector<uint8_t>(memory.begin() + static_cast<long>(Cell(row, fromCell)),
                                memory.begin() + static_cast<long>(Cell(row, toCell + 1)));
  };

  // The viewer's wait for a key: save row 0, banner over it, paint into it too, restore.
  SaveRow(0);
  EXPECT_EQ(m.textMemory, before) << "saving writes nothing";
  DrawBanner(0);
  EXPECT_EQ(rowBytes(m.textMemory, 0, 80, 159), rowBytes(before, 0, 80, 159));
  const uint8_t thumb[] = {0xB2};
  PaintLine(78, 0, thumb, 1);
  RestoreRow(0);
  EXPECT_EQ(m.textMemory, before) << "cells 0..79 are back exactly; nothing else was touched";

  // A restore into another row copies the saved row's visible cells there, and only those.
  SaveRow(4);
  RestoreRow(9);
  EXPECT_EQ(rowBytes(m.textMemory, 9, 0, 79), rowBytes(before, 4, 0, 79));
  EXPECT_EQ(rowBytes(m.textMemory, 9, 80, 159), rowBytes(before, 9, 80, 159));
  EXPECT_EQ(rowBytes(m.textMemory, 4, 0, 159), rowBytes(before, 4, 0, 159));
}

}  // namespace
