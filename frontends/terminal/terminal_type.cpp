#include "terminal_type.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
// term.h defines a macro for every terminfo capability: it stays in this file.
#include <term.h>

namespace qrb {

const char* StringCapability(const char* name) {
  // tigetstr tells an absent capability (nullptr) from a name that is no string one ((char*)-1).
  char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

Status UsableTerminalType(const char* type, int fd, std::string& restore) {
  if (type == nullptr || *type == '\0') return Status::Failure("TERM is not set, so the terminal's kind is unknown");
  int status = 0;
  if (setupterm(type, fd, &status) != OK) {
    return Status::Failure(std::string("cannot drive a terminal of type '") + type + "': terminfo has no entry for it");
  }
  // Without it every row would be written after the last, and the screen would fall apart.
  bool addressable = StringCapability("cup") != nullptr;
  restore.clear();
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    if (const char* value = StringCapability(name)) restore += value;
  }
  del_curterm(cur_term);
  if (!addressable) {
    return Status::Failure(std::string("cannot drive a terminal of type '") + type +
                           "': it has no cursor addressing (terminfo capability cup)");
  }
  return Status();
}

}  // namespace qrb
