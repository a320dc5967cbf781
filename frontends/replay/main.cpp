// qrb-replay: the reader on the emulated machine with a virtual clock, typing keys from a script
// and writing screen dumps and a register trace.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "frontends/common/dump.h"
#include "frontends/replay/replay_host.h"
#include "shell/shell.h"

namespace {

constexpr int kUsageExit = 124;

const char kUsage[] =
    "usage: qrb-replay [--dir DIR] [--keys SCRIPT|@FILE] [--screen FILE|-] [--trace FILE|-]\n"
    "                  [--heap BYTES]\n"
    "Runs the reader on an emulated PC with a virtual clock. Keys are typed from SCRIPT each time\n"
    "the program waits for a key; see the README for the script, dump and trace formats.\n"
    "Exit status: the program's exit code; 125 when the script ended while the program waited\n"
    "for a key; 124 for a usage error.\n";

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

}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".", keys, screenPath, tracePath;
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
  machine.host = &host;

  int code = pc::RunProgram(machine, ProgramMain);

  screen.Write(qrb::ScreenDump(machine));
  for (const pc::TraceEntry& e : machine.trace) trace.Write(qrb::TraceLine(e) + "\n");
  if (host.ScriptRanOut()) {
    std::cerr << "qrb-replay: the key script ended while the program was waiting for a key\n";
  }
  return code;
}
