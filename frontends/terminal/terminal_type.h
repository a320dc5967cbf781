// Whether terminfo describes a terminal type, asked apart from ncurses' screens: newterm, on a
// type it cannot find, fails without freeing what it had set up.
#pragma once

namespace qrb {

// True when terminfo has an entry for type; fd is the terminal it would drive.
bool KnownTerminalType(const char* type, int fd);

}  // namespace qrb
