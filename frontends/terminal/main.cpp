// qrb: the reader on the emulated PC, shown in this terminal, in real time. It reads the article
// files from --dir DIR, by default from the report installed with it.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "frontends/common/exit_codes.h"
#include "frontends/common/frame_stats.h"
#include "frontends/common/program_info.h"
#include "frontends/common/status.h"
#include "frontends/terminal/signal_watch.h"
#include "frontends/terminal/terminal_host.h"
#include "frontends/terminal/terminal_session.h"
#include "frontends/terminal/terminal_type.h"
#include "platform/emulated/display.h"
#include "platform/emulated/machine.h"
#include "shell/shell.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The front end itself could not run: kept apart from every code the program ends with.
constexpr int kCannotRun = qrb::exit_codes::terminal::kCannotRun;

constexpr char kUsage[] =
    "usage: qrb [--dir DIR]\n"
    "Reads the report in this terminal (at least 80x25), as the PC showed it.\n"
    "  --dir DIR    read the article files from DIR (default: the report installed with qrb;\n"
    "               --dir . reads the current folder)\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "Environment: QRB_GRAPHICS=kitty|text (pictures or text; unset, the terminal is asked),\n"
    "QRB_STATS=FILE (frame statistics at the end).\n"
    "Exit status: the program's exit code (0 after Esc in the menu, 1 for a missing article, 255\n"
    "after Ctrl-C); 128+N after signal N; 124 when qrb cannot run (a usage error, no terminal, no\n"
    "UTF-8 locale, an unusable TERM, statistics that cannot be written).\n";

struct Options {
  std::string dir;
  qrb::GraphicsChoice graphics = qrb::GraphicsChoice::kAsk;
};

int CannotRun(const std::string& why) {
  std::fprintf(stderr, "qrb: %s\n", why.c_str());
  return kCannotRun;
}

qrb::Status ParseArguments(int argc, char** argv, Options& options) {
  options.dir.clear();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      options.dir = argv[++i];
    } else if (arg == "--dir") {
      return qrb::Status::Failure("--dir needs a folder");
    } else {
      return qrb::Status::Failure("unknown option '" + std::string(arg) + "'");
    }
  }
  if (options.dir.empty()) options.dir = qrb::InstalledReportDir();
  return qrb::Status();
}

// QRB_GRAPHICS=kitty|text: pictures or text whatever the terminal answers; unset, it is asked.
qrb::Status ParseGraphics(Options& options) {
  const char* choice = std::getenv("QRB_GRAPHICS");
  if (choice == nullptr || *choice == '\0') return qrb::Status();
  if (std::strcmp(choice, "kitty") == 0) {
    options.graphics = qrb::GraphicsChoice::kKitty;
  } else if (std::strcmp(choice, "text") == 0) {
    options.graphics = qrb::GraphicsChoice::kText;
  } else {
    return qrb::Status::Failure(std::string("QRB_GRAPHICS must be 'kitty' or 'text', not '") + choice + "'");
  }
  return qrb::Status();
}

bool Utf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The frames carry the PC's box and block characters as UTF-8, which the terminal shows as such
// only in a UTF-8 locale. Only the character type is taken from the environment: loading the
// other categories too would cost a millisecond of start-up for nothing the reader shows.
bool UseUtf8Locale() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && Utf8Locale()) return true;
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && Utf8Locale();
}

// What must hold before the terminal is touched, so that a terminal qrb cannot draw on is left
// as it was.
qrb::Status CheckTerminal(qrb::TerminalType& type) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    return qrb::Status::Failure(
        "standard input and output must be a terminal; run qrb in a terminal of at least 80x25 (qrb-replay runs "
        "the reader without one)");
  }
  if (!UseUtf8Locale()) return qrb::Status::Failure("no UTF-8 locale is available; set LANG to one, e.g. LANG=C.UTF-8");
  return qrb::ReadTerminalType(std::getenv("TERM"), STDOUT_FILENO, type);
}

struct RunResult {
  int code = kCannotRun;
  std::optional<qrb::FrameStats> stats;
};

// The program in the terminal, from taking it over to giving it back.
void RunInTerminal(const qrb::TerminalType& type, const Options& options, RunResult& result) {
  pc::Machine machine;
  machine.dos.directory = options.dir;
  qrb::SignalWatch signals;
  qrb::TerminalSession session(type, options.graphics);
  qrb::SignalWatch::ArmRestore(type.restore);
  qrb::TerminalHost host(session, options.graphics);
  pc::StartRealTimeClock(machine);
  result.code = pc::RunProgram(machine, host, ProgramMain);
  // The program's last words (an error line, "^C") may not have been shown yet.
  pc::Screen last;
  pc::VisibleScreen(machine, last);
  session.SetFinalScreen(last);
  result.stats.emplace(machine);
  result.stats->Count("frames_sent", host.FramesSent());
  result.stats->Count("bytes_sent", session.BytesSent());
  result.stats->Count("exit_code", static_cast<uint64_t>(result.code));
  result.stats->Count("pictures_sent", session.PicturesSent());
  result.stats->Count("picture_bands_sent", session.PictureBandsSent());
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit (QRB_STATS under ulimit -f) fails with EFBIG and is reported
  // as any failed write is, where the signal would end qrb without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  if (qrb::PrintInfoOption(argc, argv, "qrb", kUsage)) return 0;
  Options options;
  if (qrb::Status parsed = ParseArguments(argc, argv, options); !parsed) {
    std::fprintf(stderr, "qrb: %s\n%s", parsed.Reason().c_str(), kUsage);
    return kCannotRun;
  }
  qrb::TerminalType type;
  if (qrb::Status usable = CheckTerminal(type); !usable) return CannotRun(usable.Reason());
  if (qrb::Status graphics = ParseGraphics(options); !graphics) return CannotRun(graphics.Reason());

#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer's report ends the process at once, with the terminal still raw.
  __sanitizer_set_death_callback(qrb::SignalWatch::RestoreNow);
#endif

  RunResult result;
  std::string failure;
  try {
    RunInTerminal(type, options, result);
  } catch (const std::bad_alloc&) {
    failure = "not enough memory to run";
  } catch (const std::exception& error) {
    failure = error.what();
  }
  qrb::SignalWatch::DisarmRestore();
  // The terminal is the user's again from here on.
  if (!failure.empty()) return CannotRun(failure);
  if (const char* path = qrb::FrameStatsPath(); path != nullptr && result.stats) {
    // Statistics asked for and not written would pass for a run that made none.
    if (qrb::Status written = qrb::WriteFrameStats(path, *result.stats); !written) return CannotRun(written.Reason());
  }
  return result.code;
}
