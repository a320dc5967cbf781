// The terminal front end's host: it shows each frame as it ends, reads the keyboard while the
// program waits or sleeps, and ends the program on a signal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/terminal/terminal_keys.h"
#include "frontends/terminal/terminal_replies.h"
#include "frontends/terminal/terminal_session.h"
#include "platform/display.h"
#include "platform/machine.h"

namespace qrb {

// Waits for the keyboard (standard input) through an epoll set made once: a poll would look the
// terminal up and ask its driver afresh at every frame's wait. Where the set cannot be made, a
// poll does the same.
class KeyboardWait {
 public:
  KeyboardWait();
  ~KeyboardWait();
  KeyboardWait(const KeyboardWait&) = delete;
  KeyboardWait& operator=(const KeyboardWait&) = delete;

  // Until input is there or timeout has gone by: 1 (readable tells whether there is input to read,
  // rather than only a hang-up), 0 after the timeout, -1 on an error (errno says which).
  int Wait(const timespec& timeout, bool& readable);

 private:
  int epoll_ = -1;
};

class TerminalHost : public pc::Host {
 public:
  // Unless told to show text, the terminal is asked, after the first frame, whether it draws
  // kitty graphics (and how); its answer comes in with the keys.
  TerminalHost(TerminalSession& session, GraphicsChoice graphics)
      : session_(session), askGraphics_(graphics != GraphicsChoice::kText) {}

  // Shows the screen, then waits for a key (at most a second).
  void Idle(pc::Machine& machine) override;
  void FrameDone(pc::Machine& machine, uint64_t frame) override;
  // Sleeps with an eye on the keyboard (keys typed meanwhile go into the BIOS buffer), or lets the
  // program run ahead through frames that show nothing new.
  void SleepUntil(pc::Machine& machine, int64_t deadlineNs) override;
  // A long load: a signal ends the program, keys already typed (Ctrl-C among them) go in.
  void Busy(pc::Machine& machine) override;

  // Frames that sent anything to the terminal.
  uint64_t FramesSent() const { return framesSent_; }

 private:
  void Present(pc::Machine& machine);
  // Waits until the host's clock reaches the machine's.
  void CatchUp(pc::Machine& machine);
  // Ends the program on a signal; takes a new terminal size and redraws.
  void CheckSignals(pc::Machine& machine);
  // How long TakeInput reads: to its deadline, or only until a key is in the BIOS buffer.
  enum class Until : uint8_t { kDeadline, kKeyOrDeadline };
  // Reads and decodes input until deadlineNs (monotonic), or until a key is in, as until says.
  void TakeInput(pc::Machine& machine, int64_t deadlineNs, Until until);
  // Hands decoded keys to the keyboard; true when there were any.
  bool Deliver(pc::Machine& machine);

  // Passes the bytes read to the key decoder, the terminal's answers taken out; acts on them.
  void Decode(std::string_view bytes, int64_t nowNs);
  void TakeAnswers();

  TerminalSession& session_;
  bool askGraphics_;
  KeyboardWait keyboard_;
  TerminalReplies replies_;
  bool decided_ = false;
  std::string keyBytes_;
  TerminalKeyDecoder decoder_;
  std::vector<TerminalKey> keys_;
  pc::Screen screen_{};
  uint64_t framesSent_ = 0;
  // What the last frame looked at: when text memory and the registers are as they were, nothing
  // the display shows can differ, and the frame costs a comparison of 25 registers.
  bool seen_ = false;
  uint64_t seenTextChanges_ = 0;
  std::array<uint8_t, pc::kCrtcRegisterCount> seenRegs_{};
};

}  // namespace qrb
