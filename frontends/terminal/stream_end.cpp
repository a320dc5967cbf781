#include "frontends/terminal/stream_end.h"

namespace qrb {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kStringTerminator = "\x1b\\";
constexpr std::string_view kGraphicsCommand = "\x1b_G";
// The last chunk of a picture sent in chunks: a terminal that got a chunk saying more follow
// (m=1) would take the next command's data for the picture's.
constexpr std::string_view kLastChunk = "\x1b_Gm=0;\x1b\\";

bool StartsString(char introducer) {
  return introducer == '_' || introducer == 'P' || introducer == ']' || introducer == '^';
}

// Whether the last graphics command in written said more chunks follow.
bool ChunksOpen(std::string_view written) {
  std::size_t start = written.rfind(kGraphicsCommand);
  if (start == std::string_view::npos) return false;
  std::string_view control = written.substr(start + kGraphicsCommand.size());
  control = control.substr(0, control.find_first_of(";\x1b"));
  for (std::size_t at = 0; (at = control.find("m=1", at)) != std::string_view::npos; ++at) {
    if (at == 0 || control[at - 1] == ',') return true;
  }
  return false;
}

// What closes the sequence written ends in. What qrb sends holds an ESC only where a sequence
// starts (a command string ends with ESC \), so only what follows the last ESC can be open.
std::string CloseLast(std::string_view written) {
  std::size_t esc = written.rfind(kEsc);
  if (esc == std::string_view::npos) return "";
  std::string_view tail = written.substr(esc + 1);
  if (tail.empty()) return "\\";  // with it a string terminator, harmless outside a string
  if (StartsString(tail[0])) return std::string(kStringTerminator);
  if (tail[0] != '[') return "";
  for (char byte : tail.substr(1)) {
    if (byte >= 0x40 && byte <= 0x7E) return "";
  }
  // A control sequence cut in its parameters: ended as an SGR, which the reset after it undoes.
  return "m";
}

}  // namespace

std::string CloseOpenSequence(std::string_view written) {
  std::string close = CloseLast(written);
  if (ChunksOpen(written)) close += kLastChunk;
  return close;
}

}  // namespace qrb
