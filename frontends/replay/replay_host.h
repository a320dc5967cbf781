// The scripted runner's host: a virtual clock, keys typed from a script whenever the program
// polls an empty keyboard, and screen dumps at Snap and at the end.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "frontends/common/exit_codes.h"
#include "frontends/replay/script.h"
#include "platform/emulated/machine.h"

namespace qrb {

class ReplayHost : public pc::Host {
 public:
  explicit ReplayHost(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

  // Called with each screen dump (at Snap); the runner appends them to its screen file.
  std::function<void(const std::string&)> onDump;
  // Called with each finished frame, for pictures of chosen frames.
  std::function<void(pc::Machine&, uint64_t)> onFrame;

  void Idle(pc::Machine& machine) override;
  void FrameDone(pc::Machine& machine, uint64_t frame) override;

  // True when the program ended because it waited for a key after the script's last step.
  bool ScriptRanOut() const { return ranOut_; }

  static constexpr int kScriptRanOutExit = exit_codes::replay::kScriptEnded;

 private:
  std::vector<ScriptStep> steps_;
  std::size_t next_ = 0;
  bool ranOut_ = false;
};

}  // namespace qrb
