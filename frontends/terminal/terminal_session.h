// The terminal while qrb runs: taken over through ncurses at construction, given back at
// destruction, whatever ends the program. Knows what the terminal shows, so a frame sends only
// the cells that changed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "frontends/terminal/ansi_screen.h"
#include "platform/display.h"

typedef struct screen SCREEN;

namespace qrb {

class TerminalSession {
 public:
  // The alternate screen, raw input without echo, the PC's sixteen colours where the terminal
  // has them. Throws std::runtime_error when the terminal cannot be used.
  TerminalSession();
  // Gives the terminal back as it was, then prints the last screen onto its normal screen so
  // the picture stays readable above the shell's prompt.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Shows the frame: only cells and a cursor that differ from what the terminal shows are
  // touched, in one update. True when anything was sent. While the terminal is too small for
  // 80x25 it shows a notice instead.
  bool Present(const pc::Screen& screen, const pc::CursorPlace& cursor);
  // The terminal's size changed: take it over, and redraw everything at the next Present.
  void Resize();
  // The picture left behind at the end (by default the last one given to Present).
  void SetFinalScreen(const pc::Screen& screen) { final_ = screen; }

  // Bytes sent to the terminal in frames so far.
  uint64_t BytesSent() const { return bytesSent_; }

 private:
  struct CellLook {
    uint32_t attributes = 0;  // ncurses attr_t
    short pair = 0;
  };

  void SetUpColours();
  void CaptureOutput();
  void ReleaseOutput();
  // Passes what ncurses wrote since the last frame on to the terminal in one write.
  void SendFrame();
  // Follows the terminal's size if it changed; true when it did.
  bool TakeTerminalSize();
  void ShowNotice();
  void ShowCursor(bool shown);

  SCREEN* terminal_ = nullptr;
  int cursesFd_ = -1;  // ncurses' own descriptor: the terminal, or the frame pipe
  std::FILE* cursesOut_ = nullptr;
  int pipeRead_ = -1;
  std::string pending_;  // sent ahead of the next frame
  uint64_t bytesSent_ = 0;
  ColourDepth depth_ = ColourDepth::kNone;
  CellLook looks_[256];
  bool fits_ = false;
  bool noticeShown_ = false;
  bool shadowValid_ = false;  // false: nothing the terminal shows can be trusted
  pc::Screen shadow_{};
  pc::CursorPlace shadowCursor_{};
  int cursorVisible_ = -1;  // as last set with curs_set; -1 unknown
  pc::Screen final_{};
};

}  // namespace qrb
