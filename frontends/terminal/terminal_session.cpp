#include "terminal_session.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "frontends/terminal/terminal_type.h"
#include "platform/cp437.h"

namespace qrb {
namespace {

constexpr int kColumns = pc::kScreenColumns;
constexpr int kRows = pc::kScreenRows;
// Room for many full-screen frames, so ncurses never waits on the pipe within one frame.
constexpr int kFramePipeBytes = 1 << 20;

// Pair 0 cannot be changed but can be made light grey on black, the BIOS's blank: it takes that
// combination, and the combination numbered 0 (black on black) takes its number.
short PairNumber(int index) { return static_cast<short>(index == 7 ? 0 : index == 0 ? 7 : index); }

void WriteAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; nothing is left to show it on
    done += static_cast<std::size_t>(n);
  }
}

bool SameCursor(const pc::CursorPlace& a, const pc::CursorPlace& b) {
  return a.shown == b.shown && (!a.shown || (a.column == b.column && a.row == b.row));
}

}  // namespace

TerminalSession::TerminalSession() {
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') {
    throw std::runtime_error("TERM is not set, so the terminal's kind is unknown");
  }
  if (!KnownTerminalType(type, STDOUT_FILENO)) {
    throw std::runtime_error(std::string("cannot drive a terminal of type '") + type + "': terminfo has no entry for it");
  }
  // ncurses gets a descriptor of its own for the terminal, so that it can be pointed at the frame
  // pipe once the terminal is set up.
  cursesFd_ = ::dup(STDOUT_FILENO);
  if (cursesFd_ < 0) throw std::runtime_error(std::string("cannot use the terminal: ") + std::strerror(errno));
  cursesOut_ = ::fdopen(cursesFd_, "w");
  if (cursesOut_ == nullptr) {
    ::close(cursesFd_);
    throw std::runtime_error(std::string("cannot use the terminal: ") + std::strerror(errno));
  }
  terminal_ = newterm(nullptr, cursesOut_, stdin);
  if (terminal_ == nullptr) {
    std::fclose(cursesOut_);
    throw std::runtime_error(std::string("cannot drive a terminal of type '") + type + "'");
  }
  set_term(terminal_);
  // Raw: Ctrl-C must reach the program as a key (Ctrl-Break), and so must Ctrl-S, Ctrl-Q, Ctrl-Z.
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  // ncurses would peek at the keyboard between rows: the host reads the keyboard itself.
  typeahead(-1);
  SetUpColours();
  fits_ = LINES >= kRows && COLS >= kColumns;
  CaptureOutput();
}

TerminalSession::~TerminalSession() {
  // A change of size that the host had no chance to take yet must still reset the scroll region.
  if (TakeTerminalSize()) doupdate();
  SendFrame();
  ReleaseOutput();
  endwin();
  WriteAll(AnsiScreen(final_, depth_));
  delscreen(terminal_);
  std::fclose(cursesOut_);
}

// ncurses sends a frame in many writes (it flushes at every cursor move), and a terminal may
// show the frame half drawn in between. Its output goes into a pipe instead, and SendFrame
// passes each frame on in one write. Without a pipe the frames go out as ncurses writes them.
void TerminalSession::CaptureOutput() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  ::fcntl(ends[1], F_SETPIPE_SZ, kFramePipeBytes);
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  if (::dup2(ends[1], cursesFd_) < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  ::close(ends[1]);
  pipeRead_ = ends[0];
}

// Points ncurses at the terminal again, for endwin to restore its modes and write to it.
void TerminalSession::ReleaseOutput() {
  if (pipeRead_ < 0) return;
  ::dup2(STDOUT_FILENO, cursesFd_);
  ::close(pipeRead_);
  pipeRead_ = -1;
}

void TerminalSession::SendFrame() {
  std::string frame = std::move(pending_);
  pending_.clear();
  if (pipeRead_ >= 0) {
    char bytes[16384];
    for (;;) {
      ssize_t n = ::read(pipeRead_, bytes, sizeof bytes);
      if (n > 0) {
        frame.append(bytes, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
  if (frame.empty()) return;
  WriteAll(frame);
  bytesSent_ += frame.size();
}

void TerminalSession::SetUpColours() {
  for (CellLook& look : looks_) look = {};
  if (!has_colors() || start_color() == ERR) {
    depth_ = ColourDepth::kNone;
  } else {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    depth_ = COLORS >= 16 && COLOR_PAIRS >= 128  ? ColourDepth::kSixteen
             : COLORS >= 8 && COLOR_PAIRS >= 64 ? ColourDepth::kEight
                                                : ColourDepth::kNone;
  }
  int foregrounds = depth_ == ColourDepth::kSixteen ? 16 : 8;
  if (depth_ != ColourDepth::kNone) {
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < foregrounds; ++foreground) {
        short pair = PairNumber(background * foregrounds + foreground);
        if (pair != 0) {
          init_pair(pair, AnsiColour(static_cast<uint8_t>(foreground)), AnsiColour(static_cast<uint8_t>(background)));
        }
      }
    }
  }
  for (int a = 0; a < 256; ++a) {
    int foreground = a & 0x0F;
    int background = (a >> 4) & 0x07;
    CellLook& look = looks_[a];
    switch (depth_) {
      case ColourDepth::kSixteen:
        look.pair = PairNumber(background * 16 + foreground);
        break;
      case ColourDepth::kEight:
        look.pair = PairNumber(background * 8 + (foreground & 7));
        if (foreground & 8) look.attributes = A_BOLD;
        break;
      case ColourDepth::kNone:
        if (background != 0) look.attributes |= A_REVERSE;
        if (foreground & 8) look.attributes |= A_BOLD;
        break;
    }
  }
  wbkgdset(stdscr, ' ' | COLOR_PAIR(0));
}

bool TerminalSession::Present(const pc::Screen& screen, const pc::CursorPlace& cursor) {
  final_ = screen;
  if (!fits_) {
    if (noticeShown_) return false;
    ShowNotice();
    return true;
  }
  bool changed = !shadowValid_ || !SameCursor(cursor, shadowCursor_);
  cchar_t row[kColumns];
  for (int r = 0; r < kRows; ++r) {
    const pc::ScreenCell* now = &screen[static_cast<std::size_t>(r * kColumns)];
    const pc::ScreenCell* was = &shadow_[static_cast<std::size_t>(r * kColumns)];
    int first = 0;
    int last = kColumns - 1;
    if (shadowValid_) {
      while (first < kColumns && now[first] == was[first]) ++first;
      if (first == kColumns) continue;
      while (now[last] == was[last]) --last;
    }
    // The cells between two changes go along: ncurses compares them with what it sent before and
    // sends nothing for them.
    for (int c = first; c <= last; ++c) {
      const CellLook& look = looks_[now[c].attribute];
      wchar_t text[2] = {static_cast<wchar_t>(kCp437ToUnicode[now[c].character]), L'\0'};
      setcchar(&row[c - first], text, look.attributes, look.pair, nullptr);
    }
    mvwadd_wchnstr(stdscr, r, first, row, last - first + 1);
    changed = true;
  }
  shadow_ = screen;
  shadowValid_ = true;
  if (!changed) return false;
  shadowCursor_ = cursor;
  // curs_set writes at once: hide the cursor before the cells are drawn, show it once they are.
  if (!cursor.shown) ShowCursor(false);
  leaveok(stdscr, cursor.shown ? FALSE : TRUE);
  if (cursor.shown) wmove(stdscr, cursor.row, cursor.column);
  wnoutrefresh(stdscr);
  doupdate();
  if (cursor.shown) ShowCursor(true);
  SendFrame();
  return true;
}

void TerminalSession::ShowCursor(bool shown) {
  int want = shown ? 1 : 0;
  if (cursorVisible_ == want) return;
  curs_set(want);
  cursorVisible_ = want;
}

void TerminalSession::Resize() {
  TakeTerminalSize();
  fits_ = LINES >= kRows && COLS >= kColumns;
  noticeShown_ = false;
  shadowValid_ = false;
  // The terminal may have reflowed or cleared what it showed: start from a blank page.
  werase(stdscr);
  clearok(curscr, TRUE);
}

bool TerminalSession::TakeTerminalSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  if (size.ws_row == LINES && size.ws_col == COLS) return false;
  resizeterm(size.ws_row, size.ws_col);
  // resizeterm leaves the terminal's scroll region as it was set for the old size, and the
  // region outlives the alternate screen: the picture printed at the end would scroll inside it.
  // It goes out ahead of the next frame, whose full redraw puts right the cursor it moves.
  char* region = tigetstr("csr");
  if (region != nullptr && region != reinterpret_cast<char*>(-1)) pending_ += tiparm(region, 0, LINES - 1);
  return true;
}

void TerminalSession::ShowNotice() {
  const std::string lines[2] = {
      "qrb needs a terminal of at least 80x25",
      "(this one is " + std::to_string(COLS) + "x" + std::to_string(LINES) + ")",
  };
  werase(stdscr);
  int top = std::max(0, LINES / 2 - 1);
  for (int i = 0; i < 2 && top + i < LINES; ++i) {
    int length = std::min(static_cast<int>(lines[i].size()), COLS);
    mvwaddnstr(stdscr, top + i, std::max(0, (COLS - length) / 2), lines[i].c_str(), length);
  }
  ShowCursor(false);
  leaveok(stdscr, TRUE);
  wnoutrefresh(stdscr);
  doupdate();
  SendFrame();
  noticeShown_ = true;
  shadowValid_ = false;
}

}  // namespace qrb
