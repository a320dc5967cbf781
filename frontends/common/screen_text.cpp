/*
 * Turns the 80-column cell grid into terminal text, with colour escapes or plain. ScreenText first
 * finds where each row's visible part ends, then writes the cells up to there, with an escape only
 * where the colours change.
 */
#include "frontends/common/screen_text.h"

#include "frontends/common/utf8.h"

namespace qrb {
namespace {

// A blank on blue (0x17) is visible, a blank on black (0x07) is not.
bool Visible(const pc::ScreenCell& cell) {
  return !ShowsNoInk(cell.character) || (cell.attribute & kAttributeBackground) != 0;
}

}  // namespace

// Each sequence starts with 0, which clears the bold a bright cell before it may have set.
// Attribute 0x1E, yellow on blue, gives "0;1;33;44" in eight colours and "0;93;44" in sixteen.
std::string AttributeSgr(uint8_t attribute, ColourDepth depth) {
  uint8_t foreground = attribute & kAttributeForeground;
  uint8_t background = (attribute & kAttributeBackground) >> kAttributeBackgroundShift;
  std::string sgr;
  switch (depth) {
    case ColourDepth::kNone:
      return sgr;
    case ColourDepth::kEight:
      sgr = "\x1b[0;";
      if (foreground & kColourBright) sgr += "1;";
      sgr += std::to_string(ForegroundSgr(foreground & kBackgroundColours));
      break;
    case ColourDepth::kSixteen:
      sgr = "\x1b[0;" + std::to_string(ForegroundSgr(foreground));
      break;
  }
  sgr += ";" + std::to_string(BackgroundSgr(background)) + "m";
  return sgr;
}

std::string ScreenText(const pc::Screen& screen, ColourDepth depth) {
  int lastRow = -1;
  int rowEnd[pc::kScreenRows] = {};
  for (int r = 0; r < pc::kScreenRows; ++r) {
    for (int c = 0; c < pc::kScreenColumns; ++c) {
      if (Visible(screen[static_cast<std::size_t>(r * pc::kScreenColumns + c)])) rowEnd[r] = c + 1;
    }
    if (rowEnd[r] > 0) lastRow = r;
  }
  std::string out;
  for (int r = 0; r <= lastRow; ++r) {
    // No attribute equals -1, so each row sets its colours anew after the reset that ended the row
    // above.
    int previous = -1;
    for (int c = 0; c < rowEnd[r]; ++c) {
      const pc::ScreenCell& cell = screen[static_cast<std::size_t>(r * pc::kScreenColumns + c)];
      int shown = cell.attribute & kAttributeColours;
      if (shown != previous) {
        out += AttributeSgr(cell.attribute, depth);
        previous = shown;
      }
      AppendCp437(out, cell.character);
    }
    if (depth != ColourDepth::kNone) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

std::string ScreenLines(const pc::Screen& screen) {
  std::string text;
  // A code page 437 character takes at most three bytes in UTF-8; each row adds a line end.
  text.reserve(screen.size() * 3 + pc::kScreenRows);
  for (std::size_t i = 0; i < screen.size(); ++i) {
    AppendCp437(text, screen[i].character);
    if ((i + 1) % pc::kScreenColumns == 0) text += '\n';
  }
  return text;
}

}  // namespace qrb
