#include "terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include "frontends/common/exit_codes.h"
#include "frontends/common/screen_text.h"
#include "frontends/terminal/signal_watch.h"
#include "frontends/terminal/stream_end.h"
#include "frontends/terminal/terminal_replies.h"

namespace qrb {
namespace {

constexpr int kColumns = pc::kScreenColumns;
constexpr int kRows = pc::kScreenRows;
constexpr int64_t kNsPerSecond = 1'000'000'000;
// A stalled terminal is waited on in slices this long, so that a signal that came just before
// the wait began is still seen.
constexpr int64_t kStallSliceNs = 100'000'000;
// At the end the terminal gets this long to take the restored modes and the last screen. After
// an end signal, or once it stopped reading, it is given up as soon as it takes nothing for
// kEndStallNs; a terminal that reads, however slowly, gets the end's bytes in full.
constexpr int64_t kEndWriteNs = 2'000'000'000;
constexpr int64_t kEndStallNs = 500'000'000;

constexpr char kResetAttributes[] = "\x1b[m";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kResetScrollRegion[] = "\x1b[r";
constexpr char kClearScreen[] = "\x1b[m\x1b[H\x1b[2J";

[[noreturn]] void EndBy(int signal) {
  throw pc::ProgramExit{static_cast<uint8_t>(exit_codes::kSignalBase + signal)};
}

}  // namespace

Status RawModes::Save(int fd) {
  if (::tcgetattr(fd, &saved_) != 0) return Status::Failure(std::string("cannot use the terminal: ") + std::strerror(errno));
  fd_ = fd;
  return Status();
}

void RawModes::Set() {
  if (fd_ < 0) return;
  termios raw = saved_;
  // Raw: Ctrl-C must reach the program as a key (Ctrl-Break), and so must Ctrl-S, Ctrl-Q, Ctrl-Z;
  // Enter comes as CR; all eight bits of a byte count.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | BRKINT | PARMRK | ISTRIP));
  // No output processing: a frame sends CR where it means one (a line feed is only a line feed),
  // and the terminal driver need not look at every byte of every frame.
  raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &raw);
  set_ = true;
}

void RawModes::Restore() {
  if (!set_) return;
  ::tcsetattr(fd_, TCSANOW, &saved_);
  set_ = false;
}

TerminalSession::TerminalSession(const TerminalType& type, GraphicsChoice graphics)
    : type_(type), encoder_(type.abilities) {
  pending_ = Entering();
  if (graphics == GraphicsChoice::kKitty && !UsePictures()) {
    throw std::runtime_error("cannot draw the pictures: the font cannot be read");
  }
  OpenOutput();
  if (Status saved = modes_.Save(STDOUT_FILENO); !saved) throw std::runtime_error(saved.Reason());
  modes_.Set();
  TakeTerminalSize();
  fits_ = rows_ >= kRows && columns_ >= kColumns;
  encoder_.SetSize(rows_, columns_);
}

// Writes go through a descriptor of our own for the terminal, which never blocks: a terminal that
// stops reading must not keep a signal from ending the program. Standard output's own description
// is shared with the shell, whose mode is not ours to change.
void TerminalSession::OpenOutput() {
  if (const char* name = ::ttyname(STDOUT_FILENO); name != nullptr) {
    ownOut_ = UniqueFd(::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  }
  out_ = ownOut_.Valid() ? ownOut_.Get() : STDOUT_FILENO;
  outBlocks_ = !ownOut_.Valid();
}

std::string TerminalSession::Entering() const { return type_.enter + kSetModes; }

std::string TerminalSession::Leaving() {
  std::string out = std::move(pending_);
  pending_.clear();
  // A change of size that the host had no chance to take yet must still reset the scroll region.
  TakeTerminalSize();
  out += pending_;
  if (kitty_ != nullptr) KittyScreen::End(out);
  out += kResetAttributes;
  out += kShowCursor;
  out += kResetModes;
  out += type_.leave;
  return out;
}

TerminalSession::~TerminalSession() {
  bool hurry = stalled_ || SignalWatch::EndSignal() != 0;
  int64_t deadline = pc::HostMonotonicNs() + kEndWriteNs;
  int64_t stall = hurry ? kEndStallNs : 0;
  bool taken = WriteClosed(cutClose_ + Leaving(), deadline, stall);
  modes_.Restore();
  if (taken) WriteClosed(ScreenText(final_, type_.abilities.depth), deadline, stall);
  if (picturesRefused_) {
    static constexpr char kRefused[] =
        "qrb: QRB_GRAPHICS=kitty, but the terminal answered that it draws no kitty graphics: shown as text\n";
    (void)!::write(STDERR_FILENO, kRefused, sizeof kRefused - 1);
  }
}

std::size_t TerminalSession::WriteUntil(std::string_view text, int64_t deadlineNs, AtSignal atSignal,
                                        int64_t stallNs) {
  std::size_t done = 0;
  int64_t lastTaken = pc::HostMonotonicNs();
  while (done < text.size()) {
    ssize_t n = ::write(out_, text.data() + done, text.size() - done);
    int64_t now = pc::HostMonotonicNs();
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      lastTaken = now;
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN) break;  // the terminal is gone
    if (atSignal == AtSignal::kGiveUp && SignalWatch::EndSignal() != 0) break;
    if (now >= deadlineNs || (stallNs > 0 && now - lastTaken >= stallNs)) break;
    if (outBlocks_) continue;
    int64_t wait = std::min(deadlineNs - now, kStallSliceNs);
    timespec timeout{static_cast<time_t>(wait / kNsPerSecond), static_cast<long>(wait % kNsPerSecond)};
    pollfd output{out_, POLLOUT, 0};
    ::ppoll(&output, 1, &timeout, nullptr);
  }
  return done;
}

bool TerminalSession::WriteClosed(std::string_view text, int64_t deadlineNs, int64_t stallNs) {
  std::size_t done = WriteUntil(text, deadlineNs, AtSignal::kGoOn, stallNs);
  if (done == text.size()) return true;
  // The few bytes that close it get a time of their own, given up only once the terminal stops
  // taking anything.
  std::string close = CloseOpenSequence(text.substr(0, done)) + kResetAttributes;
  WriteUntil(close, pc::HostMonotonicNs() + kEndWriteNs, AtSignal::kGoOn, kEndStallNs);
  return false;
}

void TerminalSession::Send(const std::string& text) {
  if (text.empty()) return;
  bytesSent_ += text.size();
  std::size_t done = WriteUntil(text, INT64_MAX, AtSignal::kGiveUp, 0);
  if (done == text.size()) return;
  stalled_ = true;
  cutClose_ = CloseOpenSequence(std::string_view(text).substr(0, done));
  if (int signal = SignalWatch::EndSignal(); signal != 0) EndBy(signal);
  // The terminal is gone: as a hang-up would end the program.
  EndBy(SIGHUP);
}

void TerminalSession::SendGraphicsQuery() {
  // The edit's answer, if any, comes before the device attributes.
  AskTerminal(KittyScreen::EditProbe() + TerminalReplies::Query());
  if (!fits_ || noticeShown_) return;
  Send(pending_);
  pending_.clear();
}

void TerminalSession::AskTerminal(std::string_view question) {
  pending_ += question;
  if (question.find(TerminalReplies::kAttributesRequest) == std::string_view::npos) {
    pending_ += TerminalReplies::kAttributesRequest;
  }
  questionAsked_ = true;
}

bool TerminalSession::TakeQuestionAsked() {
  bool asked = questionAsked_;
  questionAsked_ = false;
  return asked;
}

void TerminalSession::GraphicsAnswered(std::vector<std::string> answers) {
  for (std::string& answer : answers) graphicsAnswers_.push_back(std::move(answer));
  // Answers nobody takes (a terminal that sends them unasked) are kept only so many.
  if (graphicsAnswers_.size() > TerminalReplies::kMaxAnswersHeld) {
    graphicsAnswers_.erase(graphicsAnswers_.begin(),
                           graphicsAnswers_.end() - static_cast<std::ptrdiff_t>(TerminalReplies::kMaxAnswersHeld));
  }
}

std::vector<std::string> TerminalSession::TakeGraphicsAnswers() {
  std::vector<std::string> answers;
  answers.swap(graphicsAnswers_);
  return answers;
}

bool TerminalSession::UsePictures() {
  if (kitty_ != nullptr) return true;
  auto kitty = std::make_unique<KittyScreen>();
  if (!kitty->Start().Ok()) return false;
  kitty_ = std::move(kitty);
  // The picture covers the text, which stays under it as it is; the terminal's cursor is hidden.
  pending_ += "\x1b[?25l";
  return true;
}

bool TerminalSession::DecideGraphics(bool graphicsOk) {
  if (graphicsOk && UsePictures()) {
    kitty_->SetEditing(KittyScreen::EditAnswered(graphicsAnswers_));
    return true;
  }
  if (kitty_ == nullptr) return false;
  kitty_.reset();
  picturesRefused_ = true;
  KittyScreen::End(pending_);
  encoder_.Invalidate();
  encoder_.ForgetState();
  return true;
}

bool TerminalSession::Present(pc::Machine& machine, const pc::Screen& screen, const pc::CursorPlace& cursor) {
  final_ = screen;
  if (!fits_) {
    if (noticeShown_) return false;
    ShowNotice();
    return true;
  }
  std::string& out = frame_;
  out.assign(pending_);
  pending_.clear();
  if (kitty_ != nullptr) {
    kitty_->Encode(machine, out);
  } else {
    encoder_.Encode(screen, cursor, out);
  }
  if (out.empty()) return false;
  Send(out);
  return true;
}

bool TerminalSession::Resize() {
  if (!TakeTerminalSize()) return false;
  fits_ = rows_ >= kRows && columns_ >= kColumns;
  noticeShown_ = false;
  // The terminal may have reflowed or cleared what it showed: start from a blank page.
  encoder_.SetSize(rows_, columns_);
  if (kitty_ != nullptr) kitty_->Invalidate();
  return true;
}

void TerminalSession::Continue() {
  // The shell had the terminal while the reader was stopped: its modes, its normal screen, its
  // lines ("Stopped") where the page was.
  modes_.Set();
  TakeTerminalSize();
  fits_ = rows_ >= kRows && columns_ >= kColumns;
  noticeShown_ = false;
  pending_ += Entering();
  if (kitty_ != nullptr) pending_ += kHideCursor;
  encoder_.SetSize(rows_, columns_);
  encoder_.ForgetState();
  // The pictures the terminal held may be gone with the screen it showed meanwhile: sent anew.
  if (kitty_ != nullptr) kitty_->Forget();
}

bool TerminalSession::TakeTerminalSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    if (rows_ == 0) {
      rows_ = kRows;
      columns_ = kColumns;
    }
    return false;
  }
  bool first = rows_ == 0;
  if (size.ws_row == rows_ && size.ws_col == columns_) return false;
  rows_ = size.ws_row;
  columns_ = size.ws_col;
  if (first) return false;
  // A scroll region set for the old size may outlive the alternate screen: the picture printed at
  // the end would scroll inside it. It goes out ahead of the next frame, which redraws all.
  if (type_.abilities.scrollRegion) pending_ += kResetScrollRegion;
  return true;
}

void TerminalSession::ShowNotice() {
  const std::string notice[2] = {
      "qrb needs a terminal of at least 80x25",
      "(this one is " + std::to_string(columns_) + "x" + std::to_string(rows_) + ")",
  };
  std::string out = std::move(pending_);
  pending_.clear();
  if (kitty_ != nullptr) KittyScreen::Hide(out);
  out += kClearScreen;
  out += kHideCursor;
  int top = std::max(0, rows_ / 2 - 1);
  for (int i = 0; i < 2 && top + i < rows_; ++i) {
    int length = std::min(static_cast<int>(notice[i].size()), columns_);
    out += "\x1b[" + std::to_string(top + i + 1) + ";" + std::to_string(std::max(0, (columns_ - length) / 2) + 1) + "H";
    out.append(notice[i], 0, static_cast<std::size_t>(length));
  }
  Send(out);
  noticeShown_ = true;
  encoder_.Invalidate();
  encoder_.ForgetState();
  if (kitty_ != nullptr) kitty_->Invalidate();
}

}  // namespace qrb
