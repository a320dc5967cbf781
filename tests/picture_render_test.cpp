// The VGA picture of text mode 3 against small hand-built machine states, and how the window fits
// it into its drawable area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/picture/font.h"
#include "frontends/picture/render.h"
#include "frontends/window/fit.h"
#include "picture_support.h"
#include "platform/emulated/display.h"

namespace {

using qrb::Font;
using qrb::Picture;
using qrbtest::BlankState;
using qrbtest::PutCell;
using qrbtest::Render;

// Colours are 0xRRGGBB words, as Picture::At gives them back. In an attribute byte the foreground
// nibbles 0, 0xC, 0xE and 1 select these four.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kLightRed = 0xFF5555;
constexpr uint32_t kYellow = 0xFFFF55;
constexpr uint32_t kBlue = 0x0000AA;
constexpr uint8_t kFullBlock = 0xDB;

// A font whose glyphs are easy to tell apart: every line of glyph c differs from its
// neighbours' and from every other glyph's, and the full block is all dots.
Font PatternFont() {
  Font font;
  for (int c = 0; c < 256; ++c) {
    for (int line = 0; line < 16; ++line) {
      font.glyphs[static_cast<std::size_t>(c)][static_cast<std::size_t>(line)] =
          static_cast<uint8_t>(c * 37 + line * 11 + 1);
    }
  }
  // Both fills have to follow the loop, which would overwrite them. The solid block turns a cell
  // into one full rectangle, and the empty space lets a blank cell show its background alone.
  font.glyphs[kFullBlock].fill(0xFF);
  font.glyphs[' '].fill(0x00);
  return font;
}

// Pixels lie row after row, so scan line y starts at y * width. The caller gets a copy; y has to
// lie in 0..height - 1, as nothing here checks it.
std::vector<uint32_t> ScanLine(const Picture& p, int y) {
  auto begin = p.pixels.begin() + static_cast<std::ptrdiff_t>(y) * p.width;
  return {begin, begin + p.width};
}

// The rectangle covering every dot of one colour, or an empty one.
struct Box {
  // The starting edges lie beyond any dot on the opposite side, so the first match replaces all
  // four. A colour that never occurs leaves them alone, which is why Box{} stands for "not drawn".
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  long count = 0;
  bool operator==(const Box&) const = default;
};

// The edges alone can't tell a solid rectangle from its outline. The count can: it reaches width *
// height only when every dot inside has the colour.
Box BoxOf(const Picture& p, uint32_t colour) {
  Box box;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (p.At(x, y) != colour) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
      ++box.count;
    }
  }
  return box;
}

Box Rect(int left, int top, int width, int height) {
  return {left, top, left + width - 1, top + height - 1, static_cast<long>(width) * height};
}

// ---- The renderer ----------------------------------------------------------------------

TEST(Renderer, PictureIsSevenTwentyByFourHundred) {
  pc::Machine m;
  Picture p = Render(m, PatternFont());
  EXPECT_EQ(p.width, 720);
  EXPECT_EQ(p.height, 400);
}

TEST(Renderer, ACellIsDrawnAtItsRowAndColumnAndNowhereElse) {
  struct Case {
    const char* name;
    int row;
    int column;
  };
  const Case cases[] = {
      {"top left", 0, 0}, {"top right", 0, 79}, {"bottom left", 24, 0}, {"bottom right", 24, 79}, {"middle", 12, 40},
  };
  Font font = PatternFont();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m;
    BlankState(m);
    PutCell(m, c.row * 80 + c.column, kFullBlock, 0x0C);
    Picture p = Render(m, font);
    // The full block is a line-drawing character: its ninth column is lit too.
    EXPECT_EQ(BoxOf(p, kLightRed), Rect(c.column * 9, c.row * 16, 9, 16));
    // The red rectangle holds 144 dots; with the other 287,856 all black, no third colour can have
    // been drawn anywhere.
    EXPECT_EQ(BoxOf(p, kBlack).count, 720L * 400 - 9 * 16);
  }
}

TEST(Renderer, NinthColumnRepeatsTheEighthOnlyForLineDrawingCharacters) {
  struct Case {
    const char* name;
    uint8_t character;
    bool repeats;
  };
  const Case cases[] = {
      {"0xBF, just below the range", 0xBF, false}, {"0xB3, a vertical line outside it", 0xB3, false},
      {"0xC0, its first", 0xC0, true},            {"0xC4, the horizontal line", 0xC4, true},
      {"0xCD, the double line", 0xCD, true},       {"0xDF, its last", 0xDF, true},
      {"0xE0, just above it", 0xE0, false},        {"a letter", 'A', false},
  };
  // Odd lines end in a lit eighth dot, even lines in a dark one.
  Font font;
  // Bit 7 is the leftmost dot and bit 0 the eighth. 0x81 lights both ends of a line and 0x80 only
  // the left one, so dot 0 is a fixed mark that the glyph is in place.
  for (auto& glyph : font.glyphs) {
    for (std::size_t line = 0; line < 16; ++line) glyph[line] = line % 2 == 1 ? 0x81 : 0x80;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m;
    BlankState(m);
    PutCell(m, 5 * 80 + 7, c.character, 0x1E);  // yellow on blue
    Picture p = Render(m, font);
    for (int line = 0; line < 16; ++line) {
      int y = 5 * 16 + line;
      EXPECT_EQ(p.At(7 * 9, y), kYellow) << "line " << line;
      EXPECT_EQ(p.At(7 * 9 + 7, y), line % 2 == 1 ? kYellow : kBlue) << "line " << line;
      uint32_t ninth = c.repeats && line % 2 == 1 ? kYellow : kBlue;
      EXPECT_EQ(p.At(7 * 9 + 8, y), ninth) << "line " << line;
    }
  }
}

// Every character row its own glyph and colours, so that a row moved by a scan line shows.
void DistinctRows(pc::Machine& m, int rowCells) {
  BlankState(m);
  // Thirty rows, five more than the screen shows, so that a picture moved down by up to a row
  // still finds distinct text below row 24.
  for (int row = 0; row < 30; ++row) {
    for (int column = 0; column < 80; ++column) {
      // The attribute runs from 1 to 15: the background stays black, the foreground never is, and
      // the blink bit stays clear. Rows 0 and 15 share a colour, but their characters differ by
      // 105.
      PutCell(m, row * rowCells + column, static_cast<uint8_t>(row * 7 + column), static_cast<uint8_t>(1 + row % 15));
    }
  }
}

TEST(Renderer, PresetRowScanMovesEveryScanLineAndBringsRowTwentyFiveIntoView) {
  Font font = PatternFont();
  pc::Machine still;
  DistinctRows(still, 80);
  Picture atRest = Render(still, font);
  // The same memory one row further on: its scan line y is scan line y + 16 of the first.
  pc::Machine rowOn;
  DistinctRows(rowOn, 80);
  rowOn.crtc.regs[kCrtcStartAddressLow] = 80;
  Picture oneRowOn = Render(rowOn, font);

  // The ends of the range and two values between. A failing ASSERT leaves the test at once, so one
  // wrong scan line doesn't bring hundreds of messages.
  for (int p : {1, 2, 8, 15}) {
    SCOPED_TRACE("Preset Row Scan " + std::to_string(p));
    pc::Machine m;
    DistinctRows(m, 80);
    m.crtc.regs[kCrtcPresetRowScan] = static_cast<uint8_t>(p);
    Picture moved = Render(m, font);
    for (int y = 0; y + p < 400; ++y) {
      ASSERT_EQ(ScanLine(moved, y), ScanLine(atRest, y + p)) << "scan line " << y;
    }
    // The last p scan lines are the top lines of row 25, which a picture at rest never shows.
    for (int y = 400 - p; y < 400; ++y) {
      ASSERT_EQ(ScanLine(moved, y), ScanLine(oneRowOn, y + p - 16)) << "scan line " << y;
      ASSERT_NE(ScanLine(moved, y), ScanLine(atRest, y - 16 + (y + p - 400))) << "scan line " << y;
    }
  }
}

TEST(Renderer, OffsetFiftyHexLaysRowsOutOneHundredSixtyCellsApart) {
  Font font = PatternFont();
  pc::Machine m;
  BlankState(m);
  for (int row = 0; row < 26; ++row) {
    for (int column = 0; column < 160; ++column) {
      bool shown = column < 80;
      // The first half of each row is a light grey letter and the second half solid light red, so
      // one red dot is enough to betray a cell from the wrong half.
      PutCell(m, row * 160 + column, shown ? static_cast<uint8_t>('A' + row) : kFullBlock, shown ? 0x07 : 0x0C);
    }
  }
  // Offset counts in steps of two cells: 0x50 is 80 steps, or 160 cells a row, and 0x28 gives 80.
  m.crtc.regs[kCrtcOffset] = 0x50;
  Picture wide = Render(m, font);
  EXPECT_EQ(BoxOf(wide, kLightRed).count, 0) << "cells 80..159 of a row are off the screen";
  // Row r shows cells r x 160 .. r x 160 + 79: its letter.
  for (int row = 0; row < 25; ++row) {
    uint8_t glyphLine = font.glyphs[static_cast<std::size_t>('A' + row)][3];
    for (int x = 0; x < 8; ++x) {
      uint32_t want = (glyphLine & (0x80 >> x)) != 0 ? 0xAAAAAA : kBlack;
      ASSERT_EQ(wide.At(40 * 9 + x, row * 16 + 3), want) << "row " << row << " dot " << x;
    }
  }
  // The same memory at mode 3's Offset shows the hidden halves on every other row.
  m.crtc.regs[kCrtcOffset] = 0x28;
  Picture narrow = Render(m, font);
  // With 80 cells a row, each odd screen row starts at a hidden half. Rows 1, 3 .. 23 make 12 rows
  // of 720 x 16 red dots.
  EXPECT_EQ(BoxOf(narrow, kLightRed).count, 12L * 720 * 16);
}

TEST(Renderer, RowsWrapAtTheEndOfTheThirtyTwoKilobytes) {
  Font font = PatternFont();
  pc::Machine m;
  BlankState(m);
  // Start 10 cells before the end: row 0's cells 10..79 are the first cells of text memory.
  m.crtc.regs[kCrtcStartAddressHigh] = 0x3F;
  m.crtc.regs[kCrtcStartAddressLow] = 0xF6;
  PutCell(m, 0x3FFF, kFullBlock, 0x0C);  // column 9
  PutCell(m, 0, kFullBlock, 0x0E);  // column 10
  Picture p = Render(m, font);
  EXPECT_EQ(BoxOf(p, kLightRed), Rect(9 * 9, 0, 9, 16));
  EXPECT_EQ(BoxOf(p, kYellow), Rect(10 * 9, 0, 9, 16));
}

TEST(Renderer, AttributesTakeTheirColoursFromTheVgaPalette) {
  struct Case {
    const char* name;
    uint8_t attribute;
    uint32_t foreground;
    uint32_t background;
  };
  // The low nibble picks one of sixteen foregrounds, bits 4 to 6 one of eight backgrounds. In 0xC9
  // those bits are 4, so the background is red and not light red; bit 7 only makes the text blink.
  const Case cases[] = {
      {"black on light grey", 0x70, 0x000000, 0xAAAAAA},
      {"blue on green", 0x21, 0x0000AA, 0x00AA00},
      {"green on cyan", 0x32, 0x00AA00, 0x00AAAA},
      {"cyan on red", 0x43, 0x00AAAA, 0xAA0000},
      {"red on magenta", 0x54, 0xAA0000, 0xAA00AA},
      {"magenta on brown", 0x65, 0xAA00AA, 0xAA5500},
      {"brown, not dark yellow", 0x06, 0xAA5500, 0x000000},
      {"light grey on blue", 0x17, 0xAAAAAA, 0x0000AA},
      {"dark grey on black", 0x08, 0x555555, 0x000000},
      {"light blue on light grey", 0x79, 0x5555FF, 0xAAAAAA},
      {"light green on blue", 0x1A, 0x55FF55, 0x0000AA},
      {"light cyan on blue", 0x1B, 0x55FFFF, 0x0000AA},
      {"light red on black", 0x0C, 0xFF5555, 0x000000},
      {"light magenta on magenta", 0x5D, 0xFF55FF, 0xAA00AA},
      {"yellow on blue", 0x1E, 0xFFFF55, 0x0000AA},
      {"white on red", 0x4F, 0xFFFFFF, 0xAA0000},
      {"bit 7 blinks, it brightens no background", 0xC9, 0x5555FF, 0xAA0000},
  };
  Font font;
  // Dots 0 to 3 are foreground and 4 to 7 background. Dot 8 is background too, since the eighth
  // dot is dark and there is nothing to repeat.
  for (auto& glyph : font.glyphs) glyph.fill(0xF0);  // left half lit
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m;
    BlankState(m);
    PutCell(m, 0, 'x', c.attribute);
    Picture p = Render(m, font);
    EXPECT_EQ(p.At(0, 0), c.foreground);
    EXPECT_EQ(p.At(3, 15), c.foreground);
    EXPECT_EQ(p.At(4, 0), c.background);
    EXPECT_EQ(p.At(8, 15), c.background);
  }
}

TEST(Renderer, CursorIsAnUnderlineThatBlinksEverySixteenFrames) {
  struct Case {
    const char* name;
    uint8_t cursorStart;
    uint8_t cursorEnd;
    int cell;
    uint64_t frame;
    uint8_t offset = 0x28;
    uint8_t presetRowScan = 0;
    bool shown = true;
    // Where the cursor is expected, used only when shown is true. The defaults fit cell 250, which
    // is row 3, column 10.
    int row = 3;
    int column = 10;
    int firstLine = 13;
    int lastLine = 14;
  };
  const int kAt = 3 * 80 + 10;
  // The cursor is on for 16 frames and off for 16. Cell 2 * 160 + 100 would be column 100 of a
  // wide row, so nothing shows, while 0x4005 wraps to cell 5.
  const Case cases[] = {
      {"mode 3's lines 13 and 14", 0x0D, 0x0E, kAt, 0},
      {"still there in frame 15", 0x0D, 0x0E, kAt, 15},
      {"gone in frame 16", 0x0D, 0x0E, kAt, 16, 0x28, 0, false},
      {"gone through frame 31", 0x0D, 0x0E, kAt, 31, 0x28, 0, false},
      {"back in frame 32", 0x0D, 0x0E, kAt, 32},
      {"bit 5 of the start register hides it", 0x2D, 0x0E, kAt, 0, 0x28, 0, false},
      {"a block from line 0 to 15", 0x00, 0x0F, kAt, 0, 0x28, 0, true, 3, 10, 0, 15},
      {"a start after the end draws nothing", 0x0E, 0x0D, kAt, 0, 0x28, 0, false},
      {"on a row of a wide page", 0x0D, 0x0E, 2 * 160 + 5, 0, 0x50, 0, true, 2, 5},
      {"in the hidden half of a wide row", 0x0D, 0x0E, 2 * 160 + 100, 0, 0x50, 0, false},
      {"at an address beyond the 32 KiB, wrapped", 0x0D, 0x0E, 0x4000 + 5, 0, 0x28, 0, true, 0, 5},
  };
  Font font = PatternFont();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m;
    BlankState(m, 0x1E);  // blanks in yellow on blue: only the cursor shows yellow
    m.crtc.regs[kCrtcCursorStart] = c.cursorStart;
    m.crtc.regs[kCrtcCursorEnd] = c.cursorEnd;
    // The cell address is split over two registers: 0x4005 goes out as 0x40 and 0x05.
    m.crtc.regs[kCrtcCursorHigh] = static_cast<uint8_t>(c.cell >> 8);
    m.crtc.regs[kCrtcCursorLow] = static_cast<uint8_t>(c.cell & 0xFF);
    m.crtc.regs[kCrtcOffset] = c.offset;
    Picture p = Render(m, font, c.frame);
    Box want = c.shown ? Rect(c.column * 9, c.row * 16 + c.firstLine, 9, c.lastLine - c.firstLine + 1) : Box{};
    EXPECT_EQ(BoxOf(p, kYellow), want);
  }
}

TEST(Renderer, CursorMovesWithPresetRowScan) {
  Font font = PatternFont();
  pc::Machine m;
  BlankState(m, 0x1E);
  m.crtc.regs[kCrtcCursorStart] = 0x0D;
  m.crtc.regs[kCrtcCursorHigh] = 0;
  m.crtc.regs[kCrtcCursorLow] = 3 * 80 + 10;
  m.crtc.regs[kCrtcPresetRowScan] = 5;
  EXPECT_EQ(BoxOf(Render(m, font), kYellow), Rect(10 * 9, 3 * 16 + 13 - 5, 9, 2));
}

TEST(Renderer, BlinkingTextIsShownForThirtyTwoFramesAndHiddenForThirtyTwo) {
  struct Case {
    const char* name;
    uint64_t frame;
    bool shown;
  };
  // Text blinks at half the cursor's rate. The cases sit on both sides of each change, so a period
  // that is off by one frame fails.
  const Case cases[] = {
      {"frame 0", 0, true},   {"frame 31", 31, true}, {"frame 32", 32, false},
      {"frame 63", 63, false}, {"frame 64", 64, true},
  };
  Font font = PatternFont();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m;
    BlankState(m);
    PutCell(m, 0, kFullBlock, 0x8C);  // blinking light red on black
    // The steady cell guards against a frame in which everything is hidden, not just the blinking
    // text.
    PutCell(m, 1, kFullBlock, 0x0E);  // steady yellow
    Picture p = Render(m, font, c.frame);
    EXPECT_EQ(BoxOf(p, kLightRed), c.shown ? Rect(0, 0, 9, 16) : Box{});
    EXPECT_EQ(BoxOf(p, kYellow), Rect(9, 0, 9, 16));
  }
}

TEST(FitPicture, WholeFactorsCentredWithBarsAndShrunkWithTheAspectKept) {
  struct Case {
    const char* name;
    int width;
    int height;
    qrb::PictureRect want;
  };
  // Each rectangle is left, top, width, height. 1920 x 1080 allows 2 whole times both ways,
  // leaving (1920 - 1440) / 2 = 240 and (1080 - 800) / 2 = 140 for the bars. An odd remainder
  // rounds down: 719 / 2 gives 359. Only an area smaller than 720 x 400 gets a fraction.
  const Case cases[] = {
      {"twice, exactly", 1440, 800, {0, 0, 1440, 800}},
      {"a full HD screen: still twice, with bars", 1920, 1080, {240, 140, 1440, 800}},
      {"tall: bars above and below", 720, 1000, {0, 300, 720, 400}},
      {"just short of three times", 2159, 1199, {359, 199, 1440, 800}},
      {"three times", 2160, 1200, {0, 0, 2160, 1200}},
      {"narrower than the picture", 360, 400, {0, 100, 360, 200}},
      {"lower than the picture", 720, 200, {180, 0, 360, 200}},
      {"nothing to draw in", 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qrb::FitPicture(c.width, c.height), c.want);
  }
}


}  // namespace
