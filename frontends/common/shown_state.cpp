#include "frontends/common/shown_state.h"

#include "platform/emulated/display.h"

namespace qrb {

bool ShownState::Changed(const pc::Machine& machine, uint64_t frame) const {
  return !valid_ || cursorOn_ != pc::CursorBlinkOn(frame) || blinkOn_ != pc::TextBlinkOn(frame) ||
         regs_ != machine.crtc.regs || textChanges_ != machine.textMemoryChanges;
}

void ShownState::Remember(const pc::Machine& machine, uint64_t frame) {
  valid_ = true;
  textChanges_ = machine.textMemoryChanges;
  regs_ = machine.crtc.regs;
  cursorOn_ = pc::CursorBlinkOn(frame);
  blinkOn_ = pc::TextBlinkOn(frame);
}

}  // namespace qrb
