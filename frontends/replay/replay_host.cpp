#include "replay_host.h"

#include "frontends/common/exit_codes.h"
#include "frontends/common/frame_clock.h"
#include "frontends/replay/dump.h"

namespace qrb {

void ReplayHost::Idle(pc::Machine& m) {
  while (next_ < steps_.size()) {
    const ScriptStep& step = steps_[next_++];
    if (step.snap) {
      if (onDump) onDump(ScreenDump(m));
      continue;
    }
    // A typist needs at least a frame between two keys; the frame that passes is shown first.
    pc::AdvanceTo(m, NextFrameStartNs(pc::NowNs(m)));
    // A full buffer drops the key, as the BIOS does.
    for (const PcKey& key : step.keys) (void)TypeKey(m, key);
    return;
  }
  ranOut_ = true;
  throw pc::ProgramExit{kScriptRanOutExit};
}

void ReplayHost::FrameDone(pc::Machine& m, uint64_t frame) {
  if (onFrame) onFrame(m, frame);
}

}  // namespace qrb
