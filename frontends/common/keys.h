// Keys by name, as the key script writes them and the front ends deliver them: the character the
// BIOS gives (0 for an extended key) and the scan code.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc.h"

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

// A key by name: Ctrl-Break among them, as the one key that is no character and scan code.
struct NamedKey {
  std::string_view name;
  uint8_t character;
  uint8_t scanCode;
  bool ctrlBreak = false;
  constexpr PcKey Key() const { return {character, scanCode, ctrlBreak}; }
};

inline constexpr NamedKey kNamedKeys[] = {
    {"Up", 0, kScanUp},
    {"Down", 0, kScanDown},
    {"Left", 0, kScanLeft},
    {"Right", 0, kScanRight},
    {"PgUp", 0, kScanPageUp},
    {"PgDn", 0, kScanPageDown},
    {"Home", 0, kScanHome},
    {"End", 0, kScanEnd},
    {"Insert", 0, kScanInsert},
    {"Delete", 0, kScanDelete},
    {"Enter", kKeyEnter, kScanEnter},
    {"Esc", kKeyEsc, kScanEsc},
    {"Tab", kKeyTab, kScanTab},
    {"Backspace", kKeyBackspace, kScanBackspace},
    {"F1", 0, kScanF1},
    {"F2", 0, kScanF1 + 1},
    {"F3", 0, kScanF1 + 2},
    {"F4", 0, kScanF1 + 3},
    {"F5", 0, kScanF1 + 4},
    {"F6", 0, kScanF1 + 5},
    {"F7", 0, kScanF1 + 6},
    {"F8", 0, kScanF1 + 7},
    {"F9", 0, kScanF1 + 8},
    {"F10", 0, kScanF1 + 9},
    {"CtrlBreak", 0, 0, true},
};

// The key of that name (case ignored), or nullptr.
const NamedKey* FindNamedKey(std::string_view name);

}  // namespace qrb
