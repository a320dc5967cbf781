#include "terminal_host.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "frontends/common/keys.h"
#include "frontends/terminal/signal_watch.h"
#include "platform/pc.h"

namespace qrb {
namespace {

// While the program only polls the keyboard nothing on the screen can change, so the wait for a
// key need not end every frame: a second keeps idle wake-ups out of the CPU figures, and a key,
// a resize or a signal still ends it at once.
constexpr int64_t kIdleWaitNs = 1000000000;

// How far the program may run ahead of the host's clock through frames that show nothing new: a
// line's glide shows a new picture after at most eight frames (114 ms).
constexpr int64_t kRunAheadNs = 250000000;
// Waits shorter than this are not slept: the wake-up would cost more than the wait.
constexpr int64_t kShortWaitNs = 200000;

// The terminal went away (end of input, or a hang-up): as SIGHUP would end the program.
[[noreturn]] void TerminalGone() { throw pc::ProgramExit{static_cast<uint8_t>(128 + SIGHUP)}; }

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

void TerminalHost::Idle(pc::Machine& m) {
  CheckSignals(m);
  // The program waits for the user from here: at the moment the PC would.
  CatchUp(m);
  Present(m);
  TakeInput(m, pc::HostMonotonicNs() + kIdleWaitNs, Until::kKeyOrDeadline);
}

void TerminalHost::FrameDone(pc::Machine& m, uint64_t /*frame*/) {
  Present(m);
}

// The terminal sees the machine only at the ends of frames that change what it shows, so the
// program may run ahead of the host's clock through frames that change nothing (a glide's scan
// lines between two rows): each such frame would cost a wake-up. The host waits for the clock
// where a frame is to be shown (CatchUp), and before the program could get further ahead than
// kRunAheadNs. The machine's clock stands on the edges waited for all the same.
void TerminalHost::SleepUntil(pc::Machine& m, int64_t deadlineNs) {
  if (deadlineNs - pc::HostMonotonicNs() <= kRunAheadNs) return;
  TakeInput(m, deadlineNs - kRunAheadNs, Until::kDeadline);
}

void TerminalHost::Busy(pc::Machine& m) {
  CheckSignals(m);
  // Only when input is there, and then for at most a millisecond: the load must not wait for keys.
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, 0) == 1) TakeInput(m, pc::HostMonotonicNs() + 1000000, Until::kKeyOrDeadline);
}

void TerminalHost::CatchUp(pc::Machine& m) {
  int64_t due = m.clock.originNs + static_cast<int64_t>(pc::NowNs(m));
  if (due - pc::HostMonotonicNs() > kShortWaitNs) TakeInput(m, due, Until::kDeadline);
}

void TerminalHost::Present(pc::Machine& m) {
  std::array<uint8_t, pc::kCrtcRegisterCount> regs = m.crtc.regs;
  if (!session_.ShowsPictures()) {
    // As text, the Preset Row Scan counts only as the whole rows it moves the picture by.
    regs[kCrtcPresetRowScan] = static_cast<uint8_t>(pc::RowsScrolledBy(pc::PresetRowScan(m)));
  }
  if (seen_ && m.textMemoryChanges == seenTextChanges_ && regs == seenRegs_) return;
  seen_ = true;
  seenTextChanges_ = m.textMemoryChanges;
  seenRegs_ = regs;
  // Shown when the PC shows it.
  CatchUp(m);
  pc::VisibleScreen(m, screen_);
  if (session_.Present(m, screen_, pc::VisibleCursor(m))) ++framesSent_;
  if (askGraphics_) {
    // Asked once the first screen is out, so that the answer, however slow, never delays it.
    askGraphics_ = false;
    replies_.Expect(pc::HostMonotonicNs());
    session_.SendGraphicsQuery();
  }
}

void TerminalHost::Decode(std::string_view bytes, int64_t nowNs) {
  int64_t keysNs = nowNs;
  keyBytes_.clear();
  replies_.Feed(bytes, nowNs, keyBytes_, keysNs);
  if (!keyBytes_.empty()) decoder_.Feed(keyBytes_, keysNs, keys_);
  TakeAnswers();
}

void TerminalHost::TakeAnswers() {
  if (decided_ || !replies_.Answered()) return;
  decided_ = true;
  if (session_.TakeGraphicsAnswers(replies_.GraphicsOk(), replies_.TakeGraphicsAnswers())) seen_ = false;
}

void TerminalHost::CheckSignals(pc::Machine& m) {
  if (int signal = SignalWatch::EndSignal(); signal != 0) throw pc::ProgramExit{static_cast<uint8_t>(128 + signal)};
  if (SignalWatch::TakeResize()) {
    session_.Resize();
    seen_ = false;
    Present(m);
  }
}

bool TerminalHost::Deliver(pc::Machine& m) {
  // A full buffer drops a key, as the BIOS does.
  for (const PcKey& key : keys_) TypeKey(m, key);
  bool any = !keys_.empty();
  keys_.clear();
  return any;
}

void TerminalHost::TakeInput(pc::Machine& m, int64_t deadlineNs, Until until) {
  for (;;) {
    CheckSignals(m);
    int64_t now = pc::HostMonotonicNs();
    int64_t keysNs = now;
    keyBytes_.clear();
    replies_.Expire(now, keyBytes_, keysNs);
    if (!keyBytes_.empty()) decoder_.Feed(keyBytes_, keysNs, keys_);
    decoder_.Expire(now, keys_);
    if (Deliver(m) && until == Until::kKeyOrDeadline) return;
    if (now >= deadlineNs) return;
    int64_t wake = deadlineNs;
    if (std::optional<int64_t> settle = decoder_.Deadline()) wake = std::min(wake, *settle);
    if (std::optional<int64_t> settle = replies_.Deadline()) wake = std::min(wake, *settle);
    int64_t wait = std::max<int64_t>(0, wake - now);
    timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    bool readable = false;
    int ready = keyboard_.Wait(timeout, readable);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("cannot wait for the keyboard: ") + std::strerror(errno));
    }
    if (ready == 0) continue;
    if (!readable) TerminalGone();
    char bytes[256];
    ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) TerminalGone();
    Decode(std::string_view(bytes, static_cast<std::size_t>(got)), pc::HostMonotonicNs());
    if (Deliver(m) && until == Until::kKeyOrDeadline) return;
  }
}

}  // namespace qrb
