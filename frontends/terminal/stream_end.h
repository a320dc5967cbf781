// The end of what qrb writes to the terminal, however it is cut short: a write given up half way
// (an end signal while the terminal reads slowly) may stop inside an escape sequence or a
// graphics command, which would swallow whatever comes next. What is written after it first
// closes what is open.
#pragma once

#include <string>
#include <string_view>

namespace qrb {

// The bytes that close whatever sequence the terminal is inside after reading written: the
// string terminator for an open command string (ESC _ ... or ESC P ...), an SGR final for a cut
// control sequence (a reset follows it at the end), the rest of a string terminator for a lone
// ESC; nothing when written ends outside any sequence.
std::string CloseOpenSequence(std::string_view written);

}  // namespace qrb
