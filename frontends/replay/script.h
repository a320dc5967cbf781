// The scripted runner's key script: key names, quoted characters, xN repeats, [ groups ] and Snap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/common/keys.h"

namespace qrb {

// One step of a script: keys typed together (a single key is a group of one), or a screen dump.
struct ScriptStep {
  bool snap = false;
  std::vector<PcKey> keys;
};

struct ScriptParse {
  std::vector<ScriptStep> steps;
  std::string error;  // empty when the script is good; else what is wrong and where
};

// Words are separated by blanks; "#" starts a comment to the end of the line.
ScriptParse ParseScript(const std::string& text);

}  // namespace qrb
