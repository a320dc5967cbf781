#include "terminal_session.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
// term.h defines a macro for every terminfo capability: it stays in this file.
#include <term.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "frontends/terminal/signal_watch.h"
#include "frontends/terminal/terminal_replies.h"
#include "frontends/terminal/terminal_type.h"

namespace qrb {
namespace {

constexpr int kColumns = pc::kScreenColumns;
constexpr int kRows = pc::kScreenRows;
// A stalled terminal is waited on in slices this long, so that a signal that came just before
// the wait began is still seen.
constexpr int64_t kStallSliceNs = 100'000'000;
// At the end the terminal gets this long to take the restored modes and the last screen; after an
// end signal, or once it stopped reading, only a glance.
constexpr int64_t kEndWriteNs = 2'000'000'000;
constexpr int64_t kEndWriteStalledNs = 100'000'000;

std::string Capability(const char* name) {
  const char* value = StringCapability(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool Has(const char* name) { return !Capability(name).empty(); }

int Number(const char* name) { return tigetnum(name); }

bool Flag(const char* name) { return tigetflag(name) > 0; }

}  // namespace

TerminalSession::TerminalSession(GraphicsChoice graphics) {
  // The type was found usable before the terminal was touched (UsableTerminalType).
  const char* type = std::getenv("TERM");
  int status = 0;
  if (type == nullptr || setupterm(type, STDOUT_FILENO, &status) != OK) {
    throw std::runtime_error(std::string("cannot drive a terminal of type '") + (type ? type : "") + "'");
  }
  int colours = Number("colors");
  int pairs = Number("pairs");
  bool settable = Has("setaf") || Has("setf");
  abilities_.depth = settable && colours >= 16 && pairs >= 128 ? ColourDepth::kSixteen
                     : settable && colours >= 8 && pairs >= 64 ? ColourDepth::kEight
                                                                : ColourDepth::kNone;
  abilities_.backColourErase = Flag("bce");
  abilities_.eraseCharacters = Has("ech");
  abilities_.scrollRegion = Has("csr");
  abilities_.scrollUpMany = Has("indn");
  abilities_.scrollDownMany = Has("rin");
  abilities_.repeatCharacter = Has("rep");
  abilities_.lastCellScrolls = Flag("am") && !Flag("xenl");
  encoder_ = FrameEncoder(abilities_);
  enter_ = Capability("smcup");
  leave_ = Capability("rmcup");
  del_curterm(cur_term);
  cur_term = nullptr;

  // Writes go through a descriptor of our own for the terminal, which never blocks: a terminal
  // that stops reading must not keep a signal from ending the program. Standard output's own
  // description is shared with the shell, whose mode is not ours to change.
  if (const char* name = ::ttyname(STDOUT_FILENO); name != nullptr) {
    out_ = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (out_ < 0) {
    out_ = STDOUT_FILENO;
    outBlocks_ = true;
  }

  if (::tcgetattr(STDOUT_FILENO, &saved_) != 0) {
    if (!outBlocks_) ::close(out_);
    throw std::runtime_error(std::string("cannot use the terminal: ") + std::strerror(errno));
  }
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
  ::tcsetattr(STDOUT_FILENO, TCSANOW, &raw);
  modesSet_ = true;

  TakeTerminalSize();
  fits_ = rows_ >= kRows && columns_ >= kColumns;
  encoder_.SetSize(rows_, columns_);
  pending_ = enter_;
  if (graphics == GraphicsChoice::kKitty && !UsePictures()) {
    throw std::runtime_error("cannot draw the pictures: the font cannot be read");
  }
}

TerminalSession::~TerminalSession() {
  std::string out = std::move(pending_);
  // A change of size that the host had no chance to take yet must still reset the scroll region.
  TakeTerminalSize();
  out += pending_;
  if (kitty_ != nullptr) KittyScreen::End(out);
  out += "\x1b[m\x1b[?25h";
  out += leave_;
  bool hurry = stalled_ || SignalWatch::EndSignal() != 0;
  int64_t deadline = pc::HostMonotonicNs() + (hurry ? kEndWriteStalledNs : kEndWriteNs);
  bool taken = WriteUntil(out, deadline, false);
  if (modesSet_) ::tcsetattr(STDOUT_FILENO, TCSANOW, &saved_);
  if (taken) WriteUntil(AnsiScreen(final_, abilities_.depth), deadline, false);
  if (picturesRefused_) {
    static constexpr char kRefused[] =
        "qrb: QRB_GRAPHICS=kitty, but the terminal answered that it draws no kitty graphics: shown as text\n";
    (void)!::write(STDERR_FILENO, kRefused, sizeof kRefused - 1);
  }
  if (!outBlocks_) ::close(out_);
}

bool TerminalSession::WriteUntil(const std::string& text, int64_t deadlineNs, bool stopAtSignal) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(out_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;  // the terminal is gone
    if (stopAtSignal && SignalWatch::EndSignal() != 0) return false;
    int64_t now = pc::HostMonotonicNs();
    if (now >= deadlineNs) return false;
    if (outBlocks_) continue;
    int64_t wait = std::min(deadlineNs - now, kStallSliceNs);
    timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    pollfd output{out_, POLLOUT, 0};
    ::ppoll(&output, 1, &timeout, nullptr);
  }
  return true;
}

void TerminalSession::Send(const std::string& text) {
  if (text.empty()) return;
  bytesSent_ += text.size();
  if (WriteUntil(text, INT64_MAX, true)) return;
  stalled_ = true;
  if (int signal = SignalWatch::EndSignal(); signal != 0) throw pc::ProgramExit{static_cast<uint8_t>(128 + signal)};
  // The terminal is gone: as a hang-up would end the program.
  throw pc::ProgramExit{static_cast<uint8_t>(128 + SIGHUP)};
}

void TerminalSession::SendGraphicsQuery() {
  // The edit's answer, if any, comes before the device attributes.
  pending_ += KittyScreen::EditProbe();
  pending_ += TerminalReplies::Query();
  if (!fits_ || noticeShown_) return;
  Send(pending_);
  pending_.clear();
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

bool TerminalSession::TakeGraphicsAnswers(bool graphicsOk, const std::vector<std::string>& answers) {
  if (graphicsOk && UsePictures()) {
    kitty_->SetEditing(KittyScreen::EditAnswered(answers));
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

void TerminalSession::Resize() {
  TakeTerminalSize();
  fits_ = rows_ >= kRows && columns_ >= kColumns;
  noticeShown_ = false;
  // The terminal may have reflowed or cleared what it showed: start from a blank page.
  encoder_.SetSize(rows_, columns_);
  if (kitty_ != nullptr) kitty_->Invalidate();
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
  if (abilities_.scrollRegion) pending_ += "\x1b[r";
  return true;
}

void TerminalSession::ShowNotice() {
  const std::string notice[2] = {
      "qrb needs a terminal of at least 80x25",
      "(this one is " + std::to_string(columns_) + "x" + std::to_string(rows_) + ")",
  };
  std::string out = std::move(pending_);
  pending_.clear();
  if (kitty_ != nullptr) out += "\x1b_Ga=d,d=a,q=2\x1b\\";
  out += "\x1b[m\x1b[H\x1b[2J\x1b[?25l";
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
