// The PC's colours on an ANSI terminal, and the visible screen as text with colour escapes: what
// the terminal front end leaves on the terminal's normal screen when it ends.
#pragma once

#include <cstdint>
#include <string>

#include "platform/emulated/display.h"

namespace qrb {

// How many colours the terminal shows: none, eight (bright foregrounds made bold), or sixteen.
enum class ColourDepth : uint8_t { kNone, kEight, kSixteen };

// The ANSI colour number (0-15) of PC colour 0-15. The PC counts blue as bit 0 and red as bit 2,
// ANSI the other way round, so 1 (blue) is ANSI 4, 4 (red) is ANSI 1, 3 (cyan) is ANSI 6 and
// 6 (brown) is ANSI 3; bit 3 (bright) is the same in both.
constexpr uint8_t AnsiColour(uint8_t pcColour) {
  constexpr uint8_t kSwapRedBlue[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return static_cast<uint8_t>(kSwapRedBlue[pcColour & kBackgroundColours] | (pcColour & kColourBright));
}

// The SGR sequence that shows cells of this attribute: foreground bits 0-3, background bits 4-6.
// The blink bit is not shown. Empty for kNone.
std::string AttributeSgr(uint8_t attribute, ColourDepth depth);

// The rows of screen, each from its first cell to its last visible one (a blank on black is
// not), in the colours of its attributes, ending in a reset and a line end. Rows below the last
// one with anything visible are left out, so the prompt that follows comes right under the
// picture.
std::string AnsiScreen(const pc::Screen& screen, ColourDepth depth);

}  // namespace qrb
