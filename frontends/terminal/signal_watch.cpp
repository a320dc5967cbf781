#include "signal_watch.h"

#include <iterator>

namespace qrb {
namespace {

volatile std::sig_atomic_t endSignal = 0;
volatile std::sig_atomic_t resized = 0;

void OnSignal(int signal) {
  if (signal == SIGWINCH) {
    resized = 1;
  } else if (endSignal == 0) {
    endSignal = signal;
  }
}

}  // namespace

SignalWatch::SignalWatch() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a signal should cut a wait for input short, so it is acted on at once.
  action.sa_flags = 0;
  for (std::size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &action, &previous_[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTSTP, &ignore, &previousStop_);
}

SignalWatch::~SignalWatch() {
  for (std::size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &previous_[i], nullptr);
  sigaction(SIGTSTP, &previousStop_, nullptr);
}

int SignalWatch::EndSignal() { return endSignal; }

bool SignalWatch::TakeResize() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

}  // namespace qrb
