// What terminfo says of a terminal type: whether qrb can draw on it, and its string capabilities.
#pragma once

#include <string>

#include "frontends/common/status.h"

namespace qrb {

// A string capability of the terminal type set up last (setupterm), or nullptr where it has none.
const char* StringCapability(const char* name);

// Whether qrb can draw on a terminal of type (TERM's value, or nullptr when it is not set): it
// must be one terminfo knows, and it must be able to put the cursor anywhere, since the reader
// draws its 25 rows in place. The reason, worded for the user, when it cannot. On success
// restore gets the terminal's strings that end attributes, show the cursor, leave keypad mode
// and leave the alternate screen, in that order: what a signal that ends the program at once
// sends before it goes.
Status UsableTerminalType(const char* type, int fd, std::string& restore);

}  // namespace qrb
