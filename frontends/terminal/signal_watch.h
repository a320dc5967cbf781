// The signals the terminal front end answers: their handlers only set flags, which the host reads
// where the program waits.
#pragma once

#include <csignal>

namespace qrb {

class SignalWatch {
 public:
  // Installs the handlers for SIGTERM, SIGHUP, SIGINT and SIGWINCH, and ignores SIGTSTP: the
  // PC had no suspending (in raw mode Ctrl-Z is a key), and ncurses' own stop handler would find
  // its output pointed at the frame pipe. Installed before ncurses starts, they keep ncurses
  // from installing its own.
  SignalWatch();
  // Puts the previous handlers back.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The signal that asked the program to end, or 0.
  static int EndSignal();
  // True once after each change of the terminal's size.
  static bool TakeResize();

 private:
  static constexpr int kWatched[] = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};
  struct sigaction previous_[4] = {};
  struct sigaction previousStop_ = {};
};

}  // namespace qrb
