#include "terminal_host.h"

#include <poll.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "frontends/common/exit_codes.h"
#include "frontends/common/keys.h"
#include "frontends/terminal/signal_watch.h"

namespace qrb {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// While the program only polls the keyboard nothing on the screen can change, so the wait for a
// key need not end every frame: a second keeps idle wake-ups out of the CPU figures, and a key,
// a resize or a signal still ends it at once.
constexpr int64_t kIdleWaitNs = kNsPerSecond;
// How far the program may run ahead of the host's clock through frames that show nothing new: a
// line's glide shows a new picture after at most eight frames (114 ms).
constexpr int64_t kRunAheadNs = 250'000'000;
// Waits shorter than this are not slept: the wake-up would cost more than the wait.
constexpr int64_t kShortWaitNs = 200'000;
// A long load reads input only when it is there, and then for at most this long.
constexpr int64_t kBusyInputNs = 1'000'000;
// Bytes taken from the terminal in one read.
constexpr std::size_t kReadBytes = 256;

timespec Timespec(int64_t ns) {
  return {static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

[[noreturn]] void EndBy(int signal) {
  throw pc::ProgramExit{static_cast<uint8_t>(exit_codes::kSignalBase + signal)};
}

// The terminal went away (end of input, or a hang-up): as SIGHUP would end the program.
[[noreturn]] void TerminalGone() { EndBy(SIGHUP); }

uint64_t FrameNow(const pc::Machine& m) { return pc::FrameAt(pc::NowNs(m)); }

}  // namespace

KeyboardWait::KeyboardWait() {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) return;
  epoll_event input{};
  input.events = EPOLLIN;
  input.data.fd = STDIN_FILENO;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, STDIN_FILENO, &input) != 0) {
    ::close(epoll_);
    epoll_ = -1;
  }
}

KeyboardWait::~KeyboardWait() {
  if (epoll_ >= 0) ::close(epoll_);
}

int KeyboardWait::Wait(const timespec& timeout, bool& readable) {
  if (epoll_ >= 0) {
    epoll_event event{};
    int ready = ::epoll_pwait2(epoll_, &event, 1, &timeout, nullptr);
    // A kernel older than epoll_pwait2 says so once; the poll takes over.
    if (ready < 0 && errno == ENOSYS) {
      ::close(epoll_);
      epoll_ = -1;
    } else {
      readable = ready > 0 && (event.events & EPOLLIN) != 0;
      return ready;
    }
  }
  pollfd input{STDIN_FILENO, POLLIN, 0};
  int ready = ::ppoll(&input, 1, &timeout, nullptr);
  readable = ready > 0 && (input.revents & POLLIN) != 0;
  return ready;
}

void TerminalInput::Take(std::string_view bytes, int64_t nowNs) {
  int64_t keysNs = nowNs;
  keyBytes_.clear();
  replies_.Expire(nowNs, keyBytes_, keysNs);
  Decode(keysNs);
  decoder_.Expire(nowNs, keys_);
  if (bytes.empty()) return;
  keyBytes_.clear();
  replies_.Feed(bytes, nowNs, keyBytes_, keysNs);
  Decode(keysNs);
}

void TerminalInput::Decode(int64_t keysNs) {
  if (!keyBytes_.empty()) decoder_.Feed(keyBytes_, keysNs, keys_);
}

std::optional<int64_t> TerminalInput::Deadline() const {
  std::optional<int64_t> keys = decoder_.Deadline();
  std::optional<int64_t> replies = replies_.Deadline();
  if (keys && replies) return std::min(*keys, *replies);
  return keys ? keys : replies;
}

TerminalHost::TerminalHost(TerminalSession& session, GraphicsChoice graphics)
    : session_(session), askGraphics_(graphics != GraphicsChoice::kText) {
  if (session_.ShowsPictures()) shown_.Follow(ShownState::ScanLines::kEach);
}

void TerminalHost::Idle(pc::Machine& m) {
  CheckSignals();
  // The program waits for the user from here: at the moment the PC would.
  WaitForClock(m);
  Present(m);
  TakeInput(m, pc::HostMonotonicNs() + kIdleWaitNs, Until::kKeyOrDeadline);
}

void TerminalHost::FrameDone(pc::Machine& m, uint64_t /*frame*/) { Present(m); }

// The terminal sees the machine only at the ends of frames that change what it shows, so the
// program may run ahead of the host's clock through frames that change nothing (a glide's scan
// lines between two rows): each such frame would cost a wake-up. The host waits for the clock
// where a frame is to be shown (WaitForClock), and before the program could get further ahead
// than kRunAheadNs. The machine's clock stands on the edges waited for all the same.
void TerminalHost::SleepUntil(pc::Machine& m, int64_t deadlineNs) {
  if (deadlineNs - pc::HostMonotonicNs() <= kRunAheadNs) return;
  TakeInput(m, deadlineNs - kRunAheadNs, Until::kDeadline);
}

void TerminalHost::Busy(pc::Machine& m) {
  CheckSignals();
  // Only when input is there, and then only briefly: the load must not wait for keys.
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, 0) == 1) TakeInput(m, pc::HostMonotonicNs() + kBusyInputNs, Until::kKeyOrDeadline);
}

void TerminalHost::WaitForClock(const pc::Machine& m) {
  int64_t due = m.clock.originNs + static_cast<int64_t>(pc::NowNs(m));
  if (due - pc::HostMonotonicNs() <= kShortWaitNs) return;
  timespec until = Timespec(due);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    if (int signal = SignalWatch::EndSignal(); signal != 0) EndBy(signal);
  }
}

void TerminalHost::Present(pc::Machine& m) {
  if (!shown_.Changed(m, FrameNow(m))) return;
  // Shown when the PC shows it.
  WaitForClock(m);
  shown_.Remember(m, FrameNow(m));
  redrawDue_ = false;
  pc::VisibleScreen(m, screen_);
  if (session_.Present(m, screen_, pc::VisibleCursor(m))) ++framesSent_;
  if (askGraphics_) {
    // Asked once the first screen is out, so that the answer, however slow, never delays it.
    askGraphics_ = false;
    session_.SendGraphicsQuery();
  }
  if (session_.TakeQuestionAsked()) input_.Expect(pc::HostMonotonicNs());
}

void TerminalHost::CheckSignals() {
  if (int signal = SignalWatch::EndSignal(); signal != 0) EndBy(signal);
  if (SignalWatch::TakeContinue()) {
    session_.Continue();
    shown_.Forget();
    redrawDue_ = true;
  }
  if (SignalWatch::TakeResize() && session_.Resize()) {
    shown_.Forget();
    redrawDue_ = true;
  }
}

void TerminalHost::TakeAnswers() {
  if (std::vector<std::string> answers = input_.TakeGraphicsAnswers(); !answers.empty()) {
    session_.GraphicsAnswered(std::move(answers));
  }
  if (decided_ || !input_.Replies().Answered()) return;
  decided_ = true;
  if (session_.DecideGraphics(input_.Replies().GraphicsOk())) {
    // The next frame goes out the new way: a picture that follows the glide scan line by scan
    // line, or text again.
    shown_.Follow(session_.ShowsPictures() ? ShownState::ScanLines::kEach : ShownState::ScanLines::kWholeRows);
    shown_.Forget();
    redrawDue_ = true;
  }
}

bool TerminalHost::Deliver(pc::Machine& m) {
  TakeAnswers();
  // A full buffer drops a key, as the BIOS does.
  std::vector<PcKey>& keys = input_.Keys();
  for (const PcKey& key : keys) TypeKey(m, key);
  bool any = !keys.empty();
  keys.clear();
  return any;
}

bool TerminalHost::Read(int64_t deadlineNs) {
  int64_t now = pc::HostMonotonicNs();
  int64_t wake = deadlineNs;
  if (std::optional<int64_t> settle = input_.Deadline()) wake = std::min(wake, *settle);
  timespec timeout = Timespec(std::max<int64_t>(0, wake - now));
  bool readable = false;
  int ready = keyboard_.Wait(timeout, readable);
  if (ready < 0) {
    if (errno == EINTR) return false;
    throw std::runtime_error(std::string("cannot wait for the keyboard: ") + std::strerror(errno));
  }
  if (ready == 0) return false;
  if (!readable) TerminalGone();
  char bytes[kReadBytes];
  ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (got <= 0) TerminalGone();
  input_.Take(std::string_view(bytes, static_cast<std::size_t>(got)), pc::HostMonotonicNs());
  return true;
}

void TerminalHost::TakeInput(pc::Machine& m, int64_t deadlineNs, Until until) {
  for (;;) {
    CheckSignals();
    int64_t now = pc::HostMonotonicNs();
    input_.Take({}, now);
    bool keys = Deliver(m);
    if (until == Until::kKeyOrDeadline && (keys || redrawDue_)) return;
    if (now >= deadlineNs) return;
    Read(deadlineNs);
  }
}

}  // namespace qrb
