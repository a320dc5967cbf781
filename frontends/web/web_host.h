// The web page's host: it draws each frame as the platform finishes it and hands the picture to
// the page, takes the keys the page saw, and yields to the browser whenever the program waits, so
// that the page's events and animation frames run between the machine's frames.
//
// While the program waits for a key and its screen stands still, nothing can change on it but
// the blink (the cursor, and text with the blink bit), every 16 frames: the host then yields
// until the next blink turn that shows, or a key, whichever comes first, and draws each blink
// phase of a screen only once. A hidden page waits for a key or for being shown again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontends/common/shown_state.h"
#include "frontends/picture/font.h"
#include "frontends/picture/render.h"
#include "frontends/web/page_calls.h"
#include "platform/emulated/machine.h"

namespace qrb {

// The machine's screen, blink aside: text memory (by its count of changes) and the CRT
// controller's registers. A ShownState always asked about the same frame compares those alone.
class ScreenState {
 public:
  bool Changed(const pc::Machine& machine) const { return state_.Changed(machine, 0); }
  void Remember(const pc::Machine& machine) { state_.Remember(machine, 0); }
  void Forget() { state_.Forget(); }

 private:
  ShownState state_;
};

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
  // Hands the page the picture of frame `frame` of the machine, drawn now or kept from before.
  void Show(const pc::Machine& machine, uint64_t frame);
  void Report(const pc::Machine& machine);
  // How long the page may wait for a key before the screen can look different, in ms; none
  // while nothing can change.
  std::optional<double> IdleWaitMs(const pc::Machine& machine, bool settled) const;

  // The canvas's bytes of a picture, RGBA as ImageData holds them, and what it was drawn from.
  struct CanvasPicture {
    ShownState drawnFrom;
    std::vector<uint32_t> pixels;
  };

  const Font& font_;
  Picture picture_;
  // The last pictures drawn: a screen that stands still shows its blink phases in turn, each
  // drawn once. Four hold the phases of the cursor's and the text's blink.
  std::array<CanvasPicture, 4> pictures_;
  std::size_t nextPicture_ = 0;  // the one drawn over next
  // The picture last handed over, which the canvas shows or is about to, and its screen: the
  // same screen in another blink phase changes only the rows that blink.
  const uint32_t* handed_ = nullptr;
  ScreenState handedScreen_;
  page::Counts counts_;  // pictures and render time since load
  page::Counts endedRuns_;  // retrace counts of the runs that ended

  ShownState shown_;  // what the page was last given
  ScreenState atLastIdle_;  // the screen when the program last polled for a key
  ScreenState textSent_;  // the screen whose text the page was last given
};

}  // namespace qrb
