// Keys by name, as the key script writes them and the front ends deliver them: the character the
// BIOS gives (0 for an extended key) and the scan code.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {
struct Machine;
}

namespace qrb {

// One key as a front end hands it to the PC: what the BIOS buffer holds for it, or Ctrl-Break,
// which the BIOS does not buffer but signals.
struct PcKey {
  uint8_t character = 0;  // 0 for an extended key
  uint8_t scanCode = 0;
  bool ctrlBreak = false;
  bool operator==(const PcKey&) const = default;
};

// Types key on the machine's keyboard: Ctrl-Break empties the buffer and raises the break; any
// other key goes into the buffer. False when the buffer was full and the key was dropped, as the
// BIOS drops it.
bool TypeKey(pc::Machine& machine, const PcKey& key);

// Types text that a host's keyboard layout already made, as UTF-8: each character the PC has is
// typed as its code page 437 byte with no scan code, the others are dropped; text that is not
// well-formed UTF-8 is typed up to where it stops being so. A full buffer drops keys as TypeKey
// does.
void TypeText(pc::Machine& machine, std::string_view utf8);

struct NamedKey {
  std::string_view name;
  uint8_t character;
  uint8_t scanCode;
};

inline constexpr NamedKey kNamedKeys[] = {
    {"Up", 0, 72},   {"Down", 0, 80},   {"Left", 0, 75}, {"Right", 0, 77}, {"PgUp", 0, 73},
    {"PgDn", 0, 81}, {"Home", 0, 71},   {"End", 0, 79},  {"Insert", 0, 82}, {"Delete", 0, 83},
    {"Enter", 13, 28}, {"Esc", 27, 1},  {"Tab", 9, 15},  {"Backspace", 8, 14}, {"F1", 0, 59},
    {"F2", 0, 60},   {"F3", 0, 61},     {"F4", 0, 62},   {"F5", 0, 63},    {"F6", 0, 64},
    {"F7", 0, 65},   {"F8", 0, 66},     {"F9", 0, 67},   {"F10", 0, 68},
};

// The key of that name (case ignored), or nullptr.
const NamedKey* FindNamedKey(std::string_view name);

}  // namespace qrb
