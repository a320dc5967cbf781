// The VGA's picture of colour text mode 3, dot for dot: 720x400, 80 columns of 9-dot cells and
// 16-line character rows, as the CRT controller scans them out of text memory. The window and
// the PNG pictures are both drawn by RenderFrame, so the two always agree.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "frontends/picture/font.h"
#include "platform/machine.h"

namespace qrb {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = kScanLinesPerRow;
inline constexpr int kPictureWidth = kScreenColumns * kCellWidth;  // 720
inline constexpr int kPictureHeight = kScreenRows * kCellHeight;  // 400

// The attribute controller's 16 colours as mode 3 programs its palette, 0xRRGGBB.
inline constexpr std::array<uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The PC's blink clocks, in frames: the cursor toggles every 16, blinking text every 32.
inline constexpr uint64_t kCursorBlinkFrames = 16;
inline constexpr uint64_t kTextBlinkFrames = 32;

// Whether frame `frame` falls in the half of each blink period that shows the cursor, or the
// foreground of blinking text.
constexpr bool CursorBlinkOn(uint64_t frame) { return (frame / kCursorBlinkFrames) % 2 == 0; }
constexpr bool TextBlinkOn(uint64_t frame) { return (frame / kTextBlinkFrames) % 2 == 0; }

// Pixels as 0xRRGGBB, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  Picture() = default;
  Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}
  uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
  bool operator==(const Picture&) const = default;
};

// The picture the display shows in frame `frame` of the machine's display state: text memory,
// Start Address, Offset, Preset Row Scan and the cursor registers. Scan line y shows character
// row (y + Preset Row Scan) / 16, at its line (y + Preset Row Scan) % 16. A cell's ninth dot
// repeats its eighth for the line-drawing characters 0xC0..0xDF, so that their strokes join, and
// is background for every other character. Attribute bits 0-3 are the foreground, 4-6 the
// background, and bit 7 blinks the foreground; the cursor is drawn in the foreground colour over
// the whole cell width.
void RenderFrame(const pc::Machine& machine, uint64_t frame, const Font& font, Picture& picture);

// What the last picture was drawn from: everything RenderFrame reads of the machine (text memory
// by the machine's count of its changes, so nothing of it is copied or compared), and the blink
// phases of its frame; a host that waits idle draws again only when one of them changed.
class ShownState {
 public:
  // True until the first Remember, and whenever frame `frame` of the machine would be drawn
  // differently from the picture remembered.
  bool Changed(const pc::Machine& machine, uint64_t frame) const;
  void Remember(const pc::Machine& machine, uint64_t frame);

 private:
  bool valid_ = false;
  uint64_t textChanges_ = 0;
  std::array<uint8_t, pc::kCrtcRegisterCount> regs_{};
  bool cursorOn_ = false;
  bool blinkOn_ = false;
};

}  // namespace qrb
