// The scripted runner's screen dump and register trace, in the fixed formats other tools read.
#pragma once

#include <string>
#include <vector>

#include "platform/emulated/machine.h"

namespace qrb {

// 25 lines of the 80 visible characters (UTF-8, trailing blanks kept), an empty line, 25 lines
// of 80 attributes as two lowercase hex digits each, then
// "cursor C,R start S offset O prs P" and an empty line.
std::string ScreenDump(const pc::Machine& machine);

// One line for a trace entry: "frame=N crtc[0xII]=0xVV" or "frame=N mode 3".
std::string TraceLine(const pc::TraceEntry& entry);

}  // namespace qrb
