// What the last picture a host showed was drawn from: everything the display reads of the
// machine (text memory by the machine's count of its changes, so nothing of it is copied or
// compared, the CRT controller's registers) and the blink phases of its frame. A host that waits
// idle shows again only when one of them changed.
#pragma once

#include <array>
#include <cstdint>

#include "platform/emulated/machine.h"

namespace qrb {

class ShownState {
 public:
  // What of the display a host's picture follows beyond text memory: the blink phases (a host
  // that shows the cursor steadily, or lets the terminal blink it, does not), and the Preset Row
  // Scan's every scan line, only the whole rows it moves the text by (text in a terminal), or
  // none of it (a picture of the page that the host moves by scan lines itself).
  enum class Blink : uint8_t { kFollowed, kIgnored };
  enum class ScanLines : uint8_t { kEach, kWholeRows, kNone };

  ShownState() = default;
  ShownState(Blink blink, ScanLines scanLines) : blink_(blink), scanLines_(scanLines) {}
  // A host that turns from text to pictures: from the next Changed on, as scanLines says.
  void Follow(ScanLines scanLines) {
    scanLines_ = scanLines;
    valid_ = false;
  }

  // True until the first Remember, and whenever frame `frame` of the machine would be shown
  // differently from what was remembered.
  bool Changed(const pc::Machine& machine, uint64_t frame) const;
  void Remember(const pc::Machine& machine, uint64_t frame);
  // Forgets what was shown, so that the next Changed is true (a redraw of the whole screen).
  void Forget() { valid_ = false; }

 private:
  std::array<uint8_t, pc::kCrtcRegisterCount> Seen(const pc::Machine& machine) const;

  Blink blink_ = Blink::kFollowed;
  ScanLines scanLines_ = ScanLines::kEach;
  bool valid_ = false;
  uint64_t textChanges_ = 0;
  std::array<uint8_t, pc::kCrtcRegisterCount> regs_{};
  bool cursorOn_ = false;
  bool blinkOn_ = false;
};

}  // namespace qrb
