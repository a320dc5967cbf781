// What terminfo says of a terminal type, read once before the terminal is touched: whether qrb
// can draw on it, what it can do beyond that, and the strings that take it into the alternate
// screen and back.
#pragma once

#include <string>

#include "frontends/common/status.h"
#include "frontends/terminal/frame_encoder.h"

namespace qrb {

struct TerminalType {
  TerminalAbilities abilities;
  std::string enter;  // into the alternate screen (smcup)
  std::string leave;  // back to the normal screen (rmcup)
  // What a signal that ends the program at once sends before it goes: the strings that end
  // attributes, show the cursor, leave keypad mode, end the modes qrb sets and leave the
  // alternate screen, in that order.
  std::string restore;
};

// The modes qrb sets beyond terminfo's, as it takes the terminal and gives it back: the
// alternate scroll mode, in which the alternate screen gets a wheel notch as an arrow key.
inline constexpr char kSetModes[] = "\x1b[?1007h";
inline constexpr char kResetModes[] = "\x1b[?1007l";

// Reads what terminfo has for type (TERM's value, or nullptr when it is not set) on the terminal
// fd. It must be a type terminfo knows, and it must be able to put the cursor anywhere, since the
// reader draws its 25 rows in place: the reason, worded for the user, when it cannot.
Status ReadTerminalType(const char* type, int fd, TerminalType& out);

}  // namespace qrb
