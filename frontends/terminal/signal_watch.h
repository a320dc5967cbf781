// The signals the terminal front end answers: their handlers only set flags, which the host reads
// where the program waits, so that the program ends through its normal way out and the terminal
// gets its modes and the last screen back.
#pragma once

#include <csignal>
#include <string_view>
#include <termios.h>

#include "frontends/common/no_copy.h"

namespace qrb {

class SignalWatch : NoCopy {
 public:
  // Every signal that would end the program without a word is caught instead: SIGTERM, SIGHUP,
  // SIGINT, SIGQUIT (no core), SIGUSR1/2, SIGPIPE, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF end the
  // program with 128+N at its next wait; SIGWINCH and SIGCONT (the reader was stopped and goes
  // on: the shell had the terminal meanwhile) are noted. SIGXFSZ is ignored: a write past the
  // file size limit fails with EFBIG and is reported as any failed write. SIGABRT cannot wait: it
  // comes from abort(), which does not return, so its handler puts the terminal back itself
  // (ArmRestore) and ends the process with 134. SIGTSTP is ignored: the PC had no suspending (in
  // raw mode Ctrl-Z is a key). A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) stays a
  // crash, after the same restore as SIGABRT's.
  // The terminal's modes (of standard input) are kept here for SIGABRT's restore.
  SignalWatch();
  // Puts the previous handlers back.
  ~SignalWatch();

  // The signal that asked the program to end, or 0.
  static int EndSignal();
  // True once after each change of the terminal's size.
  static bool TakeResize();
  // True once after each time the process was continued after a stop.
  static bool TakeContinue();

  // From now on SIGABRT writes bytes (what leaves the terminal's drawing modes, at most
  // kMaxRestore of them) to standard output and sets the modes kept at construction again.
  static void ArmRestore(std::string_view bytes);
  // The terminal is the user's again: SIGABRT touches it no more.
  static void DisarmRestore();
  // What SIGABRT and a crash do before the process ends, once, if armed; safe in a signal
  // handler. Also for a sanitizer's report, which ends the process without a signal.
  static void RestoreNow();

  static constexpr std::size_t kMaxRestore = 256;

 private:
  static constexpr int kEnding[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,  SIGUSR2, SIGPIPE,
                                    SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGWINCH, SIGCONT};
  static constexpr std::size_t kEndingCount = sizeof kEnding / sizeof kEnding[0];
  struct sigaction previous_[kEndingCount] = {};
  struct sigaction previousAbort_ = {};
  static constexpr int kCrash[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
  static constexpr std::size_t kCrashCount = sizeof kCrash / sizeof kCrash[0];
  struct sigaction previousCrash_[kCrashCount] = {};
  static constexpr int kIgnored[] = {SIGTSTP, SIGXFSZ};
  static constexpr std::size_t kIgnoredCount = sizeof kIgnored / sizeof kIgnored[0];
  struct sigaction previousIgnored_[kIgnoredCount] = {};
};

}  // namespace qrb
