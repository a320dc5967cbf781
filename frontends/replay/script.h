// The scripted runner's key script: key names, quoted characters, xN repeats, [ groups ] and Snap.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frontends/common/keys.h"
#include "frontends/common/status.h"

namespace qrb {

// One step of a script: keys typed together (a single key is a group of one), or a screen dump.
struct ScriptStep {
  bool snap = false;
  std::vector<PcKey> keys;

  static ScriptStep Snap() { return {true, {}}; }
  static ScriptStep Keys(std::vector<PcKey> keys) { return {false, std::move(keys)}; }
};

struct ScriptParse {
  std::vector<ScriptStep> steps;  // empty when the script is refused
  Status status;                  // what is wrong and where, when the script is refused
};

// The largest N of an xN repeat.
inline constexpr long kMaxRepeat = 100000;
// Keys and Snaps a script may come to once its repeats are counted out: far more than any run
// needs, and a bound on what "[ Down x100000 ] x100000" would otherwise take.
inline constexpr std::size_t kMaxScriptKeys = 1000000;

// Words are separated by blanks; "#" starts a comment to the end of the line.
ScriptParse ParseScript(const std::string& text);

}  // namespace qrb
