// The window's host: it shows each frame as the platform finishes it, takes the keyboard while
// the program waits, and idles in SDL's event wait while the program polls an empty keyboard.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/picture/font.h"
#include "frontends/picture/render.h"
#include "frontends/window/sdl_holders.h"
#include "platform/machine.h"

namespace qrb {

// How the frames came out, for QRB_STATS.
struct FrameStats {
  uint64_t framesShown = 0;  // frames presented as they ended
  uint64_t idlePresents = 0;  // presents while the program waited for a key
  uint64_t moves = 0;  // runs of back-to-back frames (a line or page moving)
  uint64_t frameGaps = 0;  // frames inside a run that ended without being presented
  std::vector<double> intervalsMs;  // between the presents of two frames of one run
  double renderMsTotal = 0, renderMsMax = 0;
  double presentMsTotal = 0, presentMsMax = 0;
  uint64_t renders = 0, presents = 0;

  // "name value" lines, with the platform's own retrace counts and the renderer's name.
  std::string Report(const pc::Machine& machine, const std::string& renderer, bool vsync) const;
};

class WindowHost : public pc::Host {
 public:
  WindowHost(SDL_Renderer* renderer, SDL_Texture* texture, const Font& font);

  void Idle(pc::Machine& machine) override;
  void FrameDone(pc::Machine& machine, uint64_t frame) override;
  void SleepUntil(pc::Machine& machine, int64_t deadlineNs) override;

  const FrameStats& Stats() const { return stats_; }

 private:
  // Keys into the BIOS buffer; the window's close ends the program with exit code 0.
  void Handle(pc::Machine& machine, const SDL_Event& event);
  void HandlePending(pc::Machine& machine);
  // Draws frame `frame` of the machine into the texture and presents it.
  void Show(const pc::Machine& machine, uint64_t frame);
  void Present();
  bool DisplayChanged(const pc::Machine& machine, uint64_t frame) const;
  void Remember(const pc::Machine& machine, uint64_t frame);

  SDL_Renderer* renderer_;
  SDL_Texture* texture_;
  const Font& font_;
  Picture picture_;
  FrameStats stats_;
  bool presentWanted_ = true;  // the window was exposed or resized
  int64_t lastFramePresentNs_ = 0;
  uint64_t lastFrame_ = 0;
  bool lastAtRetrace_ = false;

  // What the last picture was drawn from, so an idle wait presents only when something changed.
  bool shownValid_ = false;
  std::array<uint8_t, kTextMemorySize> shownText_{};
  std::array<uint8_t, pc::kCrtcRegisterCount> shownRegs_{};
  bool shownCursorPhase_ = false;
  bool shownBlinkPhase_ = false;
};

}  // namespace qrb
