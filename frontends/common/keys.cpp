#include "keys.h"

#include "platform/machine.h"

namespace qrb {

const NamedKey* FindNamedKey(std::string_view name) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const NamedKey& key : kNamedKeys) {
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

}  // namespace qrb
