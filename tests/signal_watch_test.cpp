// The terminal's signal watch: every signal that would end the program by default is turned into
// an end with 128+N, and SIGABRT, which cannot wait for the program to get there, puts the
// terminal back itself. Each case runs in a child process of its own (a death test), since the
// watch's flags are the process's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontends/terminal/signal_watch.h"
#include "test_helpers.h"

namespace {

using qrb::SignalWatch;

struct Ending {
  const char* name;
  int signal;
};

constexpr Ending kEndings[] = {
    {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},   {"SIGQUIT", SIGQUIT},
    {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2}, {"SIGPIPE", SIGPIPE}, {"SIGALRM", SIGALRM},
    {"SIGXCPU", SIGXCPU}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
};

TEST(SignalWatchDeathTest, EachEndingSignalIsNotedForTheProgramToEndBy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Ending& row : kEndings) {
    SCOPED_TRACE(row.name);
    // The child lives on past the signal, and ends with the code the program would end with.
    EXPECT_EXIT(
        {
          SignalWatch watch;
          std::raise(row.signal);
          std::raise(SIGTERM);  // a second signal does not replace the first
          std::_Exit(SignalWatch::EndSignal() == row.signal ? 128 + SignalWatch::EndSignal() : 1);
        },
        ::testing::ExitedWithCode(128 + row.signal), "");
  }
}

TEST(SignalWatchDeathTest, ResizeIsNoEndAndIsTakenOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SignalWatch watch;
        std::raise(SIGWINCH);
        bool first = SignalWatch::TakeResize();
        bool second = SignalWatch::TakeResize();
        std::_Exit(first && !second && SignalWatch::EndSignal() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Noted for the host, not ends: a resize and a continue after a stop are each taken once; Ctrl-Z's
// SIGTSTP and SIGXFSZ are ignored (a write past the file size limit then fails with EFBIG and is
// reported, where the signal would kill the process with 153).
TEST(SignalWatchDeathTest, NotedAndIgnoredSignalsEndNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Noted {
    const char* name;
    int signal;
    bool (*take)();
  };
  const Noted noted[] = {
      {"SIGWINCH", SIGWINCH, SignalWatch::TakeResize},
      {"SIGCONT", SIGCONT, SignalWatch::TakeContinue},
      {"SIGTSTP", SIGTSTP, nullptr},
      {"SIGXFSZ", SIGXFSZ, nullptr},
  };
  for (const Noted& row : noted) {
    SCOPED_TRACE(row.name);
    EXPECT_EXIT(
        {
          SignalWatch watch;
          std::raise(row.signal);
          bool taken = row.take == nullptr || (row.take() && !row.take());
          std::_Exit(taken && SignalWatch::EndSignal() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

using qrbtest::ReadFile;

// From here on standard output goes to the file at path, emptied first: where a death test's
// child writes what SIGABRT's restore sends.
void StdoutTo(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDOUT_FILENO);
}

// abort() from the program's own code (an assertion, std::terminate): the restore goes to
// standard output, and the process ends with 134 instead of dumping core.
TEST(SignalWatchDeathTest, AbortWritesTheRestoreAndEndsWith134) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string path = ::testing::TempDir() + "signal_watch_restore.txt";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        StdoutTo(path);
        SignalWatch watch;
        SignalWatch::ArmRestore("\x1b[0m\x1b[?25h\x1b[?1049l");
        std::abort();
      },
      ::testing::ExitedWithCode(134), "");
  EXPECT_EQ(ReadFile(path), "\x1b[0m\x1b[?25h\x1b[?1049l");

  // Once the terminal is the user's again, nothing more is written to it.
  EXPECT_EXIT(
      {
        StdoutTo(path);
        SignalWatch watch;
        SignalWatch::ArmRestore("\x1b[?1049l");
        SignalWatch::DisarmRestore();
        std::abort();
      },
      ::testing::ExitedWithCode(134), "");
  EXPECT_EQ(ReadFile(path), "");
  std::remove(path.c_str());
}

#if !defined(__SANITIZE_ADDRESS__)
// A crash stays a crash, for its core dump, but the terminal is put back first.
TEST(SignalWatchDeathTest, ACrashRestoresAndStaysACrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string path = ::testing::TempDir() + "signal_watch_crash.txt";
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE}) {
    SCOPED_TRACE(signal);
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
          StdoutTo(path);
          SignalWatch watch;
          SignalWatch::ArmRestore("\x1b[?1049l");
          std::raise(signal);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signal), "");
    EXPECT_EQ(ReadFile(path), "\x1b[?1049l");
  }
  std::remove(path.c_str());
}
#endif

}  // namespace
