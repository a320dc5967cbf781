/*
 * Finds keys by name and puts keys or whole text into the emulated machine's keyboard buffer.
 */
#include "keys.h"

#include "frontends/common/utf8.h"
#include "platform/cp437.h"
#include "platform/emulated/machine.h"

namespace qrb {

const NamedKey* FindNamedKey(std::string_view name) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const NamedKey& key : kNamedKeys) {
    // Equal sizes keep key.name[i] in range below and stop "F1" from matching "F10".
    if (key.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(key.name[i]) == lower(name[i]);
    if (same) return &key;
  }
  return nullptr;
}

bool TypeKey(pc::Machine& machine, const PcKey& key) {
  if (key.ctrlBreak) {
    pc::PushCtrlBreak(machine);
    return true;
  }
  return pc::PushKey(machine, key.character, key.scanCode);
}

void TypeText(pc::Machine& machine, std::string_view utf8) {
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < utf8.size() && DecodeUtf8(utf8, pos, cp)) {
    int b = UnicodeToCp437(cp);
    // Zero is dropped too: a character of 0 stands for an extended key, not for text.
    if (b > 0) pc::PushKey(machine, static_cast<uint8_t>(b), 0);
  }
}

}  // namespace qrb
