// qrb-window: the reader in a window that shows the emulated VGA dot for dot, 720x400 magnified
// by a whole factor, one picture each frame as the retrace clock runs, so that the text glides by
// scan lines. The machine runs on this thread, which also takes the window's events; the pictures
// are presented from a thread of their own (presenter.h says why). Closing the window ends the
// program with exit code 0.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "frontends/common/exit_codes.h"
#include "frontends/common/frame_stats.h"
#include "frontends/common/program_info.h"
#include "frontends/common/status.h"
#include "frontends/picture/font.h"
#include "frontends/picture/render.h"
#include "frontends/common/screen_text.h"
#include "frontends/window/display_watch.h"
#include "frontends/window/presenter.h"
#include "frontends/window/sdl_holders.h"
#include "frontends/window/window_host.h"
#include "platform/emulated/display.h"
#include "shell/shell.h"

namespace {

namespace codes = qrb::exit_codes::window;

constexpr int kDefaultScale = 2;
constexpr int kMaxScale = 8;

const char kUsage[] =
    "usage: qrb-window [--scale N] [--dir DIR] [--font FILE] [--no-vsync]\n"
    "       qrb-window --help | --version\n"
    "Runs the reader in a window of 720x400 dots magnified N times (default 2; 1 to 8). The\n"
    "articles are read from DIR (default: the report installed with the program, BIN/../share/qrb,\n"
    "else the program's own folder; --dir . reads the current folder). --font takes the glyphs from\n"
    "a .hex or PSF font; given more than once, each glyph from the first font that has it (default:\n"
    "the VGA console fonts, then Unifont). --no-vsync presents each frame at once instead of at the\n"
    "display's refresh. The mouse wheel scrolls: a notch is Down or Up. QRB_STATS=FILE writes\n"
    "frame statistics to FILE at the end.\n"
    "Exit status: the program's exit code (0 when the window is closed); 2 when it cannot start\n"
    "(out of memory too) or cannot write the statistics; 123 when the window is lost.\n";

struct Options {
  int scale = kDefaultScale;
  qrb::PresentAt present = qrb::PresentAt::kVsync;
  std::string dir;  // where the articles are; empty: the installed report
  std::vector<std::string> fontPaths;  // the font chain; empty: the default one
};

int Failure(const std::string& why) {
  std::cerr << "qrb-window: " << why << "\n";
  return codes::kCannotStart;
}

// A whole number of digits only: no sign, no blanks around it.
std::optional<int> ParseScale(const std::string& text) {
  int n = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, n);
  if (text.empty() || text[0] < '0' || text[0] > '9' || error != std::errc() || stop != end) return std::nullopt;
  if (n < 1 || n > kMaxScale) return std::nullopt;
  return n;
}

// The options into options; an exit code when the program ends here (a usage error: --help and
// --version were answered before, wherever they stood).
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--scale" && hasValue) {
      std::string v = argv[++i];
      std::optional<int> scale = ParseScale(v);
      if (!scale) return Failure("--scale takes a whole number from 1 to 8, not '" + v + "'\n" + kUsage);
      options.scale = *scale;
    } else if (arg == "--dir" && hasValue) {
      options.dir = argv[++i];
    } else if (arg == "--font" && hasValue) {
      options.fontPaths.push_back(argv[++i]);
    } else if (arg == "--no-vsync") {
      options.present = qrb::PresentAt::kOnceDrawn;
    } else {
      return Failure("unknown option or missing value '" + arg + "'\n" + kUsage);
    }
  }
  return std::nullopt;
}

// Without a display SDL falls back on a driver that draws nowhere: the reader would run unseen,
// waiting for keys that cannot come. Such a driver is used only when asked for by name.
qrb::Status CheckDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return qrb::Status::Failure("cannot open a window: no display");
  bool drawsNowhere = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (drawsNowhere && (asked == nullptr || std::strstr(asked, driver) == nullptr)) {
    return qrb::Status::Failure("cannot open a window: no display");
  }
  return qrb::Status();
}

// The window is made for OpenGL here, on this thread, so that a GL renderer, made on the
// presenter's thread, need not make it again there; where OpenGL is not to be had, a plain one.
qrb::WindowHolder OpenWindow(int scale) {
  auto open = [&](Uint32 flags) {
    return SDL_CreateWindow("qrb", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, qrb::kPictureWidth * scale,
                            qrb::kPictureHeight * scale, SDL_WINDOW_RESIZABLE | flags);
  };
  qrb::WindowHolder window(open(SDL_WINDOW_OPENGL));
  if (!window) window.reset(open(0));
  return window;
}

// The text of the visible screen, down to the last row with anything on it: what the terminal
// reader leaves on a terminal without colours.
std::string ScreenText(const pc::Machine& machine) {
  pc::Screen screen;
  pc::VisibleScreen(machine, screen);
  return qrb::ScreenText(screen, qrb::ColourDepth::kNone);
}

// The window closes when the program ends; what it left on the screen (an error message, say)
// is printed so that it can still be read.
void PrintFinalScreen(const pc::Machine& machine, int code) {
  std::cerr << "qrb-window: the program ended with exit code " << code << "; its last screen:\n"
            << ScreenText(machine);
}

// The machine whose screen a lost window leaves on stderr.
const pc::Machine* runningMachine = nullptr;

// The display went from under the program: nothing can be shown or closed any more, and the
// program's thread may be anywhere. Its screen as it stands is printed, and the process ends.
[[noreturn]] void OnWindowLost(const std::string& what) {
  std::cerr << "qrb-window: the window was lost (" << what << ")";
  if (runningMachine != nullptr) std::cerr << "; its last screen:\n" << ScreenText(*runningMachine);
  std::cerr << std::flush;
  ::_exit(codes::kWindowLost);
}

// QRB_STATS=FILE: the frame statistics, for the benchmarks. Statistics asked for and not
// written would pass for a run that made none: the run then ends with kCannotStart.
int WriteStats(const pc::Machine& machine, const qrb::WindowHost& host, const qrb::PresentStats& shown,
               int code) {
  const char* path = qrb::FrameStatsPath();
  if (path == nullptr) return code;
  qrb::FrameStats stats(machine);
  stats.Count("exit_code", static_cast<uint64_t>(code));
  host.Times().AddTo(stats, shown);
  if (qrb::Status written = qrb::WriteFrameStats(path, stats); !written) return Failure(written.Reason());
  return code;
}

// The program in the window, once it is open; its exit code.
int RunInWindow(SDL_Window* window, const Options& options, const qrb::Font& font) {
  // Declared before the host: the presenter's thread is joined after the host is done with it.
  qrb::Presenter presenter(window, options.present);
  if (!presenter.StartStatus()) return Failure(presenter.StartStatus().Reason());

  pc::Machine machine;
  machine.dos.directory = options.dir.empty() ? qrb::InstalledReportDir() : options.dir;
  qrb::WindowHost host(presenter, font);
  runningMachine = &machine;
  pc::StartRealTimeClock(machine);
  int code = pc::RunProgram(machine, host, ProgramMain);
  qrb::PresentStats shown = presenter.Stop();

  int exitCode = WriteStats(machine, host, shown, code);
  if (code != 0) PrintFinalScreen(machine, code);
  runningMachine = nullptr;
  return exitCode;
}

// Everything after the options: the font, SDL, the window, the run.
int Run(const Options& options) {
  qrb::Font font;
  if (qrb::Status fontRead = qrb::LoadFontChain(options.fontPaths, font); !fontRead) {
    return Failure(fontRead.Reason());
  }
  if (!font.missing.empty()) {
    std::cerr << "qrb-window: the font has no glyph for " << font.missing.size()
              << " of the 256 characters; they are drawn blank\n";
  }

  // A frame's deadline is met to the microsecond only with the kernel's timer slack off.
  constexpr unsigned long kTimerSlackNs = 1;
  prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0UL, 0UL, 0UL);

  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  qrb::SdlSession sdl;
  if (!sdl.Ready()) {
    // Where SDL has no driver that draws nowhere, a missing display makes its start fail.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
      return Failure("cannot open a window: no display");
    }
    return Failure("cannot start SDL's video: " + qrb::SdlError());
  }
  if (qrb::Status display = CheckDisplay(); !display) return Failure(display.Reason());
  qrb::WatchDisplay(OnWindowLost);
  qrb::WindowHolder window = OpenWindow(options.scale);
  if (!window) return Failure("cannot open a window: " + qrb::SdlError());
  SDL_StartTextInput();
  return RunInWindow(window.get(), options, font);
}

}  // namespace

int main(int argc, char** argv) {
  if (qrb::PrintInfoOption(argc, argv, "qrb-window", kUsage)) return codes::kClosed;
  // A file size limit (ulimit -f) makes a write fail with EFBIG, which is reported, instead of
  // ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    Options options;
    if (std::optional<int> exitCode = ParseOptions(argc, argv, options)) return *exitCode;
    return Run(options);
  } catch (const std::bad_alloc&) {
    // Whatever was running has been unwound: the window is closed, the files are closed.
    return Failure("out of memory");
  }
}
