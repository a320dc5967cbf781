/*
 * Formats the emulated machine's screen and its trace entries as text, reading the machine without
 * changing it. Both functions return strings and leave writing them to the caller.
 */
#include "dump.h"

#include <cstdio>

#include "platform/emulated/display.h"
#include "frontends/common/screen_text.h"

namespace qrb {

std::string ScreenDump(const pc::Machine& m) {
  pc::Screen screen;
  pc::VisibleScreen(m, screen);
  std::string out = ScreenLines(screen);
  out += '\n';
  static constexpr char kHex[] = "0123456789abcdef";
  for (int r = 0; r < pc::kScreenRows; ++r) {
    for (int c = 0; c < pc::kScreenColumns; ++c) {
      uint8_t a = screen[r * pc::kScreenColumns + c].attribute;
      // High half first, so attribute 0x1E becomes "1e"; the two digits always keep the columns
      // aligned.
      out += kHex[a >> 4];
      out += kHex[a & 15];
    }
    out += '\n';
  }
  char line[96];
  std::snprintf(line, sizeof line, "cursor %u,%u start %u offset %u prs %u\n\n", pc::CursorColumn(m),
                pc::CursorRow(m), pc::StartAddress(m), pc::RowOffset(m), pc::PresetRowScan(m));
  out += line;
  return out;
}

std::string TraceLine(const pc::TraceEntry& e) {
  char line[64];
  // A mode set carries its mode number in index, and its value is not printed. No newline is
  // added; the caller supplies it.
  if (e.kind == pc::TraceEntry::Kind::kModeSet) {
    std::snprintf(line, sizeof line, "frame=%llu mode %u", static_cast<unsigned long long>(e.frame), e.index);
  } else {
    std::snprintf(line, sizeof line, "frame=%llu crtc[0x%02x]=0x%02x", static_cast<unsigned long long>(e.frame),
                  e.index, e.value);
  }
  return line;
}

}  // namespace qrb
