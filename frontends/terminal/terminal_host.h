// The terminal front end's host: it shows each frame as it ends, reads the keyboard while the
// program waits or sleeps, and ends the program on a signal.
#pragma once

#include <cstdint>
#include <vector>

#include "frontends/terminal/terminal_keys.h"
#include "frontends/terminal/terminal_session.h"
#include "platform/display.h"
#include "platform/machine.h"

namespace qrb {

class TerminalHost : public pc::Host {
 public:
  explicit TerminalHost(TerminalSession& session) : session_(session) {}

  // Shows the screen, then waits for a key (at most a second).
  void Idle(pc::Machine& machine) override;
  void FrameDone(pc::Machine& machine, uint64_t frame) override;
  // Sleeps with an eye on the keyboard: keys typed meanwhile go into the BIOS buffer.
  void SleepUntil(pc::Machine& machine, int64_t deadlineNs) override;
  // A long load: a signal ends the program, keys already typed (Ctrl-C among them) go in.
  void Busy(pc::Machine& machine) override;

  // Frames that sent anything to the terminal.
  uint64_t FramesSent() const { return framesSent_; }

 private:
  void Present(pc::Machine& machine);
  // Ends the program on a signal; takes a new terminal size and redraws.
  void CheckSignals(pc::Machine& machine);
  // Reads and decodes input until deadlineNs (monotonic); with stopAtKey, only until a key is in.
  void TakeInput(pc::Machine& machine, int64_t deadlineNs, bool stopAtKey);
  // Hands decoded keys to the keyboard; true when there were any.
  bool Deliver(pc::Machine& machine);

  TerminalSession& session_;
  TerminalKeyDecoder decoder_;
  std::vector<TerminalKey> keys_;
  pc::Screen screen_{};
  uint64_t framesSent_ = 0;
};

}  // namespace qrb
