// qrb-replay: the reader on the emulated machine with a virtual clock, typing keys from a script
// and writing screen dumps and a register trace.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "frontends/replay/dump.h"
#include "frontends/picture/font.h"
#include "frontends/picture/png_file.h"
#include "frontends/picture/render.h"
#include "frontends/replay/replay_host.h"
#include "shell/shell.h"

namespace {

constexpr int kUsageExit = 124;

const char kUsage[] =
    "usage: qrb-replay [--dir DIR] [--keys SCRIPT|@FILE] [--screen FILE|-] [--trace FILE|-]\n"
    "                  [--heap BYTES] [--png FILE [--frames N..M] [--font FILE]]\n"
    "Runs the reader on an emulated PC with a virtual clock. Keys are typed from SCRIPT each time\n"
    "the program waits for a key; see the README for the script, dump and trace formats.\n"
    "--png writes the picture of the final frame; with --frames, the picture of each of frames\n"
    "N..M instead, as FILE with the frame number before its extension (f.png: f-0042.png).\n"
    "--font takes the glyphs from a .hex or PSF font; given more than once, each glyph from the first\n"
    "font that has it (default: the VGA console fonts, then Unifont).\n"
    "Exit status: the program's exit code; 125 when the script ended while the program waited\n"
    "for a key; 124 for a usage error or a picture that could not be written.\n";

int Usage(const std::string& why) {
  std::cerr << "qrb-replay: " << why << "\n" << kUsage;
  return kUsageExit;
}

bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// An output file opened at start, so a bad path is reported before anything runs.
struct Output {
  std::FILE* file = nullptr;
  bool owned = false;
  ~Output() {
    if (owned && file != nullptr) std::fclose(file);
  }
  bool Open(const std::string& path, const std::string& what, std::string& error) {
    if (path == "-") {
      file = stdout;
      return true;
    }
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
      error = "cannot write " + what + " file '" + path + "': " + std::strerror(errno);
      return false;
    }
    owned = true;
    return true;
  }
  void Write(const std::string& text) {
    if (file != nullptr) std::fwrite(text.data(), 1, text.size(), file);
  }
};

// "N..M" or "N": the frames whose pictures are wanted.
bool ParseFrameRange(const std::string& text, uint64_t& first, uint64_t& last) {
  auto number = [](const std::string& digits, uint64_t& out) {
    if (digits.empty() || digits.size() > 12) return false;
    out = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
  };
  std::size_t dots = text.find("..");
  if (dots == std::string::npos) {
    if (!number(text, first)) return false;
    last = first;
    return true;
  }
  return number(text.substr(0, dots), first) && number(text.substr(dots + 2), last) && first <= last;
}

// The folder a file would be written in must be there and writable before anything runs.
bool CanWriteBeside(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  return ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".", keys, screenPath, tracePath, pngPath, framesText;
  std::vector<std::string> fontPaths;
  long long heapBytes = static_cast<long long>(pc::kDefaultHeapSize);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--dir") {
      if (!value(dir)) return Usage("--dir needs a folder");
    } else if (arg == "--keys") {
      if (!value(keys)) return Usage("--keys needs a script");
    } else if (arg == "--screen") {
      if (!value(screenPath)) return Usage("--screen needs a file");
    } else if (arg == "--trace") {
      if (!value(tracePath)) return Usage("--trace needs a file");
    } else if (arg == "--png") {
      if (!value(pngPath)) return Usage("--png needs a file");
    } else if (arg == "--frames") {
      if (!value(framesText)) return Usage("--frames needs a range N..M");
    } else if (arg == "--font") {
      if (!value(v)) return Usage("--font needs a font file");
      fontPaths.push_back(v);
    } else if (arg == "--heap") {
      if (!value(v)) return Usage("--heap needs a size in bytes");
      char* end = nullptr;
      errno = 0;
      heapBytes = std::strtoll(v.c_str(), &end, 10);
      if (errno != 0 || end == v.c_str() || *end != '\0' || heapBytes < 0 || heapBytes > (1LL << 30)) {
        return Usage("--heap takes a number of bytes from 0 to 1073741824, not '" + v + "'");
      }
    } else {
      return Usage("unknown option '" + arg + "'");
    }
  }
  if (!keys.empty() && keys[0] == '@') {
    std::string text;
    if (!ReadWhole(keys.substr(1), text)) return Usage("cannot read key script '" + keys.substr(1) + "'");
    keys = text;
  }
  uint64_t firstFrame = 0, lastFrame = 0;
  bool framesWanted = !framesText.empty();
  if (framesWanted && !ParseFrameRange(framesText, firstFrame, lastFrame)) {
    return Usage("--frames takes N..M with N <= M (or one frame N), not '" + framesText + "'");
  }
  if (pngPath.empty() && (framesWanted || !fontPaths.empty())) return Usage("--frames and --font go with --png");
  qrb::Font font;
  if (!pngPath.empty()) {
    qrb::Status fontRead = qrb::LoadFontChain(fontPaths, font);
    if (!fontRead) return Usage(fontRead.Reason());
    if (!CanWriteBeside(pngPath)) return Usage("cannot write pictures beside '" + pngPath + "': " + std::strerror(errno));
  }

  qrb::ScriptParse script = qrb::ParseScript(keys);
  if (!script.error.empty()) return Usage("key script: " + script.error);

  struct stat dirInfo {};
  if (::stat(dir.c_str(), &dirInfo) != 0 || !S_ISDIR(dirInfo.st_mode)) {
    return Usage("--dir '" + dir + "' is not a folder");
  }

  std::string error;
  Output screen, trace;
  if (!screenPath.empty() && !screen.Open(screenPath, "screen", error)) return Usage(error);
  if (!tracePath.empty() && !trace.Open(tracePath, "trace", error)) return Usage(error);

  pc::Machine machine;
  machine.dos.directory = dir;
  machine.heap.arena.assign(static_cast<std::size_t>(heapBytes), 0);
  machine.traceEnabled = !tracePath.empty();
  qrb::ReplayHost host(std::move(script.steps));
  host.onDump = [&](const std::string& dump) { screen.Write(dump); };
  std::string pictureError;
  qrb::Picture picture;
  auto writePicture = [&](const pc::Machine& m, uint64_t frame, const std::string& path) {
    if (!pictureError.empty()) return;
    qrb::RenderFrame(m, frame, font, picture);
    pictureError = qrb::WritePng(path, picture).Reason();
  };
  if (framesWanted) {
    host.onFrame = [&](pc::Machine& m, uint64_t frame) {
      if (frame >= firstFrame && frame <= lastFrame) writePicture(m, frame, qrb::FramePicturePath(pngPath, frame));
    };
  }
  int code = pc::RunProgram(machine, host, ProgramMain);

  // The frame in progress when the program ended shows the machine as it was left.
  uint64_t finalFrame = pc::FrameAt(pc::NowNs(machine));
  if (!pngPath.empty() && !framesWanted) writePicture(machine, finalFrame, pngPath);
  if (framesWanted && finalFrame >= firstFrame && finalFrame <= lastFrame) {
    writePicture(machine, finalFrame, qrb::FramePicturePath(pngPath, finalFrame));
  }
  if (framesWanted && lastFrame > finalFrame) {
    std::cerr << "qrb-replay: the run ended in frame " << finalFrame << "; no pictures of frames "
              << std::max(firstFrame, finalFrame + 1) << ".." << lastFrame << "\n";
  }

  screen.Write(qrb::ScreenDump(machine));
  for (const pc::TraceEntry& e : machine.trace) trace.Write(qrb::TraceLine(e) + "\n");
  if (host.ScriptRanOut()) {
    std::cerr << "qrb-replay: the key script ended while the program was waiting for a key\n";
  }
  if (!pictureError.empty()) {
    std::cerr << "qrb-replay: " << pictureError << "\n";
    return kUsageExit;
  }
  return code;
}
