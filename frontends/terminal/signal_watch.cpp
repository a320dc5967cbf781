#include "signal_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qrb {
namespace {

volatile std::sig_atomic_t endSignal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;

// For SIGABRT's handler: written while it is not armed, read only once it is.
termios savedModes{};
bool haveSavedModes = false;
char restoreBytes[SignalWatch::kMaxRestore];
std::size_t restoreLength = 0;
volatile std::sig_atomic_t restoreArmed = 0;

void OnSignal(int signal) {
  if (signal == SIGWINCH) {
    resized = 1;
  } else if (signal == SIGCONT) {
    continued = 1;
  } else if (endSignal == 0) {
    endSignal = signal;
  }
}

void OnAbort(int signal) {
  SignalWatch::RestoreNow();
  ::_exit(128 + signal);
}

#if !defined(__SANITIZE_ADDRESS__)
// A crash is left a crash, core dump and all, but the terminal is put back first. With the
// default action back, the signal raised again here is delivered once the handler returns; a
// fault would also come again at the faulting instruction.
void OnCrash(int signal) {
  SignalWatch::RestoreNow();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}
#endif

struct sigaction Handler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a signal should cut a wait for input short, so it is acted on at once.
  action.sa_flags = 0;
  return action;
}

}  // namespace

SignalWatch::SignalWatch() {
  haveSavedModes = ::tcgetattr(STDIN_FILENO, &savedModes) == 0;
  struct sigaction ending = Handler(OnSignal);
  for (std::size_t i = 0; i < kEndingCount; ++i) sigaction(kEnding[i], &ending, &previous_[i]);
  struct sigaction abort = Handler(OnAbort);
  sigaction(SIGABRT, &abort, &previousAbort_);
#if !defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer its own handler reports the crash; its death callback restores.
  struct sigaction crash = Handler(OnCrash);
  for (std::size_t i = 0; i < kCrashCount; ++i) sigaction(kCrash[i], &crash, &previousCrash_[i]);
#endif
  struct sigaction ignore = Handler(SIG_IGN);
  for (std::size_t i = 0; i < kIgnoredCount; ++i) sigaction(kIgnored[i], &ignore, &previousIgnored_[i]);
}

SignalWatch::~SignalWatch() {
  DisarmRestore();
  for (std::size_t i = 0; i < kEndingCount; ++i) sigaction(kEnding[i], &previous_[i], nullptr);
  sigaction(SIGABRT, &previousAbort_, nullptr);
#if !defined(__SANITIZE_ADDRESS__)
  for (std::size_t i = 0; i < kCrashCount; ++i) sigaction(kCrash[i], &previousCrash_[i], nullptr);
#endif
  for (std::size_t i = 0; i < kIgnoredCount; ++i) sigaction(kIgnored[i], &previousIgnored_[i], nullptr);
}

int SignalWatch::EndSignal() { return endSignal; }

bool SignalWatch::TakeResize() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

bool SignalWatch::TakeContinue() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}

void SignalWatch::ArmRestore(std::string_view bytes) {
  restoreArmed = 0;
  restoreLength = std::min(bytes.size(), kMaxRestore);
  std::memcpy(restoreBytes, bytes.data(), restoreLength);
  restoreArmed = 1;
}

void SignalWatch::DisarmRestore() { restoreArmed = 0; }

// Only async-signal-safe calls: the program may have stopped anywhere, inside the allocator or
// ncurses. The modes go back first, since the write may find a terminal that no longer reads.
void SignalWatch::RestoreNow() {
  if (restoreArmed == 0) return;
  restoreArmed = 0;
  if (haveSavedModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  // A terminal that stopped reading must not hold the end up: the bytes go out only as far as
  // it takes them at once. The flags are the terminal's, shared with the shell: put back after.
  int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (flags >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  while (done < restoreLength) {
    ssize_t n = ::write(STDOUT_FILENO, restoreBytes + done, restoreLength - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (flags >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, flags);
}

}  // namespace qrb
