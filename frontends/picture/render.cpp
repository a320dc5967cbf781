#include "render.h"

#include "platform/display.h"

namespace qrb {
namespace {

bool IsLineDrawing(uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

}  // namespace

void DrawCellLine(const Font& font, uint8_t character, uint8_t attribute, int line, CellLineLook look,
                  uint32_t* out) {
  uint32_t foreground = kVgaPalette[attribute & 0x0F];
  uint32_t background = kVgaPalette[(attribute >> 4) & 0x07];
  if (look.cursor) {
    for (int x = 0; x < kCellWidth; ++x) out[x] = foreground;
    return;
  }
  uint8_t bits = font.glyphs[character][static_cast<std::size_t>(line & (kCellHeight - 1))];
  if ((attribute & 0x80) != 0 && !look.blinkShown) bits = 0;
  for (int x = 0; x < kGlyphWidth; ++x) out[x] = (bits & (0x80 >> x)) != 0 ? foreground : background;
  out[kGlyphWidth] = IsLineDrawing(character) && (bits & 0x01) != 0 ? foreground : background;
}

void RenderFrame(const pc::Machine& machine, uint64_t frame, const Font& font, Picture& picture) {
  if (picture.width != kPictureWidth || picture.height != kPictureHeight) {
    picture = Picture(kPictureWidth, kPictureHeight);
  }
  const auto& regs = machine.crtc.regs;
  int presetRowScan = pc::PresetRowScan(machine);
  bool blinkShown = (frame / kTextBlinkFrames) % 2 == 0;
  bool cursorShown = !pc::CursorHidden(machine) && (frame / kCursorBlinkFrames) % 2 == 0;
  int cursorStart = regs[kCrtcCursorStart] & 0x1F;
  int cursorEnd = regs[kCrtcCursorEnd] & 0x1F;
  // The CRT controller compares the cursor location with the address it fetches, in the same
  // 32 KiB the fetch wraps in.
  auto cursorAt = static_cast<uint16_t>((pc::CursorCell(machine) * 2u) & (kTextMemorySize - 1u));

  for (int y = 0; y < kPictureHeight; ++y) {
    int scan = y + presetRowScan;
    int row = scan / kCellHeight;
    int line = scan % kCellHeight;
    bool cursorLine = cursorShown && line >= cursorStart && line <= cursorEnd;
    uint32_t* out = picture.pixels.data() + static_cast<std::size_t>(y) * kPictureWidth;
    for (int column = 0; column < pc::kScreenColumns; ++column) {
      uint16_t at = pc::DisplayCellOffset(machine, row, column);
      CellLineLook look{blinkShown, cursorLine && at == cursorAt};
      DrawCellLine(font, machine.textMemory[at], machine.textMemory[at + 1u], line, look, out + column * kCellWidth);
    }
  }
}

}  // namespace qrb
