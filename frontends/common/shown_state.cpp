/*
 * Tells a front end whether the picture it last drew still holds: Remember records what was drawn,
 * Changed compares the machine with it.
 */
#include "frontends/common/shown_state.h"

#include "platform/emulated/display.h"

namespace qrb {

// Reduces the row scan to what this host can show, so a scroll too fine for it is no change.
std::array<uint8_t, pc::kCrtcRegisterCount> ShownState::Seen(const pc::Machine& machine) const {
  std::array<uint8_t, pc::kCrtcRegisterCount> regs = machine.crtc.regs;
  if (scanLines_ == ScanLines::kWholeRows) {
    regs[kCrtcPresetRowScan] = static_cast<uint8_t>(pc::RowsScrolledBy(pc::PresetRowScan(machine)));
  } else if (scanLines_ == ScanLines::kNone) {
    regs[kCrtcPresetRowScan] = 0;
  }
  return regs;
}

bool ShownState::Changed(const pc::Machine& machine, uint64_t frame) const {
  // Until the first Remember there is nothing to compare with, so everything counts as changed.
  if (!valid_ || textChanges_ != machine.textMemoryChanges || regs_ != Seen(machine)) return true;
  return blink_ == Blink::kFollowed && (cursorOn_ != pc::CursorBlinkOn(frame) || blinkOn_ != pc::TextBlinkOn(frame));
}

void ShownState::Remember(const pc::Machine& machine, uint64_t frame) {
  valid_ = true;
  textChanges_ = machine.textMemoryChanges;
  regs_ = Seen(machine);
  cursorOn_ = pc::CursorBlinkOn(frame);
  blinkOn_ = pc::TextBlinkOn(frame);
}

}  // namespace qrb
