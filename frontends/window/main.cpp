// qrb-window: the reader in a window that shows the emulated VGA dot for dot, 720x400 magnified
// by a whole factor, one picture each frame as the retrace clock runs, so that the text glides by
// scan lines. The machine runs on this thread, which also takes the window's events; the pictures
// are presented from a thread of their own (presenter.h says why). Closing the window ends the
// program with exit code 0.
#include <sys/prctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "frontends/common/utf8.h"
#include "frontends/picture/font.h"
#include "frontends/picture/render.h"
#include "frontends/window/presenter.h"
#include "frontends/window/sdl_holders.h"
#include "frontends/window/window_host.h"
#include "platform/display.h"
#include "shell/shell.h"

namespace {

constexpr int kStartFailure = 2;
constexpr int kMaxScale = 8;

const char kUsage[] =
    "usage: qrb-window [--scale N] [--font FILE] [--no-vsync]\n"
    "Runs the reader in a window of 720x400 dots magnified N times (default 2; 1 to 8), the\n"
    "article files in the current folder. --font takes the glyphs from a .hex or PSF font; given\n"
    "more than once, each glyph from the first font that has it (default: the VGA console fonts,\n"
    "then Unifont). --no-vsync presents each frame at once instead of at the display's\n"
    "refresh. QRB_STATS=FILE writes frame statistics to FILE at the end.\n"
    "Exit status: the program's exit code (0 when the window is closed); 2 when it cannot start.\n";

int StartFailure(const std::string& why) {
  std::cerr << "qrb-window: " << why << "\n";
  return kStartFailure;
}

// The window closes when the program ends; what it left on the screen (an error message, say)
// is printed so that it can still be read.
void PrintFinalScreen(const pc::Machine& machine, int code) {
  pc::Screen screen;
  pc::VisibleScreen(machine, screen);
  std::string text;
  std::string row;
  std::size_t lastNonBlank = 0;
  for (int r = 0; r < pc::kScreenRows; ++r) {
    row.clear();
    for (int c = 0; c < pc::kScreenColumns; ++c) {
      qrb::AppendCp437(row, screen[static_cast<std::size_t>(r * pc::kScreenColumns + c)].character);
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    text += row + "\n";
    if (!row.empty()) lastNonBlank = text.size();
  }
  text.resize(lastNonBlank);
  std::cerr << "qrb-window: the program ended with exit code " << code << "; its last screen:\n" << text;
}

}  // namespace

int main(int argc, char** argv) {
  int scale = 2;
  bool vsync = true;
  std::vector<std::string> fontPaths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--scale" && i + 1 < argc) {
      std::string v = argv[++i];
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (end == v.c_str() || *end != '\0' || n < 1 || n > kMaxScale) {
        return StartFailure("--scale takes a whole number from 1 to 8, not '" + v + "'\n" + kUsage);
      }
      scale = static_cast<int>(n);
    } else if (arg == "--font" && i + 1 < argc) {
      fontPaths.push_back(argv[++i]);
    } else if (arg == "--no-vsync") {
      vsync = false;
    } else {
      return StartFailure("unknown option or missing value '" + arg + "'\n" + kUsage);
    }
  }

  qrb::Font font;
  qrb::Status fontRead = qrb::LoadFontChain(fontPaths, font);
  if (!fontRead) return StartFailure(fontRead.Reason());
  if (!font.missing.empty()) {
    std::cerr << "qrb-window: the font has no glyph for " << font.missing.size()
              << " of the 256 characters; they are drawn blank\n";
  }

  // A frame's deadline is met to the microsecond only with the kernel's timer slack off.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  qrb::SdlSession sdl;
  if (!sdl.Ready()) return StartFailure("cannot start SDL's video: " + qrb::SdlError());
  // The window is made for OpenGL here, on this thread, so that a GL renderer, made on the
  // presenter's thread, need not make it again there.
  auto openWindow = [&](Uint32 flags) {
    return SDL_CreateWindow("qrb", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, qrb::kPictureWidth * scale,
                            qrb::kPictureHeight * scale, SDL_WINDOW_RESIZABLE | flags);
  };
  qrb::WindowHolder window(openWindow(SDL_WINDOW_OPENGL));
  if (!window) window.reset(openWindow(0));
  if (!window) return StartFailure("cannot open a window: " + qrb::SdlError());
  SDL_StartTextInput();

  // Declared after the window: the presenter's thread is joined before the window goes.
  qrb::Presenter presenter(window.get(), vsync);
  if (!presenter.StartError().empty()) return StartFailure(presenter.StartError());

  pc::Machine machine;
  machine.dos.directory = ".";
  qrb::WindowHost host(presenter, font);
  pc::StartRealTimeClock(machine);
  int code = pc::RunProgram(machine, host, ProgramMain);
  presenter.Stop();

  if (const char* statsPath = std::getenv("QRB_STATS"); statsPath != nullptr && statsPath[0] != '\0') {
    std::ofstream stats(statsPath);
    stats << host.Stats().Report(machine, presenter);
    if (!stats) std::cerr << "qrb-window: cannot write the statistics to " << statsPath << "\n";
  }
  if (code != 0) PrintFinalScreen(machine, code);
  return code;
}
