// The retrace clock's counts behind the frame statistics: retraces waited for, and retraces that
// went by while a run of back-to-back frames was late. Virtual time: the program's work between
// two waits is a jump of the clock, so each case is exact.
#include <gtest/gtest.h>

#include <vector>

#include "platform/emulated/machine.h"

namespace {

constexpr int kPoll = -1;  // the program polls the keyboard, then waits for a key for 5 frames

struct Row {
  const char* name;
  // Before each retrace wait after the first: the whole frames the program's work ran over its
  // frame (0: on time), or kPoll.
  std::vector<int> steps;
  uint64_t missed;
  uint64_t retraces;
};

TEST(RetraceCount, MissedFramesAreTheRetracesALateRunLetPass) {
  const Row rows[] = {
      {"on time", {0, 0, 0}, 0, 4},
      {"one frame late", {0, 1, 0}, 1, 4},
      {"late three frames, then one", {3, 0, 1}, 4, 4},
      {"the wait for a key ends the run: no lateness", {0, kPoll, 0}, 0, 3},
      {"the first frame after a key starts a run, whatever it took", {kPoll, 2}, 0, 2},
      {"late again in the run after a key", {kPoll, 0, 2}, 2, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pc::Machine m;
    pc::MachineScope scope(m);
    WaitRetraceStart();
    for (int step : row.steps) {
      if (step == kPoll) {
        EXPECT_FALSE(KeyWaiting());
        m.clock.nowNs += 5 * pc::kFramePeriodNs;
        continue;
      }
      // Half a frame of work, and the frames it ran over.
      m.clock.nowNs += static_cast<uint64_t>(step) * pc::kFramePeriodNs + pc::kFramePeriodNs / 2;
      WaitRetraceStart();
    }
    EXPECT_EQ(m.clock.missedFrames, row.missed);
    EXPECT_EQ(m.clock.retraceFrames, row.retraces);
  }
}

}  // namespace
