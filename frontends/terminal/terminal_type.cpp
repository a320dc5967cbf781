#include "terminal_type.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
// term.h defines a macro for every terminfo capability: it stays in this file.
#include <term.h>

namespace qrb {

bool KnownTerminalType(const char* type, int fd) {
  int status = 0;
  if (setupterm(type, fd, &status) != OK) return false;
  del_curterm(cur_term);
  return true;
}

}  // namespace qrb
