// The terminal reader's name for the screen as text, which lives in the front ends' kit.
#pragma once

#include <string>

#include "frontends/common/screen_text.h"

namespace qrb {

// What qrb leaves on the terminal's normal screen when it ends (ScreenText).
inline std::string AnsiScreen(const pc::Screen& screen, ColourDepth depth) { return ScreenText(screen, depth); }

}  // namespace qrb
