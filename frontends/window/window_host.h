// The window's host: it draws each frame as the platform finishes it and hands the picture to
// the presenter, takes the keyboard while the program waits, and idles in SDL's event wait while
// the program polls an empty keyboard.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/picture/font.h"
#include "frontends/common/shown_state.h"
#include "frontends/picture/render.h"
#include "frontends/window/presenter.h"
#include "platform/emulated/machine.h"

namespace qrb {

// How the frames came out on the program's thread, for QRB_STATS.
struct FrameStats {
  uint64_t framesDone = 0;  // frames the machine finished, each drawn and handed on
  uint64_t idlePictures = 0;  // pictures drawn while the program waited for a key
  uint64_t moves = 0;  // runs of back-to-back frames (a line or page moving)
  uint64_t frameGaps = 0;  // frames inside a run that ended without being drawn
  std::vector<double> intervalsMs;  // between the ends of two frames of one run
  std::vector<double> moveMs;  // from the end of a run's first frame to the end of its last
  double renderMsTotal = 0, renderMsMax = 0;
  uint64_t renders = 0;

  // "name value" lines, with the platform's own retrace counts and what the presenter did.
  std::string Report(const pc::Machine& machine, const PresentStats& shown) const;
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

  const FrameStats& Stats() const { return stats_; }

 private:
  // Keys into the BIOS buffer; the window's close ends the program with exit code 0. Only while
  // the presenter's event turn is held.
  void Handle(pc::Machine& machine, const SDL_Event& event);
  void HandlePending(pc::Machine& machine);
  // Draws frame `frame` of the machine and hands it to the presenter.
  void Show(const pc::Machine& machine, uint64_t frame, const PictureTag& tag);

  Presenter& presenter_;
  const Font& font_;
  Picture picture_;
  FrameStats stats_;
  int64_t lastFrameEndNs_ = 0;
  int64_t moveStartNs_ = 0;
  uint64_t lastFrame_ = 0;
  bool lastAtRetrace_ = false;

  ShownState shown_;  // so that an idle wait draws only when something changed
};

}  // namespace qrb
