// The VGA's picture of colour text mode 3, dot for dot: 720x400, 80 columns of 9-dot cells and
// 16-line character rows, as the CRT controller scans them out of text memory. The window and
// the PNG pictures are both drawn by RenderFrame, so the two always agree.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "frontends/picture/font.h"
#include "platform/emulated/display.h"
#include "platform/emulated/machine.h"

namespace qrb {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = kScanLinesPerRow;
inline constexpr int kPictureWidth = kScreenColumns * kCellWidth;  // 720
inline constexpr int kPictureHeight = kScreenRows * kCellHeight;  // 400

// The attribute controller's 16 colours as mode 3 programs its palette, 0xRRGGBB.
inline constexpr std::array<uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

using pc::CursorBlinkOn;
using pc::kCursorBlinkFrames;
using pc::kTextBlinkFrames;
using pc::TextBlinkOn;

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

}  // namespace qrb
