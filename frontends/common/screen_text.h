// The PC's screen as text on an ANSI (ECMA-48) terminal: which cells show no ink, the PC's colours
// as SGR parameters, and the visible screen as text with colour escapes, as the terminal reader
// leaves it on the terminal's normal screen at its end and the window prints it on stderr.
#pragma once

#include <cstdint>
#include <string>

#include "platform/emulated/display.h"
#include "platform/pc.h"

namespace qrb {

// How many colours the terminal shows: none, eight (bright foregrounds made bold), or sixteen.
enum class ColourDepth : uint8_t { kNone, kEight, kSixteen };

// The characters whose glyph has no dot set: NUL and the blank, and 0xFF, the no-break blank. A
// cell of one shows only its background.
constexpr bool ShowsNoInk(uint8_t character) { return character == 0x00 || character == 0x20 || character == 0xFF; }

// The ANSI colour number (0-15) of PC colour 0-15. The PC counts blue as bit 0 and red as bit 2,
// ANSI the other way round, so 1 (blue) is ANSI 4, 4 (red) is ANSI 1, 3 (cyan) is ANSI 6 and
// 6 (brown) is ANSI 3; bit 3 (bright) is the same in both.
constexpr uint8_t AnsiColour(uint8_t pcColour) {
  constexpr uint8_t kSwapRedBlue[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return static_cast<uint8_t>(kSwapRedBlue[pcColour & kBackgroundColours] | (pcColour & kColourBright));
}

// The SGR parameter that sets PC colour 0-15 as the foreground (30-37, the bright ones 90-97),
// and PC colour 0-7 as the background (40-47).
constexpr int ForegroundSgr(uint8_t pcColour) {
  uint8_t ansi = AnsiColour(pcColour);
  return ansi < 8 ? 30 + ansi : 90 + ansi - 8;
}
constexpr int BackgroundSgr(uint8_t pcColour) { return 40 + AnsiColour(pcColour & kBackgroundColours); }

// The SGR sequence that shows cells of this attribute: foreground bits 0-3, background bits 4-6.
// The blink bit is not shown. Empty for kNone.
std::string AttributeSgr(uint8_t attribute, ColourDepth depth);

// The rows of screen, each from its first cell to its last visible one (a cell that shows no ink
// on black is not), in the colours of its attributes, ending in a reset and a line end. Rows
// below the last one with anything visible are left out, so the prompt that follows comes right
// under the picture.
std::string ScreenText(const pc::Screen& screen, ColourDepth depth);

// The rows of screen as UTF-8, every one of its 80 characters (trailing blanks kept), each ended
// by a line end: the screen's text as the replay's dumps and the web page give it.
std::string ScreenLines(const pc::Screen& screen);

}  // namespace qrb
