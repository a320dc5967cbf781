// The terminal front end's host, one way round: input (the keyboard, read while the program waits
// or sleeps), decoding (the terminal's answers taken out, the rest turned into keys), the program
// (the keys typed on the PC), and the screen (each frame shown as it ends). Showing never reads
// input; a signal ends the program at its next wait.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/common/no_copy.h"
#include "frontends/common/shown_state.h"
#include "frontends/terminal/terminal_keys.h"
#include "frontends/terminal/terminal_replies.h"
#include "frontends/terminal/terminal_session.h"
#include "platform/emulated/display.h"
#include "platform/emulated/machine.h"

namespace qrb {

// Waits for the keyboard (standard input) through an epoll set made once: a poll would look the
// terminal up and ask its driver afresh at every frame's wait. Where the set cannot be made, a
// poll does the same.
class KeyboardWait : NoCopy {
 public:
  KeyboardWait();
  ~KeyboardWait();

  // Until input is there or timeout has gone by: 1 (readable tells whether there is input to read,
  // rather than only a hang-up), 0 after the timeout, -1 on an error (errno says which).
  int Wait(const timespec& timeout, bool& readable);

 private:
  int epoll_ = -1;
};

// The bytes read from the terminal, decoded: the terminal's answers go one way (to the
// session), the keys another (to the program). Every byte passes the reply filter first, then
// the key decoder, here only.
class TerminalInput {
 public:
  // Answers are on their way from nowNs.
  void Expect(int64_t nowNs) { replies_.Expect(nowNs); }
  // Takes bytes read at nowNs; with none, settles only what is due by then.
  void Take(std::string_view bytes, int64_t nowNs);
  // When something held back is settled without more input.
  std::optional<int64_t> Deadline() const;

  // The keys decoded so far, for the program to take.
  std::vector<PcKey>& Keys() { return keys_; }
  const TerminalReplies& Replies() const { return replies_; }
  std::vector<std::string> TakeGraphicsAnswers() { return replies_.TakeGraphicsAnswers(); }

 private:
  void Decode(int64_t keysNs);

  TerminalReplies replies_;
  std::string keyBytes_;
  TerminalKeyDecoder decoder_;
  std::vector<PcKey> keys_;
};

class TerminalHost : public pc::Host {
 public:
  // With GraphicsChoice::kAsk the terminal is asked, after the first frame, whether it draws
  // kitty graphics; its answer comes in with the keys.
  TerminalHost(TerminalSession& session, GraphicsChoice graphics);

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
  // The screen: shown when what it is drawn from changed, at the moment the PC shows it.
  void Present(pc::Machine& machine);
  // Sleeps until the host's clock reaches the machine's; an end signal ends the program. Reads
  // nothing.
  void WaitForClock(const pc::Machine& machine);
  // Ends the program on a signal; takes a new terminal size or a continue after a stop, and has
  // the whole screen drawn again at the next Present.
  void CheckSignals();
  // How long TakeInput reads: to its deadline, or only until a key is in the BIOS buffer (or the
  // screen is to be drawn again).
  enum class Until : uint8_t { kDeadline, kKeyOrDeadline };
  // Reads and decodes input until deadlineNs (monotonic), or until a key is in, as until says.
  void TakeInput(pc::Machine& machine, int64_t deadlineNs, Until until);
  // Reads what the terminal sent; false when nothing came before deadlineNs (or a signal).
  bool Read(int64_t deadlineNs);
  // Hands decoded keys to the program, answers to the session; true when there were keys.
  bool Deliver(pc::Machine& machine);
  void TakeAnswers();

  TerminalSession& session_;
  bool askGraphics_;
  bool decided_ = false;  // the terminal answered whether it draws graphics
  KeyboardWait keyboard_;
  TerminalInput input_;
  pc::Screen screen_{};
  uint64_t framesSent_ = 0;
  // What the last frame was drawn from: when it is unchanged, nothing the display shows can
  // differ, and the frame costs a comparison of 25 registers. As text the Preset Row Scan counts
  // only as the whole rows it moves the picture by.
  ShownState shown_{ShownState::Blink::kIgnored, ShownState::ScanLines::kWholeRows};
  bool redrawDue_ = false;
};

}  // namespace qrb
