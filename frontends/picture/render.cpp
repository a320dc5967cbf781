#include "render.h"

#include "platform/emulated/display.h"

namespace qrb {
namespace {

bool IsLineDrawing(uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

// For each glyph byte, its eight dots as all-ones (lit) or zero masks, leftmost first.
constexpr std::array<std::array<uint32_t, 8>, 256> kDotMasks = [] {
  std::array<std::array<uint32_t, 8>, 256> masks{};
  for (std::size_t bits = 0; bits < 256; ++bits) {
    for (std::size_t x = 0; x < 8; ++x) masks[bits][x] = (bits & (0x80u >> x)) != 0 ? 0xFFFFFFFFu : 0u;
  }
  return masks;
}();

// What one scan line of one cell looks like besides its character and attribute.
struct CellLineLook {
  bool blinkShown = true;  // the blink clock's visible half: blinking foregrounds are drawn
  bool cursor = false;  // the cursor covers this scan line of this cell
};

// The glyph routine: scan line `line` (0..15) of a cell, 9 dots into out. Inlined into the
// renderer's loop over 32,000 cells a frame.
inline void DrawCellLine(const Font& font, uint8_t character, uint8_t attribute, int line, CellLineLook look,
                         uint32_t* out) {
  uint32_t foreground = kVgaPalette[attribute & kAttributeForeground];
  uint32_t background = kVgaPalette[(attribute >> kAttributeBackgroundShift) & kBackgroundColours];
  if (look.cursor) {
    for (int x = 0; x < kCellWidth; ++x) out[x] = foreground;
    return;
  }
  uint8_t bits = font.glyphs[character][static_cast<std::size_t>(line & (kCellHeight - 1))];
  if ((attribute & kAttributeBlink) != 0 && !look.blinkShown) bits = 0;
  // Without branches, so that a scan line of 80 cells costs little more than its stores.
  uint32_t differ = foreground ^ background;
  const std::array<uint32_t, 8>& dots = kDotMasks[bits];
  for (std::size_t x = 0; x < kGlyphWidth; ++x) out[x] = background ^ (differ & dots[x]);
  uint32_t ninthLit = IsLineDrawing(character) ? (bits & 1u) : 0u;
  out[kGlyphWidth] = background ^ (differ & (0u - ninthLit));
}

}  // namespace

void RenderFrame(const pc::Machine& machine, uint64_t frame, const Font& font, Picture& picture) {
  if (picture.width != kPictureWidth || picture.height != kPictureHeight) {
    picture = Picture(kPictureWidth, kPictureHeight);
  }
  const auto& regs = machine.crtc.regs;
  int presetRowScan = pc::PresetRowScan(machine);
  bool blinkShown = TextBlinkOn(frame);
  bool cursorShown = !pc::CursorHidden(machine) && CursorBlinkOn(frame);
  int cursorStart = regs[kCrtcCursorStart] & kCursorScanLineBits;
  int cursorEnd = regs[kCrtcCursorEnd] & kCursorScanLineBits;
  // The CRT controller compares the cursor location with the address it fetches, in the same
  // 32 KiB the fetch wraps in.
  auto cursorAt = static_cast<uint16_t>((pc::CursorCell(machine) * 2u) & (kTextMemorySize - 1u));

  // The cells of a character row are fetched once for its 16 scan lines.
  std::array<uint16_t, pc::kScreenColumns> cells{};
  int fetchedRow = -1;
  for (int y = 0; y < kPictureHeight; ++y) {
    int scan = y + presetRowScan;
    int row = scan / kCellHeight;
    int line = scan % kCellHeight;
    if (row != fetchedRow) {
      for (int column = 0; column < pc::kScreenColumns; ++column) {
        cells[static_cast<std::size_t>(column)] = pc::DisplayCellOffset(machine, row, column);
      }
      fetchedRow = row;
    }
    bool cursorLine = cursorShown && line >= cursorStart && line <= cursorEnd;
    uint32_t* out = picture.pixels.data() + static_cast<std::size_t>(y) * kPictureWidth;
    for (int column = 0; column < pc::kScreenColumns; ++column) {
      uint16_t at = cells[static_cast<std::size_t>(column)];
      CellLineLook look{blinkShown, cursorLine && at == cursorAt};
      DrawCellLine(font, machine.textMemory[at], machine.textMemory[at + 1u], line, look,
                         out + column * kCellWidth);
    }
  }
}

}  // namespace qrb
