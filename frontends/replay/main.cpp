// qrb-replay: the reader on the emulated machine with a virtual clock, typing keys from a script
// and writing screen dumps, a register trace and pictures of chosen frames.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "frontends/common/exit_codes.h"
#include "frontends/common/host_file.h"
#include "frontends/common/no_copy.h"
#include "frontends/common/program_info.h"
#include "frontends/common/status.h"
#include "frontends/picture/apng_file.h"
#include "frontends/picture/font.h"
#include "frontends/picture/png_file.h"
#include "frontends/picture/render.h"
#include "frontends/replay/dump.h"
#include "frontends/replay/replay_host.h"
#include "shell/shell.h"

namespace {

namespace codes = qrb::exit_codes::replay;

const char kUsage[] =
    "usage: qrb-replay [--dir DIR] [--keys SCRIPT|@FILE] [--screen FILE|-] [--trace FILE|-]\n"
    "                  [--heap BYTES] [--png FILE] [--apng FILE] [--frames N..M] [--font FILE]\n"
    "       qrb-replay --help | --version\n"
    "Runs the reader on an emulated PC with a virtual clock. Keys are typed from SCRIPT each time\n"
    "the program waits for a key; see the README for the script, dump and trace formats.\n"
    "--png writes the picture of the final frame; with --frames, the picture of each of frames\n"
    "N..M instead, as FILE with the frame number before its extension (f.png: f-0042.png).\n"
    "--apng writes the same frames as one animated PNG, each shown for one frame of the PC.\n"
    "--font takes the glyphs from a .hex or PSF font; given more than once, each glyph from the first\n"
    "font that has it (default: the VGA console fonts, then Unifont).\n"
    "Exit status: the program's exit code; 125 when the script ended while the program waited\n"
    "for a key; 124 for a usage error, a screen, trace or picture file that could not be\n"
    "written, or too little memory to run.\n";

// The largest key script @FILE reads: the script of any run fits in a small part of it.
constexpr std::size_t kMaxScriptBytes = 16u << 20;
// The largest --heap: far more than the program's 640 KB PC ever had.
constexpr long long kMaxHeapBytes = 1LL << 30;
// Frame numbers of --frames: twelve digits are some 450 years of frames.
constexpr std::size_t kMaxFrameDigits = 12;
// The animation is written once for good: the smallest file zlib makes.
constexpr int kAnimationZlibLevel = 9;

int Usage(const std::string& why) {
  std::cerr << "qrb-replay: " << why << "\n" << kUsage;
  return codes::kUsage;
}

// An output file opened at start, so a bad path is reported before anything runs; a write that
// fails (a full disk, /dev/full, a file size limit) is remembered and reported at the end.
class Output : qrb::NoCopy {
 public:
  Output() = default;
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
  // The run could not go on: a regular file this opened goes, rather than stay half-written.
  void Abandon() {
    if (!owned_ || file_ == nullptr) return;
    struct stat info {};
    bool regular = ::fstat(::fileno(file_), &info) == 0 && S_ISREG(info.st_mode);
    std::fclose(file_);
    file_ = nullptr;
    owned_ = false;
    if (regular) ::unlink(path_.c_str());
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

bool ParseFrameNumber(const std::string& digits, uint64_t& out) {
  if (digits.empty() || digits.size() > kMaxFrameDigits) return false;
  out = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// "N..M" or "N": the frames whose pictures are wanted.
bool ParseFrameRange(const std::string& text, uint64_t& first, uint64_t& last) {
  std::size_t dots = text.find("..");
  if (dots == std::string::npos) {
    if (!ParseFrameNumber(text, first)) return false;
    last = first;
    return true;
  }
  return ParseFrameNumber(text.substr(0, dots), first) && ParseFrameNumber(text.substr(dots + 2), last) &&
         first <= last;
}

// The folder a file would be written in must be there and writable before anything runs.
bool CanWriteBeside(const std::string& path) {
  return ::access(qrb::SplitPath(path).folder.c_str(), W_OK) == 0;
}

// What the command line asks for.
struct Options {
  std::string dir = ".", keys, screenPath, tracePath, pngPath, apngPath, framesText;
  std::vector<std::string> fontPaths;  // the font chain; empty: the default one
  long long heapBytes = static_cast<long long>(pc::kDefaultHeapSize);
  bool Pictures() const { return !pngPath.empty() || !apngPath.empty(); }
};

qrb::Status ParseHeap(const std::string& heap, long long& bytes) {
  char* end = nullptr;
  errno = 0;
  bytes = std::strtoll(heap.c_str(), &end, 10);
  if (errno != 0 || end == heap.c_str() || *end != '\0' || bytes < 0 || bytes > kMaxHeapBytes) {
    return qrb::Status::Failure("--heap takes a number of bytes from 0 to " + std::to_string(kMaxHeapBytes) + ", not '" +
                                heap + "'");
  }
  return {};
}

// Where an option taking a value puts it.
struct ValueOption {
  const char* name;
  std::string Options::*field;
  const char* needs;
  bool emptyAllowed;
};
constexpr ValueOption kValueOptions[] = {
    {"--dir", &Options::dir, "a folder", false},        {"--keys", &Options::keys, "a script", true},
    {"--screen", &Options::screenPath, "a file", false}, {"--trace", &Options::tracePath, "a file", false},
    {"--png", &Options::pngPath, "a file", false},       {"--apng", &Options::apngPath, "a file", false},
    {"--frames", &Options::framesText, "a range N..M", false},
};

// One option that takes a value (argv[i + 1]); i moves past it.
qrb::Status ParseValue(const std::string& arg, int argc, char** argv, int& i, Options& o) {
  using qrb::Status;
  std::string value;
  auto take = [&](const char* needs, bool emptyAllowed) {
    if (i + 1 >= argc) return Status::Failure(arg + " needs " + needs);
    value = argv[++i];
    // Empty where a file is meant (an unset shell variable): the output would silently not be written.
    if (value.empty() && !emptyAllowed) return Status::Failure(arg + " needs " + needs + ", not an empty name");
    return Status();
  };
  for (const ValueOption& option : kValueOptions) {
    if (arg != option.name) continue;
    Status given = take(option.needs, option.emptyAllowed);
    if (given.Ok()) o.*option.field = value;
    return given;
  }
  if (arg == "--font") {
    Status given = take("a font file", false);
    if (given.Ok()) o.fontPaths.push_back(value);
    return given;
  }
  if (arg == "--heap") {
    Status given = take("a size in bytes", true);
    return given.Ok() ? ParseHeap(value, o.heapBytes) : given;
  }
  return Status::Failure("unknown option '" + arg + "'");
}

// The options as given; a usage error says which is wrong (--help and --version were answered
// before, wherever they stood).
qrb::Status ParseOptions(int argc, char** argv, Options& o) {
  qrb::Status first;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (qrb::Status given = ParseValue(arg, argc, argv, i, o); !given.Ok() && first.Ok()) first = given;
  }
  return first;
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

qrb::Status PrepareScript(const Options& o, Run& run) {
  using qrb::Status;
  std::string keys = o.keys;
  if (!keys.empty() && keys[0] == '@') {
    std::string path = keys.substr(1);
    if (Status read = qrb::ReadRegularFile(path, kMaxScriptBytes, keys); !read.Ok()) {
      return Status::Failure("cannot read key script '" + path + "': " + read.Reason());
    }
  }
  qrb::ScriptParse script = qrb::ParseScript(keys);
  if (!script.status.Ok()) return Status::Failure("key script: " + script.status.Reason());
  run.steps = std::move(script.steps);
  return {};
}

qrb::Status PreparePictures(const Options& o, Run& run) {
  using qrb::Status;
  run.framesWanted = !o.framesText.empty();
  if (run.framesWanted && !ParseFrameRange(o.framesText, run.firstFrame, run.lastFrame)) {
    return Status::Failure("--frames takes N..M with N <= M (or one frame N), not '" + o.framesText + "'");
  }
  if (!o.Pictures() && (run.framesWanted || !o.fontPaths.empty())) {
    return Status::Failure("--frames and --font go with --png or --apng");
  }
  if (!o.Pictures()) return {};
  if (Status font = qrb::LoadFontChain(o.fontPaths, run.font); !font.Ok()) return font;
  for (const std::string* path : {&o.pngPath, &o.apngPath}) {
    if (!path->empty() && !CanWriteBeside(*path)) {
      return Status::Failure("cannot write pictures beside '" + *path + "': " + std::strerror(errno));
    }
  }
  return {};
}

qrb::Status Prepare(const Options& o, Run& run) {
  using qrb::Status;
  if (Status pictures = PreparePictures(o, run); !pictures.Ok()) return pictures;
  if (Status script = PrepareScript(o, run); !script.Ok()) return script;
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

// The pictures asked for: a PNG of the final frame, or of each frame of the range, and the same
// frames as one animation.
class Pictures {
 public:
  Pictures(const Options& o, const Run& run) : o_(o), run_(run), animation_(kAnimationZlibLevel) {}

  // A finished frame of the run.
  void Frame(const pc::Machine& m, uint64_t frame) {
    if (run_.framesWanted && frame >= run_.firstFrame && frame <= run_.lastFrame) Take(m, frame, true);
  }
  // The frame in progress when the program ended shows the machine as it was left.
  void Final(const pc::Machine& m, uint64_t finalFrame) {
    if (!run_.framesWanted) {
      Take(m, finalFrame, false);
    } else {
      Frame(m, finalFrame);
    }
    if (run_.framesWanted && run_.lastFrame > finalFrame) {
      std::cerr << "qrb-replay: the run ended in frame " << finalFrame << "; no pictures of frames "
                << std::max(run_.firstFrame, finalFrame + 1) << ".." << run_.lastFrame << "\n";
    }
  }
  qrb::Status Finish() {
    if (status_.Ok() && !o_.apngPath.empty()) status_ = qrb::WriteApng(o_.apngPath, animation_);
    return status_;
  }

 private:
  void Take(const pc::Machine& m, uint64_t frame, bool numbered) {
    if (!status_.Ok()) return;
    qrb::RenderFrame(m, frame, run_.font, picture_);
    if (!o_.pngPath.empty()) {
      status_ = qrb::WritePng(numbered ? qrb::FramePicturePath(o_.pngPath, frame) : o_.pngPath, picture_);
    }
    if (!o_.apngPath.empty()) animation_.AddFrame(picture_);
  }

  const Options& o_;
  const Run& run_;
  qrb::Picture picture_;
  qrb::ApngWriter animation_;
  qrb::Status status_;
};

// Trace entries written out as they come, so that a long run's trace takes no memory.
void DrainTrace(pc::Machine& m, Output& trace) {
  for (const pc::TraceEntry& e : m.trace) trace.Write(qrb::TraceLine(e) + "\n");
  m.trace.clear();
}

// Runs the program and writes what was asked for; the exit status of qrb-replay.
int ReplayScript(const Options& o, Run& run, pc::Machine& machine) {
  machine.dos.directory = o.dir;
  machine.traceEnabled = !o.tracePath.empty();
  qrb::ReplayHost host(std::move(run.steps));
  host.onDump = [&](const std::string& dump) { run.screen.Write(dump); };
  Pictures pictures(o, run);
  // Both on standard output, the trace follows the final dump, as it always has.
  bool streamTrace = !(o.tracePath == "-" && o.screenPath == "-");
  host.onFrame = [&](pc::Machine& m, uint64_t frame) {
    pictures.Frame(m, frame);
    if (streamTrace) DrainTrace(m, run.trace);
  };
  int code = pc::RunProgram(machine, host, ProgramMain);
  pictures.Final(machine, pc::FrameAt(pc::NowNs(machine)));
  run.screen.Write(qrb::ScreenDump(machine));
  DrainTrace(machine, run.trace);
  if (host.ScriptRanOut()) {
    std::cerr << "qrb-replay: the key script ended while the program was waiting for a key\n";
  }
  // An output that could not be written is as much a failure as a picture that could not be.
  bool written = true;
  for (qrb::Status status : {run.screen.Finish(), run.trace.Finish(), pictures.Finish()}) {
    if (status.Ok()) continue;
    std::cerr << "qrb-replay: " << status.Reason() << "\n";
    written = false;
  }
  return written ? code : codes::kUsage;
}

int Main(int argc, char** argv) {
  Options options;
  if (qrb::Status parsed = ParseOptions(argc, argv, options); !parsed.Ok()) return Usage(parsed.Reason());
  // The PC's memory comes first, so that a heap too large for the host is refused before any
  // output file is made.
  pc::Machine machine;
  machine.heap.arena.assign(static_cast<std::size_t>(options.heapBytes), 0);
  Run run;
  try {
    if (qrb::Status prepared = Prepare(options, run); !prepared.Ok()) return Usage(prepared.Reason());
    return ReplayScript(options, run, machine);
  } catch (const std::bad_alloc&) {
    run.screen.Abandon();
    run.trace.Abandon();
    throw;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qrb::PrintInfoOption(argc, argv, "qrb-replay", kUsage)) return 0;
  // Past a file size limit a write fails with EFBIG and is reported, rather than kill the run.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "qrb-replay: cannot run: out of memory\n";
    return codes::kUsage;
  }
}
