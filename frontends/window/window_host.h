// The window's host: it draws each frame as the platform finishes it and hands the picture to
// the presenter, takes the keyboard and the wheel while the program waits, and sleeps in SDL's
// event wait while the program waits for a key: until the next blink phase turns, or at once when
// input comes.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/common/frame_stats.h"
#include "frontends/common/shown_state.h"
#include "frontends/picture/font.h"
#include "frontends/picture/render.h"
#include "frontends/window/presenter.h"
#include "platform/emulated/machine.h"

namespace qrb {

// How the frames came out on the program's thread, for QRB_STATS.
struct FrameTimes {
  uint64_t framesDone = 0;  // frames the machine finished, each drawn and handed on
  uint64_t idlePictures = 0;  // pictures drawn while the program waited for a key
  uint64_t idleWaits = 0;  // sleeps while the program waited for a key and nothing could change
  uint64_t moves = 0;  // runs of back-to-back frames (a line or page moving)
  uint64_t frameGaps = 0;  // frames inside a run that ended without being drawn
  std::vector<double> intervalsMs;  // between the ends of two frames of one run
  std::vector<double> moveMs;  // from the end of a run's first frame to the end of its last
  double renderMsTotal = 0, renderMsMax = 0;
  uint64_t renders = 0;

  // Adds the figures, with what the presenter did, as "name value" lines.
  void AddTo(FrameStats& stats, const PresentStats& shown) const;
};

class WindowHost : public pc::Host {
 public:
  WindowHost(Presenter& presenter, const Font& font);

  void Idle(pc::Machine& machine) override;
  void FrameDone(pc::Machine& machine, uint64_t frame) override;
  void SleepUntil(pc::Machine& machine, int64_t deadlineNs) override;
  // A long file read: the window's events are taken as they come, so that its close, the
  // signals SDL turns into it and a Ctrl-C are acted on during the read too.
  void Busy(pc::Machine& machine) override;

  const FrameTimes& Times() const { return times_; }

 private:
  // Keys and wheel notches into the BIOS buffer; the window's close ends the program with exit
  // code 0. Only while the presenter's event turn is held.
  void Handle(pc::Machine& machine, const SDL_Event& event);
  void HandleKey(pc::Machine& machine, const SDL_KeyboardEvent& key);
  void HandleWheel(pc::Machine& machine, const SDL_MouseWheelEvent& wheel);
  void HandlePending(pc::Machine& machine);
  // Draws frame `frame` of the machine into picture_.
  void Render(const pc::Machine& machine, uint64_t frame);
  // Draws frame `frame` of the machine and hands it to the presenter.
  void Show(const pc::Machine& machine, uint64_t frame, const PictureTag& tag);
  // The program polled an empty keyboard twice with nothing done in between: it waits for a key.
  bool WaitsForKey(const pc::Machine& machine) const;
  void NoteIdle(const pc::Machine& machine);
  // SDL's event wait, until input comes or the host's clock reaches untilNs.
  void WaitForInput(pc::Machine& machine, int64_t untilNs);

  Presenter& presenter_;
  const Font& font_;
  Picture picture_;
  FrameTimes times_;
  int64_t lastFrameEndNs_ = 0;
  int64_t moveStartNs_ = 0;
  uint64_t lastFrame_ = 0;
  bool lastAtRetrace_ = false;
  double wheelNotches_ = 0;  // wheel travel not yet typed as a key: less than one notch either way

  ShownState shown_;  // so that an idle wait draws only when something changed
  // What the machine was at the end of the last Idle, to tell a key wait from a busy poll.
  bool idleNoted_ = false;
  uint64_t idleFramesDone_ = 0;
  uint64_t idleTextChanges_ = 0;
  std::array<uint8_t, pc::kCrtcRegisterCount> idleRegs_{};
};

}  // namespace qrb
