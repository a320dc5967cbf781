// The VGA picture of text mode 3 against small hand-built machine states, the fonts it is drawn
// with, PNG files of it, and reference pictures of whole screens.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "frontends/common/utf8.h"
#include "picture_compare.h"
#include "frontends/window/fit.h"
#include "frontends/picture/font.h"
#include "frontends/picture/png_file.h"
#include "frontends/picture/render.h"
#include "platform/cp437.h"
#include "platform/display.h"
#include "program_fixture.h"
#include "shell/shell.h"

namespace {

using qrb::Font;
using qrb::Picture;

// The expected dots are written as plain 0xRRGGBB values rather than read from the renderer's
// palette, so a wrong palette entry can't agree with itself.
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
      // Sums above 255 wrap in the cast. Since 37 is odd, the 256 products stay different modulo
      // 256, so a single line is enough to tell two computed glyphs apart.
      font.glyphs[static_cast<std::size_t>(c)][static_cast<std::size_t>(line)] =
          static_cast<uint8_t>(c * 37 + line * 11 + 1);
    }
  }
  // Set after the loop so that the pattern doesn't replace them. The tests count on the block
  // lighting its whole cell and on the space lighting nothing.
  font.glyphs[kFullBlock].fill(0xFF);
  font.glyphs[' '].fill(0x00);
  return font;
}

// A blank screen in black, the cursor hidden so that it stays out of the way.
void BlankState(pc::Machine& m, uint8_t attribute = 0x00) {
  // Text memory holds pairs: the character at the even byte, its attribute at the odd one after
  // it. The loop fills all of the memory and not just the visible page, so wrapped or moved
  // pictures find blanks too.
  for (std::size_t i = 0; i < m.textMemory.size(); i += 2) {
    m.textMemory[i] = ' ';
    m.textMemory[i + 1] = attribute;
  }
  // Bit 5 hides the cursor, and the OR keeps the start line in the lower bits. A test that wants
  // the cursor has to assign the register after this call, or the bit stays set.
  m.crtc.regs[kCrtcCursorStart] |= 0x20;
}

void PutCell(pc::Machine& m, int cell, uint8_t character, uint8_t attribute) {
  // The mask wraps the byte address at the end of text memory, which works because the size is a
  // power of two. Cell 0x3FFF goes to byte 0x7FFE and cell 0x4000 to byte 0. The result is even,
  // so the attribute at at + 1 is within the memory as well.
  auto at = static_cast<std::size_t>(cell * 2) & (kTextMemorySize - 1u);
  m.textMemory[at] = character;
  m.textMemory[at + 1] = attribute;
}

Picture Render(const pc::Machine& m, const Font& font, uint64_t frame = 0) {
  // RenderFrame gives the empty picture its size and dots. The frame number decides what blinks:
  // in frame 0, the default, both blinking text and an enabled cursor are visible.
  Picture picture;
  qrb::RenderFrame(m, frame, font, picture);
  return picture;
}

std::vector<uint32_t> ScanLine(const Picture& p, int y) {
  // The widening to ptrdiff_t comes before the multiplication, so the offset isn't computed in
  // int. The copy lets gtest compare and print whole lines.
  auto begin = p.pixels.begin() + static_cast<std::ptrdiff_t>(y) * p.width;
  return {begin, begin + p.width};
}

// The rectangle covering every dot of one colour, or an empty one.
struct Box {
  // Left and top start high and right and bottom start low, so min and max need no special case
  // for the first dot. Untouched, the values equal Box{}, the expected result for a colour that
  // must not appear.
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  long count = 0;
  // The comparison includes count, so equality with a Rect means a rectangle without holes.
  bool operator==(const Box&) const = default;
};

// Visits every dot, so one stray dot of the colour far from the expected place widens the box and
// fails the comparison.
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
  // The edges are the last dots inside and not one past them. The widening to long comes before
  // the multiplication.
  return {left, top, left + width - 1, top + height - 1, static_cast<long>(width) * height};
}

// ---- The renderer ----------------------------------------------------------------------

TEST(Renderer, PictureIsSevenTwentyByFourHundred) {
  pc::Machine m;
  // 720 is 80 columns of 9 dots and 400 is 25 rows of 16 lines. No text is set up, as only the
  // size is looked at.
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
  // One font serves all cases, but each case gets a new machine, so a cell from the case before
  // can't show up in this picture.
  Font font = PatternFont();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m;
    BlankState(m);
    PutCell(m, c.row * 80 + c.column, kFullBlock, 0x0C);
    Picture p = Render(m, font);
    // The full block is a line-drawing character: its ninth column is lit too.
    EXPECT_EQ(BoxOf(p, kLightRed), Rect(c.column * 9, c.row * 16, 9, 16));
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
  // Only the two outer dots are used: the left one is lit on each line as a marker, and the eighth
  // alternates, so a ninth dot that is always on or always off fails for line-drawing characters.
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
  // Rows 25 to 29 lie below the screen; row 25 is the one that Preset Row Scan uncovers.
  for (int row = 0; row < 30; ++row) {
    for (int column = 0; column < 80; ++column) {
      // Neighbouring rows differ in colour and have their characters shifted by 7, so no line of
      // one row passes for the same line of the next. Attributes stay in 1..15, which keeps the
      // blink bit off and the background black.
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
  // The start address counts cells, so 80 moves the picture by one row of 80 columns.
  rowOn.crtc.regs[kCrtcStartAddressLow] = 80;
  Picture oneRowOn = Render(rowOn, font);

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
  // One row more than the screen has, laid out 160 cells apart, with the visible and the hidden
  // half filled differently.
  for (int row = 0; row < 26; ++row) {
    for (int column = 0; column < 160; ++column) {
      bool shown = column < 80;
      PutCell(m, row * 160 + column, shown ? static_cast<uint8_t>('A' + row) : kFullBlock, shown ? 0x07 : 0x0C);
    }
  }
  // The register holds half the number of cells in a row, so 0x50 stands for 160 and 0x28 for 80.
  m.crtc.regs[kCrtcOffset] = 0x50;
  Picture wide = Render(m, font);
  EXPECT_EQ(BoxOf(wide, kLightRed).count, 0) << "cells 80..159 of a row are off the screen";
  // Row r shows cells r x 160 .. r x 160 + 79: its letter.
  for (int row = 0; row < 25; ++row) {
    uint8_t glyphLine = font.glyphs[static_cast<std::size_t>('A' + row)][3];
    for (int x = 0; x < 8; ++x) {
      // A set bit has to come out in light grey, the foreground of attribute 0x07, and a clear one
      // in black. Only the eight dots stored in the font are tested here.
      uint32_t want = (glyphLine & (0x80 >> x)) != 0 ? 0xAAAAAA : kBlack;
      ASSERT_EQ(wide.At(40 * 9 + x, row * 16 + 3), want) << "row " << row << " dot " << x;
    }
  }
  // The same memory at mode 3's Offset shows the hidden halves on every other row.
  m.crtc.regs[kCrtcOffset] = 0x28;
  Picture narrow = Render(m, font);
  // Screen row n now starts at cell n * 80. For the 12 odd rows that is the red half of a wide
  // row, all 80 cells of it, ninth dots included.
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
  // Bit 3 of the low nibble brightens the foreground, as 0x01 and 0x09 show with blue and light
  // blue. The background has three bits and no bright half. Frame 0 keeps the blinking entry
  // visible.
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
  for (auto& glyph : font.glyphs) glyph.fill(0xF0);  // left half lit
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m;
    BlankState(m);
    PutCell(m, 0, 'x', c.attribute);
    Picture p = Render(m, font);
    // The four samples take the outer dots of each half, at the first and the last scan line. Dot
    // 8 is the ninth column, which is background for this glyph.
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
    int row = 3;
    int column = 10;
    int firstLine = 13;
    int lastLine = 14;
  };
  const int kAt = 3 * 80 + 10;
  // The frames lie on both sides of each change, at 15 and 16 and at 31 and 32. Start and end
  // lines are inclusive, so 0 and 15 cover the whole cell, and a start of 14 with an end of 13
  // covers nothing.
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
    // A plain assignment clears the hiding bit that BlankState set, unless the case brings it
    // along as 0x2D does.
    m.crtc.regs[kCrtcCursorStart] = c.cursorStart;
    m.crtc.regs[kCrtcCursorEnd] = c.cursorEnd;
    // Cell 325, row 2, column 5 of a wide page, is 0x0145 and goes out as 0x01 and 0x45.
    m.crtc.regs[kCrtcCursorHigh] = static_cast<uint8_t>(c.cell >> 8);
    m.crtc.regs[kCrtcCursorLow] = static_cast<uint8_t>(c.cell & 0xFF);
    m.crtc.regs[kCrtcOffset] = c.offset;
    Picture p = Render(m, font, c.frame);
    // The cursor is nine dots wide, the ninth column included. Both lines count, hence the + 1: 14
    // - 13 + 1 = 2.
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
  // The cycle is 64 frames, visible for the first half, so frame 64 looks like frame 0 again.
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
    // A cell without bit 7 beside the blinking one has to stay in every frame.
    PutCell(m, 1, kFullBlock, 0x0E);  // steady yellow
    Picture p = Render(m, font, c.frame);
    EXPECT_EQ(BoxOf(p, kLightRed), c.shown ? Rect(0, 0, 9, 16) : Box{});
    EXPECT_EQ(BoxOf(p, kYellow), Rect(9, 0, 9, 16));
  }
}

// ---- Fonts ------------------------------------------------------------------------------

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Makes one line of a .hex font, the code point in at least four upper-case digits, a colon and
// the glyph. The key has room for the longest case: eight digits, the colon and the end mark take
// ten bytes.
std::string HexGlyph(char32_t cp, const std::string& digits) {
  char key[16];
  std::snprintf(key, sizeof key, "%04X:", static_cast<unsigned>(cp));
  return key + digits + "\n";
}

// Two hex digits a scan line, from the top, so 32 digits make an 8 x 16 glyph. The test with the
// installed font expects these same two glyphs at 'A' and 0xC9.
const std::string kDigitsA = "0000000018242442427E424242420000";
const std::string kDigitsBox = "0000000000001F101714141414141414";

std::array<uint8_t, 16> GlyphOf(const std::string& digits) {
  std::array<uint8_t, 16> glyph{};
  // Digits 2i and 2i + 1 make line i. The text has to hold at least 32 hex digits; with fewer,
  // substr or stoi throws.
  for (std::size_t i = 0; i < 16; ++i) glyph[i] = static_cast<uint8_t>(std::stoi(digits.substr(i * 2, 2), nullptr, 16));
  return glyph;
}

TEST(Fonts, HexFontGlyphsGoToTheBytesThatShowTheirCodePoints) {
  std::string text = HexGlyph(0x41, kDigitsA) + HexGlyph(0x2554, kDigitsBox) +
                     HexGlyph(0x20, std::string(32, '0')) +
                     HexGlyph(0x263A, std::string(64, 'F')) +  // 16 wide: no use in an 8-dot cell
                     HexGlyph(0x4E00, std::string(32, 'F'));  // not in code page 437
  Font font;
  // ParseFont returns the error text, so an empty string means success.
  ASSERT_EQ(qrb::ParseFont(Bytes(text), font), "");
  EXPECT_EQ(font.glyphs['A'], GlyphOf(kDigitsA));
  EXPECT_EQ(font.glyphs[0xC9], GlyphOf(kDigitsBox));
  // The bytes without a glyph are expected in rising order. Four bytes are served, which leaves
  // 252. Byte 0x01 is among them, because the only glyph offered for its U+263A is 16 dots wide.
  std::vector<uint8_t> missing;
  for (int b = 0; b < 256; ++b) {
    if (b != 'A' && b != 0xC9 && b != ' ' && b != 0x00) missing.push_back(static_cast<uint8_t>(b));
  }
  EXPECT_EQ(font.missing, missing) << "0x00 and 0x20 both show U+0020; U+263A was too wide";
}

// A console font of 256 glyphs whose glyph g is filled with the byte g.
std::vector<uint8_t> GlyphBlock() {
  std::vector<uint8_t> bytes;
  // All 16 lines of a glyph hold its number, so any one line of a parsed font tells which glyph of
  // the file it came from. The block is 256 * 16 = 4096 bytes.
  for (int g = 0; g < 256; ++g) bytes.insert(bytes.end(), 16, static_cast<uint8_t>(g));
  return bytes;
}

std::vector<uint8_t> Psf1(bool withTable) {
  // The header is four bytes: two of magic, a mode whose bit 1 announces a Unicode table, and the
  // glyph height. The glyphs follow directly.
  std::vector<uint8_t> bytes = {0x36, 0x04, static_cast<uint8_t>(withTable ? 0x02 : 0x00), 16};
  std::vector<uint8_t> glyphs = GlyphBlock();
  bytes.insert(bytes.end(), glyphs.begin(), glyphs.end());
  if (!withTable) return bytes;
  // Glyph g shows the character of byte 255 - g, then a sequence entry that must be skipped.
  auto put16 = [&](uint16_t v) { bytes.insert(bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
  for (int g = 0; g < 256; ++g) {
    // The table reverses the order on purpose: 'A', byte 65, belongs to glyph 190. A reader that
    // ignores the table would put glyph 65 there and be found out.
    put16(static_cast<uint16_t>(kCp437ToUnicode[static_cast<std::size_t>(255 - g)]));
    // 0xFFFE opens a sequence and 0xFFFF ends the glyph's entry. Reading the members of the
    // sequence as single characters would let glyph 0 claim 'A', which belongs to glyph 190.
    put16(0xFFFE);
    put16(0x0041);
    put16(0x0301);
    put16(0xFFFF);
  }
  return bytes;
}

std::vector<uint8_t> Psf2(uint32_t width, uint32_t height, bool withTable) {
  std::vector<uint8_t> bytes = {0x72, 0xB5, 0x4A, 0x86};
  auto put32 = [&](uint32_t v) {
    // Lowest byte first: 256 is written as 00 01 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Version, header size, flags, glyph count, bytes per glyph, height and width, in the order of
  // the PSF2 format. With the magic that makes 4 + 7 * 4 = 32 bytes, the header size given here.
  // The glyph block below stays 8 x 16 whatever height and width say.
  put32(0);
  put32(32);
  put32(withTable ? 1 : 0);
  put32(256);
  put32(16);
  put32(height);
  put32(width);
  std::vector<uint8_t> glyphs = GlyphBlock();
  bytes.insert(bytes.end(), glyphs.begin(), glyphs.end());
  if (!withTable) return bytes;
  // The same reversed table as in Psf1, but PSF2 writes characters in UTF-8 and uses the single
  // bytes 0xFE and 0xFF as marks. Neither byte can occur in UTF-8, so they can't be mistaken for
  // text.
  for (int g = 0; g < 256; ++g) {
    std::string utf8;
    qrb::AppendUtf8(utf8, kCp437ToUnicode[static_cast<std::size_t>(255 - g)]);
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
    bytes.insert(bytes.end(), {0xFE, 'A', 0xCC, 0x81, 0xFF});  // a sequence: A and a combining acute
  }
  return bytes;
}

std::vector<uint8_t> Gzip(const std::vector<uint8_t>& in) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size, so the single deflate call with Z_FINISH can reach the
  // end of the stream without more output space.
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // total_out is the length really written; without this cut the stream would be followed by the
  // unused rest of the buffer.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Byte b's glyph is glyph 255 - b of the file, through the Unicode table. U+0020 is shown by both
// 0x00 and 0x20, and the table gives it to glyph 255 - 0x20 (its entry for byte 0x00 is the
// same code point, met later).
void ExpectReversedThroughTable(const Font& font) {
  // Bytes 0 and 0x20 are left to the checks below, because they share one code point and can't
  // both follow the rule. For 'A' the rule gives 190.
  for (int b = 1; b < 256; ++b) {
    if (b == ' ') continue;
    ASSERT_EQ(font.glyphs[static_cast<std::size_t>(b)][0], 255 - b) << "byte " << b;
  }
  // Both bytes end up with glyph 223. If the later entry won, they would show glyph 255 instead.
  EXPECT_EQ(font.glyphs[0][0], 255 - 0x20);
  EXPECT_EQ(font.glyphs[' '][0], 255 - 0x20);
  EXPECT_TRUE(font.missing.empty());
}

TEST(Fonts, ConsoleFontsOfEveryKindReadTheSame) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool throughTable;
  };
  const Case cases[] = {
      {"PSF1 without a table, in code page 437 order", Psf1(false), false},
      {"PSF1 with a Unicode table", Psf1(true), true},
      {"PSF2 without a table", Psf2(8, 16, false), false},
      {"PSF2 with a Unicode table", Psf2(8, 16, true), true},
      {"gzip-compressed PSF1, as Debian ships them", Gzip(Psf1(true)), true},
      {"gzip-compressed PSF2", Gzip(Psf2(8, 16, true)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Font font;
    ASSERT_EQ(qrb::ParseFont(c.bytes, font), "");
    if (c.throughTable) {
      ExpectReversedThroughTable(font);
    } else {
      for (int b = 0; b < 256; ++b) ASSERT_EQ(font.glyphs[static_cast<std::size_t>(b)][15], b);
      EXPECT_TRUE(font.missing.empty());
    }
  }
}

TEST(Fonts, WhatCannotBeReadIsRefusedWithTheReason) {
  // Of 4 + 4096 bytes 1000 are left, which ends in the middle of the glyphs.
  std::vector<uint8_t> psf1Short = Psf1(false);
  psf1Short.resize(1000);
  std::vector<uint8_t> psf2TableShort = Psf2(8, 16, true);
  // The last entry ends in the five bytes of its sequence. Without the last three, the glyphs are
  // complete but the final sequence and entry have no end, so only the table can be at fault.
  psf2TableShort.resize(psf2TableShort.size() - 3);
  std::vector<uint8_t> gzipShort = Gzip(Psf1(true));
  gzipShort.resize(gzipShort.size() / 2);
  std::vector<uint8_t> psf1Tall = Psf1(false);
  // Byte 3 of a PSF1 header is the glyph height.
  psf1Tall[3] = 14;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  // The reasons are parts of the messages, so the wording around them may change. In the last case
  // an empty line stands between the good glyph and the bad one: it is accepted, yet counted,
  // which makes the bad line the third.
  const Case cases[] = {
      {"an 8x14 PSF1 font", psf1Tall, "8x14"},
      {"a 9x16 PSF2 font", Psf2(9, 16, false), "9x16"},
      {"PSF1 glyphs cut short", psf1Short, "cut short"},
      {"a PSF2 table cut short", psf2TableShort, "Unicode table is cut short"},
      {"a gzip stream cut short", gzipShort, "cut short"},
      {"text that is no font", Bytes("hello, world\n"), "line 1 is no .hex glyph"},
      {"a .hex font with a bad third line", Bytes(HexGlyph(0x41, kDigitsA) + "\n0042:12\n"), "line 3 is no .hex glyph"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Font font;
    std::string error = qrb::ParseFont(c.bytes, font);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(Fonts, AMissingFontFileNamesThePackageToInstall) {
  struct Case {
    const char* name;
    std::string path;
    std::string advice;
  };
  // The paths don't exist, so loading fails on opening the file. The advice follows from the path,
  // and a path that belongs to no known package gets none.
  const Case cases[] = {
      {"unifont's file", "/nonexistent/unifont/unifont.hex", "install the Debian package unifont"},
      {"a console font", "/usr/share/consolefonts/NoSuch-Font16.psf.gz", "install the Debian package console-setup-linux"},
      {"a file of one's own", "/nonexistent/mine.psf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Font font;
    std::string error = qrb::LoadFont(c.path, font);
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    // Searching for an empty advice would succeed in any message, so this case asks instead that
    // nothing about installing is said.
    if (c.advice.empty()) {
      EXPECT_EQ(error.find("install"), std::string::npos) << error;
    } else {
      EXPECT_NE(error.find(c.advice), std::string::npos) << error;
    }
  }
}

// The fonts the project installs.
TEST(Fonts, UnifontHasEveryCharacterOfTheCodePage) {
  Font font;
  // Reads the installed font and fails rather than skips without it; the reference pictures need
  // the same file.
  ASSERT_EQ(qrb::LoadFont(qrb::kDefaultFontPath, font), "");
  EXPECT_TRUE(font.missing.empty());
  EXPECT_EQ(font.glyphs['A'], GlyphOf(kDigitsA));
  EXPECT_EQ(font.glyphs[0xC9], GlyphOf(kDigitsBox));
  EXPECT_EQ(font.glyphs[kFullBlock], GlyphOf(std::string(32, 'F')));
}

TEST(Fonts, UnifontsConsoleFontDrawsWhatItsHexFontDraws) {
  const std::string psf = "/usr/share/consolefonts/Unifont-APL8x16.psf.gz";
  if (!std::filesystem::exists(psf)) GTEST_SKIP() << psf << " is not installed (Debian package psf-unifont)";
  Font hex, console;
  ASSERT_EQ(qrb::LoadFont(qrb::kDefaultFontPath, hex), "");
  ASSERT_EQ(qrb::LoadFont(psf, console), "");
  // The console font is a smaller set, and draws a few symbols its own way; the letters, digits
  // and line-drawing characters are the same glyphs, found through its Unicode table.
  auto expectSame = [&](int from, int to) {
    // Both ends are included. EXPECT lets the loop go on, so a failure lists every byte that
    // differs.
    for (int b = from; b <= to; ++b) {
      EXPECT_EQ(hex.glyphs[static_cast<std::size_t>(b)], console.glyphs[static_cast<std::size_t>(b)]) << "byte " << b;
    }
  };
  expectSame('0', '9');
  expectSame('A', 'Z');
  expectSame('a', 'z');
  // Stops before 0xDB to 0xDF, the solid and half blocks.
  expectSame(0xB3, 0xDA);
}

// ---- Pictures as files, and where they go --------------------------------------------------

class PictureFiles : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so each one has its own folder object and the file
  // names can't clash.
  qrbtest::TempDir dir_;
  std::string Path(const std::string& name) const { return dir_.Path() + "/" + name; }
};

TEST_F(PictureFiles, PngKeepsEveryDot) {
  struct Case {
    const char* name;
    Picture picture;
  };
  Picture sixteen(720, 400);
  // 7 has no factor in common with 16, so 16 neighbouring dots use all sixteen colours. 720 is a
  // multiple of 16; without i / 720 every line would be the same, and swapped lines would go
  // unnoticed.
  for (std::size_t i = 0; i < sixteen.pixels.size(); ++i) sixteen.pixels[i] = qrb::kVgaPalette[(i * 7 + i / 720) % 16];
  Picture many(300, 200);  // too many colours for a palette
  // The multiplier is odd, so the low 24 bits differ for all 60,000 dots, far more colours than
  // the 256 a PNG palette can hold.
  for (std::size_t i = 0; i < many.pixels.size(); ++i) many.pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  const Case cases[] = {{"the sixteen colours, as a palette", sixteen}, {"thousands of colours", many}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(qrb::WritePng(Path("p.png"), c.picture), "");
    Picture back;
    ASSERT_EQ(qrb::ReadPng(Path("p.png"), back), "");
    // Same() would also accept a picture magnified by a whole factor; the direct comparison after
    // it is the stricter one.
    EXPECT_TRUE(qrb::ComparePictures(back, c.picture).Same());
    EXPECT_EQ(back, c.picture);
  }
}

TEST_F(PictureFiles, FailuresAreReported) {
  Picture p(8, 8);
  EXPECT_NE(qrb::WritePng(Path("no/such/folder/p.png"), p).find("No such file or directory"), std::string::npos);
  // The temporary stream is destroyed at the end of this statement, which writes out and closes
  // the file before ReadPng opens it.
  std::ofstream(Path("not.png")) << "not a picture";
  Picture back;
  EXPECT_NE(qrb::ReadPng(Path("not.png"), back), "");
}

TEST(FramePicturePath, TheFrameNumberGoesBeforeTheExtension) {
  struct Case {
    const char* name;
    std::string path;
    uint64_t frame;
    std::string want;
  };
  // The number is padded to four digits and grows beyond that when needed. The last dot counts as
  // the start of the extension only if it comes after the last slash, so "a.b/frame" gets its
  // number at the end.
  const Case cases[] = {
      {"a name with an extension", "f.png", 42, "f-0042.png"},
      {"in a folder", "out/pictures/f.png", 7, "out/pictures/f-0007.png"},
      {"no extension", "frame", 3, "frame-0003"},
      {"a dot in the folder only", "a.b/frame", 1, "a.b/frame-0001"},
      {"two dots: the last one", "f.x.png", 12, "f.x-0012.png"},
      {"beyond four digits", "f.png", 123456, "f-123456.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qrb::FramePicturePath(c.path, c.frame), c.want);
  }
}

TEST(ComparePictures, AScreenshotMagnifiedByAWholeFactorShowsThePicture) {
  Picture small(4, 2);
  // Eight different values, so a dot taken from the wrong place can't match by chance.
  small.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  Picture big(12, 6);
  for (int y = 0; y < 6; ++y) {
    // Each small dot becomes a 3 x 3 block: dot (11, 5) of the big picture comes from (3, 1) and
    // has the value 8.
    for (int x = 0; x < 12; ++x) big.pixels[static_cast<std::size_t>(y * 12 + x)] = small.At(x / 3, y / 3);
  }
  qrb::PictureDifference same = qrb::ComparePictures(big, small);
  EXPECT_TRUE(same.Same());
  EXPECT_EQ(same.scale, 3);
  // Changes the very last dot. The difference is counted and located in the dots of the big
  // picture, so one dot differs, not a whole block.
  big.pixels[5 * 12 + 11] = 0;
  qrb::PictureDifference one = qrb::ComparePictures(big, small);
  EXPECT_EQ(one.differing, 1u);
  EXPECT_EQ(one.firstX, 11);
  EXPECT_EQ(one.firstY, 5);
  // 13 is no multiple of 4. In the next case 12 / 4 = 3 but 4 / 2 = 2. Scale 0 tells that the
  // pictures could not be laid over each other.
  EXPECT_EQ(qrb::ComparePictures(Picture(13, 6), small).scale, 0) << "no whole factor";
  EXPECT_EQ(qrb::ComparePictures(Picture(12, 4), small).scale, 0) << "not the same factor both ways";
}

TEST(FitPicture, WholeFactorsCentredWithBarsAndShrunkWithTheAspectKept) {
  struct Case {
    const char* name;
    int width;
    int height;
    qrb::PictureRect want;
  };
  // Given as left, top, width, height. 2159 x 1199 misses the third whole size by one dot each
  // way, so it stays at 1440 x 800, and the odd remainders 719 and 399 are halved downwards. At
  // 720 x 200 the height decides: half size, centred at 180.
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

// ---- Reference pictures ------------------------------------------------------------------
// Drawn with unifont: a new unifont that changes a glyph changes them, and QRB_UPDATE_PICTURES=1
// writes the new ones after a look at the pictures left beside them.

void ExpectReferencePicture(const Picture& actual, const std::string& name) {
  const std::string expectedPath = std::string(QRB_SOURCE_DIR) + "/tests/pictures/" + name + ".png";
  const std::string actualPath = std::string(QRB_SOURCE_DIR) + "/tests/pictures/" + name + ".actual.png";
  // Only the presence of the variable counts, so even an empty value or 0 rewrites the references.
  // In this mode nothing is compared.
  if (std::getenv("QRB_UPDATE_PICTURES") != nullptr) {
    ASSERT_EQ(qrb::WritePng(expectedPath, actual), "");
    return;
  }
  Picture expected;
  std::string error = qrb::ReadPng(expectedPath, expected);
  ASSERT_EQ(error, "");
  qrb::PictureDifference d = qrb::ComparePictures(actual, expected);
  // The scale is checked as well, because Same() alone would pass a reference of another size that
  // is a whole factor away.
  if (d.Same() && d.scale == 1) {
    // Clears away the picture left by an earlier failed run. Removing a file that isn't there is
    // no error.
    std::filesystem::remove(actualPath);
    return;
  }
  qrb::WritePng(actualPath, actual);
  ADD_FAILURE() << name << ": " << d.Describe() << "; the picture drawn is " << actualPath;
}

Font Unifont() {
  Font font;
  std::string error = qrb::LoadFont(qrb::kDefaultFontPath, font);
  // ASSERT can't be used in a function that returns a value. After a failure here the test goes on
  // with the font as it is.
  EXPECT_EQ(error, "");
  return font;
}

TEST(ReferencePicture, EveryCharacterInManyColoursHalfWayThroughARow) {
  pc::Machine m;
  BlankState(m, 0x07);
  // Rows 1..16 of a wide page: the 256 characters, 16 a row, in cells 2 apart; the colours
  // turn with each cell, and row 9 blinks. In frame 40 blinking text is hidden and the cursor shown.
  m.crtc.regs[kCrtcOffset] = 0x50;
  for (int c = 0; c < 256; ++c) {
    int row = 1 + c / 16;
    // Characters take columns 4 to 34, which keeps them clear of the frame that starts at column
    // 40.
    int column = 4 + (c % 16) * 2;
    // The mask keeps bit 7 clear, so blinking is switched on only by the next line, for row 9,
    // which holds characters 128 to 143.
    auto attribute = static_cast<uint8_t>((c * 5 + 1) & 0x7F);
    if (row == 9) attribute |= 0x80;
    PutCell(m, row * 160 + column, static_cast<uint8_t>(c), attribute);
  }
  // A frame of line-drawing characters whose ninth column joins them.
  for (int column = 40; column < 76; ++column) {
    PutCell(m, 2 * 160 + column, 0xCD, 0x1B);
    PutCell(m, 14 * 160 + column, 0xC4, 0x1B);
  }
  for (int row = 3; row < 14; ++row) {
    PutCell(m, row * 160 + 40, 0xB3, 0x1B);
    PutCell(m, row * 160 + 75, 0xBA, 0x1B);
  }
  // The corners come after the edges, because the loop for the top and bottom edges also filled
  // columns 40 and 75.
  PutCell(m, 2 * 160 + 40, 0xD5, 0x1B);
  PutCell(m, 2 * 160 + 75, 0xBB, 0x1B);
  PutCell(m, 14 * 160 + 40, 0xC0, 0x1B);
  PutCell(m, 14 * 160 + 75, 0xBD, 0x1B);
  for (int column = 0; column < 80; ++column) PutCell(m, 25 * 160 + column, 0xB1, 0x4E);  // row 25: shows below
  m.crtc.regs[kCrtcCursorStart] = 0x0D;
  m.crtc.regs[kCrtcCursorLow] = 0x10;
  m.crtc.regs[kCrtcPresetRowScan] = 6;
  // Frame 40 is the ninth of the cursor's 32-frame cycle, in its visible half, and lies in 32..63,
  // where blinking text is hidden.
  ExpectReferencePicture(Render(m, Unifont(), 40), "characters");
}

TEST(ReferencePicture, TitleScreen) {
  qrbtest::TempDir dir;
  pc::Machine m;
  qrbtest::ProgramRun run = qrbtest::RunProgramScript(m, dir.Path(), "Esc");
  ASSERT_EQ(run.exitCode, 0);
  // The machine is drawn as the run left it. The frame comes from the machine's own clock, so
  // blinking is shown in the phase that the run ended in.
  ExpectReferencePicture(Render(m, Unifont(), pc::FrameAt(pc::NowNs(m))), "title");
}

TEST(ReferencePicture, ArticleHalfWayThroughALine) {
  qrbtest::TempDir dir;
  std::vector<std::string> lines = qrbtest::NumberedLines(60);
  lines[2] = "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=";
  lines[5] = "  Some *highlighted* text, \"quoted\" and [bracketed] on a line of its own";
  // The article has to be in the folder before the program starts, because the machine's directory
  // is pointed there for the run.
  qrbtest::WriteArticle(dir.Path() + "/QRB_REP1.DAT", lines);
  qrb::ScriptParse script = qrb::ParseScript("Enter Down Down");
  ASSERT_EQ(script.status.Reason(), "");
  qrb::ReplayHost host(script.steps);
  Font font = Unifont();
  std::map<int, Picture> byPresetRowScan;  // the frames of the second line's move
  int moves = 0;
  // Called during the run with the machine as it is in that frame. The function refers to the
  // font, the counter and the map, so these have to live until RunProgram returns.
  host.onFrame = [&](pc::Machine& machine, uint64_t frame) {
    int p = pc::PresetRowScan(machine);
    // Value 1 marks the start of a move. The count goes up before the test below, so the first
    // frame of the second move is kept as well; this relies on 1 showing for a single frame in
    // each move.
    if (p == 1) ++moves;
    if (moves == 2 && p != 0) qrb::RenderFrame(machine, frame, font, byPresetRowScan[p]);
  };
  pc::Machine m;
  m.dos.directory = dir.Path();
  pc::RunProgram(m, host, ProgramMain);
  // Besides the smooth movement this makes sure that entry 8 exists. Otherwise the [] below would
  // quietly add an empty picture and compare that.
  ASSERT_EQ(byPresetRowScan.size(), 15u) << "Preset Row Scan 1..15, a frame each";
  ExpectReferencePicture(byPresetRowScan[8], "scroll");
}

}  // namespace
