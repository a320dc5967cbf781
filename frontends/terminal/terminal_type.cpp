#include "terminal_type.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
// term.h defines a macro for every terminfo capability: it stays in this file.
#include <term.h>

namespace qrb {
namespace {

// A string capability of the terminal type set up last, or nullptr where it has none.
const char* StringCapability(const char* name) {
  // tigetstr tells an absent capability (nullptr) from a name that is no string one ((char*)-1).
  char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

std::string Capability(const char* name) {
  const char* value = StringCapability(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool Has(const char* name) { return StringCapability(name) != nullptr && *StringCapability(name) != '\0'; }

bool Flag(const char* name) { return tigetflag(name) > 0; }

// The PC's sixteen colours need sixteen settable ones and a pair for each attribute's two.
constexpr int kSixteenColours = 16;
constexpr int kSixteenPairs = 128;
constexpr int kEightColours = 8;
constexpr int kEightPairs = 64;

TerminalAbilities Abilities() {
  int colours = tigetnum("colors");
  int pairs = tigetnum("pairs");
  bool settable = Has("setaf") || Has("setf");
  TerminalAbilities abilities;
  abilities.depth = settable && colours >= kSixteenColours && pairs >= kSixteenPairs ? ColourDepth::kSixteen
                    : settable && colours >= kEightColours && pairs >= kEightPairs   ? ColourDepth::kEight
                                                                                     : ColourDepth::kNone;
  abilities.backColourErase = Flag("bce");
  abilities.eraseCharacters = Has("ech");
  abilities.scrollRegion = Has("csr");
  abilities.scrollUpMany = Has("indn");
  abilities.scrollDownMany = Has("rin");
  abilities.repeatCharacter = Has("rep");
  abilities.lastCellScrolls = Flag("am") && !Flag("xenl");
  return abilities;
}

}  // namespace

Status ReadTerminalType(const char* type, int fd, TerminalType& out) {
  if (type == nullptr || *type == '\0') return Status::Failure("TERM is not set, so the terminal's kind is unknown");
  int status = 0;
  if (setupterm(type, fd, &status) != OK) {
    return Status::Failure(std::string("cannot drive a terminal of type '") + type + "': terminfo has no entry for it");
  }
  // Without it every row would be written after the last, and the screen would fall apart.
  bool addressable = StringCapability("cup") != nullptr;
  out.abilities = Abilities();
  out.enter = Capability("smcup");
  out.leave = Capability("rmcup");
  out.restore = Capability("sgr0") + Capability("cnorm") + Capability("rmkx") + kResetModes + out.leave;
  del_curterm(cur_term);
  cur_term = nullptr;
  if (!addressable) {
    return Status::Failure(std::string("cannot drive a terminal of type '") + type +
                           "': it has no cursor addressing (terminfo capability cup)");
  }
  return Status();
}

}  // namespace qrb
