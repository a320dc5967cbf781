// qrb: the reader on the emulated PC, shown in this terminal, in real time. It is started in the
// folder that holds the article files and takes no arguments.
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "frontends/common/exit_codes.h"
#include "frontends/common/frame_stats.h"
#include "frontends/terminal/signal_watch.h"
#include "frontends/terminal/terminal_host.h"
#include "frontends/terminal/terminal_session.h"
#include "frontends/terminal/terminal_type.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "shell/shell.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The front end itself could not run: kept apart from every code the program ends with.
constexpr int kCannotRun = qrb::exit_codes::terminal::kCannotRun;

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

}  // namespace

int main() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "qrb: standard input and output must be a terminal; run qrb in a terminal of at least "
                 "80x25 (qrb-replay runs the reader without one)\n");
    return kCannotRun;
  }
  if (!UseUtf8Locale()) {
    std::fprintf(stderr, "qrb: no UTF-8 locale is available; set LANG to one, e.g. LANG=C.UTF-8\n");
    return kCannotRun;
  }

  // Asked before the terminal is touched, so that a terminal qrb cannot draw on is left as it was.
  std::string restore;
  if (qrb::Status usable = qrb::UsableTerminalType(std::getenv("TERM"), STDOUT_FILENO, restore); !usable) {
    std::fprintf(stderr, "qrb: %s\n", usable.Reason().c_str());
    return kCannotRun;
  }

#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer's report ends the process at once, with the terminal still raw.
  __sanitizer_set_death_callback(qrb::SignalWatch::RestoreNow);
#endif

  // QRB_GRAPHICS=kitty|text: pictures or text whatever the terminal answers; unset, it is asked.
  qrb::GraphicsChoice graphics = qrb::GraphicsChoice::kAsk;
  if (const char* choice = std::getenv("QRB_GRAPHICS"); choice != nullptr && *choice != '\0') {
    if (std::strcmp(choice, "kitty") == 0) {
      graphics = qrb::GraphicsChoice::kKitty;
    } else if (std::strcmp(choice, "text") == 0) {
      graphics = qrb::GraphicsChoice::kText;
    } else {
      std::fprintf(stderr, "qrb: QRB_GRAPHICS must be 'kitty' or 'text', not '%s'\n", choice);
      return kCannotRun;
    }
  }

  int code = kCannotRun;
  std::optional<qrb::FrameStats> stats;
  std::string failure;
  pc::Machine machine;
  machine.dos.directory = ".";
  try {
    qrb::SignalWatch signals;
    {
      qrb::TerminalSession session(graphics);
      qrb::SignalWatch::ArmRestore(restore);
      qrb::TerminalHost host(session, graphics);
      pc::StartRealTimeClock(machine);
      code = pc::RunProgram(machine, host, ProgramMain);
      // The program's last words (an error line, "^C") may not have been shown yet.
      pc::Screen last;
      pc::VisibleScreen(machine, last);
      session.SetFinalScreen(last);
      stats.emplace(machine);
      stats->Count("frames_sent", host.FramesSent());
      stats->Count("bytes_sent", session.BytesSent());
      stats->Count("exit_code", static_cast<uint64_t>(code));
      stats->Count("pictures_sent", session.PicturesSent());
      stats->Count("picture_bands_sent", session.PictureBandsSent());
    }
    qrb::SignalWatch::DisarmRestore();
  } catch (const std::exception& error) {
    qrb::SignalWatch::DisarmRestore();
    failure = error.what();
  }
  // The terminal is the user's again from here on.
  if (!failure.empty()) {
    std::fprintf(stderr, "qrb: %s\n", failure.c_str());
    return kCannotRun;
  }
  if (const char* path = qrb::FrameStatsPath(); path != nullptr && stats) {
    // Statistics asked for and not written would pass for a run that made none.
    if (qrb::Status written = qrb::WriteFrameStats(path, *stats); !written) {
      std::fprintf(stderr, "qrb: %s\n", written.Reason().c_str());
      return kCannotRun;
    }
  }
  return code;
}
