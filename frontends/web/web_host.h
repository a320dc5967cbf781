// The web page's host: it draws each frame as the platform finishes it and hands the picture to
// the page, takes the keys the page saw, and yields to the browser whenever the program waits, so
// that the page's events and animation frames run between the machine's frames.
#pragma once

#include <cstdint>
#include <vector>

#include "frontends/picture/font.h"
#include "frontends/common/shown_state.h"
#include "frontends/picture/render.h"
#include "frontends/web/page_calls.h"
#include "platform/emulated/machine.h"

namespace qrb {

class WebHost : public pc::Host {
 public:
  explicit WebHost(const Font& font);

  void Idle(pc::Machine& machine) override;
  void FrameDone(pc::Machine& machine, uint64_t frame) override;
  void SleepUntil(pc::Machine& machine, int64_t deadlineNs) override;

  // The program has ended: its last screen is drawn and stays on the page, and the machine's
  // counts are kept, so that the figures go on counting from load across runs.
  void RunEnded(const pc::Machine& machine);

 private:
  void TakeKeys(pc::Machine& machine);
  // Draws frame `frame` of the machine into the canvas's bytes and hands them to the page.
  void Show(const pc::Machine& machine, uint64_t frame);
  void Report(const pc::Machine& machine);

  const Font& font_;
  Picture picture_;
  std::vector<uint32_t> canvasPixels_;  // RGBA bytes, as ImageData holds them
  page::Counts counts_;  // pictures and render time since load
  page::Counts endedRuns_;  // retrace counts of the runs that ended

  ShownState shown_;  // so that an idle wait draws only when something changed
};

}  // namespace qrb
