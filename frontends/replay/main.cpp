// qrb-replay: the reader on the emulated machine with a virtual clock, typing keys from a script
// and writing screen dumps and a register trace.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "frontends/common/host_file.h"
#include "frontends/common/status.h"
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
    "for a key; 124 for a usage error, or a screen, trace or picture file that could not be\n"
    "written.\n";

// The largest key script @FILE reads: the script of any run fits in a small part of it.
constexpr std::size_t kMaxScriptBytes = 16u << 20;

int Usage(const std::string& why) {
  std::cerr << "qrb-replay: " << why << "\n" << kUsage;
  return kUsageExit;
}

// An output file opened at start, so a bad path is reported before anything runs; a write that
// fails (a full disk, /dev/full) is remembered and reported at the end.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (owned_ && file_ != nullptr) std::fclose(file_);
  }
  qrb::Status Open(const std::string& path, const std::string& what) {
    path_ = path;
    what_ = what;
    if (path == "-") {
      file_ = stdout;
      return {};
    }
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) return Failure();
    owned_ = true;
    return {};
  }
  void Write(const std::string& text) {
    if (file_ == nullptr || errno_ != 0) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) errno_ = errno != 0 ? errno : EIO;
  }
  // Everything written reached the file (or there was no file to write).
  qrb::Status Finish() {
    if (file_ == nullptr) return {};
    if (errno_ == 0 && std::fflush(file_) != 0) errno_ = errno != 0 ? errno : EIO;
    if (owned_) {
      owned_ = false;
      if (std::fclose(file_) != 0 && errno_ == 0) errno_ = errno != 0 ? errno : EIO;
    }
    file_ = nullptr;
    if (errno_ == 0) return {};
    errno = errno_;
    return Failure();
  }

 private:
  qrb::Status Failure() const {
    return qrb::Status::Failure("cannot write " + what_ + " file '" + path_ + "': " + std::strerror(errno));
  }
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  int errno_ = 0;
  std::string path_, what_;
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
  return ::access(qrb::SplitPath(path).folder.c_str(), W_OK) == 0;
}

// What the command line asks for.
struct Options {
  std::string dir = ".", keys, screenPath, tracePath, pngPath, framesText;
  std::vector<std::string> fontPaths;  // the font chain; empty: the default one
  long long heapBytes = static_cast<long long>(pc::kDefaultHeapSize);
  bool help = false;
};

// The options as given; a usage error says which is wrong.
qrb::Status ParseOptions(int argc, char** argv, Options& o) {
  using qrb::Status;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      return {};
    }
    // A value that is missing, or empty where a file is meant (an unset shell variable), is an
    // error: the output would silently not be written.
    enum class Empty : uint8_t { kAllowed, kRefused };
    auto value = [&](std::string& into, const char* needs, Empty empty) {
      if (i + 1 >= argc) return Status::Failure(arg + " needs " + needs);
      into = argv[++i];
      if (into.empty() && empty == Empty::kRefused) {
        return Status::Failure(arg + " needs " + needs + ", not an empty name");
      }
      return Status();
    };
    Status given;
    std::string heap;
    if (arg == "--dir") {
      given = value(o.dir, "a folder", Empty::kRefused);
    } else if (arg == "--keys") {
      given = value(o.keys, "a script", Empty::kAllowed);
    } else if (arg == "--screen") {
      given = value(o.screenPath, "a file", Empty::kRefused);
    } else if (arg == "--trace") {
      given = value(o.tracePath, "a file", Empty::kRefused);
    } else if (arg == "--png") {
      given = value(o.pngPath, "a file", Empty::kRefused);
    } else if (arg == "--frames") {
      given = value(o.framesText, "a range N..M", Empty::kRefused);
    } else if (arg == "--font") {
      std::string fontPath;
      given = value(fontPath, "a font file", Empty::kRefused);
      if (given.Ok()) o.fontPaths.push_back(fontPath);
    } else if (arg == "--heap") {
      given = value(heap, "a size in bytes", Empty::kAllowed);
      if (given.Ok()) {
        char* end = nullptr;
        errno = 0;
        o.heapBytes = std::strtoll(heap.c_str(), &end, 10);
        if (errno != 0 || end == heap.c_str() || *end != '\0' || o.heapBytes < 0 || o.heapBytes > (1LL << 30)) {
          given = Status::Failure("--heap takes a number of bytes from 0 to 1073741824, not '" + heap + "'");
        }
      }
    } else {
      given = Status::Failure("unknown option '" + arg + "'");
    }
    if (!given.Ok()) return given;
  }
  return {};
}

// Everything the run needs, checked before it starts: the script, the frames, the font, the
// folders and the output files.
struct Run {
  std::vector<qrb::ScriptStep> steps;
  uint64_t firstFrame = 0, lastFrame = 0;
  bool framesWanted = false;
  qrb::Font font;
  Output screen, trace;
};

qrb::Status Prepare(const Options& o, Run& run) {
  using qrb::Status;
  std::string keys = o.keys;
  if (!keys.empty() && keys[0] == '@') {
    std::string path = keys.substr(1);
    if (Status read = qrb::ReadRegularFile(path, kMaxScriptBytes, keys); !read.Ok()) {
      return Status::Failure("cannot read key script '" + path + "': " + read.Reason());
    }
  }
  run.framesWanted = !o.framesText.empty();
  if (run.framesWanted && !ParseFrameRange(o.framesText, run.firstFrame, run.lastFrame)) {
    return Status::Failure("--frames takes N..M with N <= M (or one frame N), not '" + o.framesText + "'");
  }
  if (o.pngPath.empty() && (run.framesWanted || !o.fontPaths.empty())) {
    return Status::Failure("--frames and --font go with --png");
  }
  if (!o.pngPath.empty()) {
    if (Status font = qrb::LoadFontChain(o.fontPaths, run.font); !font.Ok()) return font;
    if (!CanWriteBeside(o.pngPath)) {
      return Status::Failure("cannot write pictures beside '" + o.pngPath + "': " + std::strerror(errno));
    }
  }
  qrb::ScriptParse script = qrb::ParseScript(keys);
  if (!script.status.Ok()) return Status::Failure("key script: " + script.status.Reason());
  run.steps = std::move(script.steps);

  struct stat dirInfo {};
  if (::stat(o.dir.c_str(), &dirInfo) != 0 || !S_ISDIR(dirInfo.st_mode)) {
    return Status::Failure("--dir '" + o.dir + "' is not a folder");
  }
  if (!o.screenPath.empty()) {
    if (Status opened = run.screen.Open(o.screenPath, "screen"); !opened.Ok()) return opened;
  }
  if (!o.tracePath.empty()) {
    if (Status opened = run.trace.Open(o.tracePath, "trace"); !opened.Ok()) return opened;
  }
  return {};
}

// Runs the program and writes what was asked for; the exit status of qrb-replay.
int RunProgram(const Options& o, Run& run) {
  pc::Machine machine;
  machine.dos.directory = o.dir;
  machine.heap.arena.assign(static_cast<std::size_t>(o.heapBytes), 0);
  machine.traceEnabled = !o.tracePath.empty();
  qrb::ReplayHost host(std::move(run.steps));
  host.onDump = [&](const std::string& dump) { run.screen.Write(dump); };
  qrb::Status pictures;
  qrb::Picture picture;
  auto writePicture = [&](const pc::Machine& m, uint64_t frame, const std::string& path) {
    if (!pictures.Ok()) return;
    qrb::RenderFrame(m, frame, run.font, picture);
    pictures = qrb::WritePng(path, picture);
  };
  if (run.framesWanted) {
    host.onFrame = [&](pc::Machine& m, uint64_t frame) {
      if (frame >= run.firstFrame && frame <= run.lastFrame) {
        writePicture(m, frame, qrb::FramePicturePath(o.pngPath, frame));
      }
    };
  }
  int code = pc::RunProgram(machine, host, ProgramMain);

  // The frame in progress when the program ended shows the machine as it was left.
  uint64_t finalFrame = pc::FrameAt(pc::NowNs(machine));
  if (!o.pngPath.empty() && !run.framesWanted) writePicture(machine, finalFrame, o.pngPath);
  if (run.framesWanted && finalFrame >= run.firstFrame && finalFrame <= run.lastFrame) {
    writePicture(machine, finalFrame, qrb::FramePicturePath(o.pngPath, finalFrame));
  }
  if (run.framesWanted && run.lastFrame > finalFrame) {
    std::cerr << "qrb-replay: the run ended in frame " << finalFrame << "; no pictures of frames "
              << std::max(run.firstFrame, finalFrame + 1) << ".." << run.lastFrame << "\n";
  }

  run.screen.Write(qrb::ScreenDump(machine));
  for (const pc::TraceEntry& e : machine.trace) run.trace.Write(qrb::TraceLine(e) + "\n");
  if (host.ScriptRanOut()) {
    std::cerr << "qrb-replay: the key script ended while the program was waiting for a key\n";
  }
  // An output that could not be written is as much a failure as a picture that could not be.
  bool written = true;
  for (qrb::Status status : {run.screen.Finish(), run.trace.Finish(), pictures}) {
    if (status.Ok()) continue;
    std::cerr << "qrb-replay: " << status.Reason() << "\n";
    written = false;
  }
  return written ? code : kUsageExit;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (qrb::Status parsed = ParseOptions(argc, argv, options); !parsed.Ok()) return Usage(parsed.Reason());
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  Run run;
  if (qrb::Status prepared = Prepare(options, run); !prepared.Ok()) return Usage(prepared.Reason());
  return RunProgram(options, run);
}
