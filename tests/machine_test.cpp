// The emulated machine's keyboard buffer, retrace clock, CRT controller ports and heap.
#include <gtest/gtest.h>

#include <functional>

#include "platform/emulated/machine.h"
#include "test_helpers.h"

namespace {

TEST(Keyboard, ExtendedKeysComeAsZeroThenTheirScanCode) {
  pc::Machine m;
  pc::MachineScope scope(m);
  EXPECT_FALSE(KeyWaiting());
  pc::PushKey(m, 0, kScanPageDown);
  pc::PushKey(m, 'q', 16);
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_TRUE(KeyWaiting()) << "the scan code is still pending";
  EXPECT_EQ(ReadKeyCode(), kScanPageDown);
  EXPECT_EQ(ReadKeyCode(), 'q');
  EXPECT_FALSE(KeyWaiting());
}

TEST(Keyboard, TheBufferHoldsFifteenKeysAndDropsTheRest) {
  pc::Machine m;
  pc::MachineScope scope(m);
  for (int i = 0; i < 20; ++i) pc::PushKey(m, static_cast<uint8_t>('a' + i), 0);
  EXPECT_EQ(m.keyboard.dropped, 5u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(ReadKeyCode(), 'a' + i);
  EXPECT_FALSE(KeyWaiting());
}

int BreakAtRead() {
  pc::Machine m;
  pc::PushKey(m, 'x', 0);
  pc::PushCtrlBreak(m);
  return pc::RunProgram(m, [] {
    if (!KeyWaiting()) Terminate(1);
    ReadKeyCode();
    Terminate(0);
  });
}

TEST(Keyboard, CtrlBreakEmptiesTheBufferAndEndsAtTheNextReadOrWrite) {
  EXPECT_EQ(BreakAtRead(), 255);

  pc::Machine m;
  pc::PushCtrlBreak(m);
  int code = pc::RunProgram(m, [] {
    MoveCursor(1, 3);
    const uint8_t text[] = {'h', 'i'};
    WriteText(text, 2);  // the break is noticed here, before anything is written
    Terminate(0);
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(qrbtest::TextCell(m, 1, 3).character, '^');
  EXPECT_EQ(qrbtest::TextCell(m, 2, 3).character, 'C');
  EXPECT_EQ(pc::CursorRow(m), 4);
  EXPECT_EQ(pc::CursorColumn(m), 1);
}

TEST(RetraceClock, WaitsLandOnTheEdgesOfConsecutiveFrames) {
  pc::Machine m;
  pc::MachineScope scope(m);
  // Power-on is the start of frame 0's retrace: a retrace wait returns at once.
  WaitRetraceStart();
  EXPECT_EQ(pc::NowNs(m), 0u);
  WaitDisplayActive();
  EXPECT_EQ(pc::NowNs(m), pc::kRetraceNs);
  EXPECT_FALSE(InPortByte(kInputStatus1Port) & kVerticalRetraceBit);
  WaitDisplayActive();  // no retrace in progress: at once
  EXPECT_EQ(pc::NowNs(m), pc::kRetraceNs);
  WaitRetraceStart();
  EXPECT_EQ(pc::NowNs(m), pc::kFramePeriodNs);
  EXPECT_TRUE(InPortByte(kInputStatus1Port) & kVerticalRetraceBit);
  EXPECT_EQ(m.clock.missedFrames, 0u);
}

// A user who types a key whenever the program finds the keyboard empty.
class Typist : public pc::Host {
 public:
  void Idle(pc::Machine& m) override { pc::PushKey(m, 'x', 0); }
};

TEST(RetraceClock, AKeyPollEndsARunOfFramesSoTheWaitBeforeItIsNotMissed) {
  struct Row {
    const char* name;
    void (*between)();  // what the program does while frames go by between two retrace waits
    uint64_t missed;
  };
  const Row rows[] = {
      {"nothing: the frames between were missed", [] {}, 4},
      {"a key poll: the program was waiting for the user", [] { KeyWaiting(); }, 0},
      {"a key read that waited for the user", [] { ReadKeyCode(); }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pc::Machine m;
    Typist typist;
    m.host = &typist;
    pc::MachineScope scope(m);
    WaitRetraceStart();  // frame 0
    row.between();
    // Past the middle of frame 4: the next retrace to start is frame 5's.
    pc::AdvanceTo(m, 4 * pc::kFramePeriodNs + pc::kFramePeriodNs / 2);
    WaitRetraceStart();
    EXPECT_EQ(pc::FrameAt(pc::NowNs(m)), 5u);
    EXPECT_EQ(m.clock.retraceFrames, 2u);
    EXPECT_EQ(m.clock.missedFrames, row.missed);
  }
}

TEST(Crtc, WordWritesCarryTheIndexInTheLowByte) {
  pc::Machine m;
  pc::MachineScope scope(m);
  m.traceEnabled = true;
  OutPortWord(kCrtcIndexPort, 0x5013);
  SetStartAddress(0x1234);
  SetPresetRowScan(9);
  EXPECT_EQ(pc::RowOffset(m), 0x50);
  EXPECT_EQ(pc::StartAddress(m), 0x1234);
  EXPECT_EQ(pc::PresetRowScan(m), 9);
  ASSERT_EQ(m.trace.size(), 4u);
  EXPECT_EQ(m.trace[1].index, kCrtcStartAddressHigh);
  EXPECT_EQ(m.trace[1].value, 0x12);
  EXPECT_EQ(m.trace[2].index, kCrtcStartAddressLow);
  EXPECT_EQ(m.trace[2].value, 0x34);
}

// What a heap case does on the current machine; RunProgram's entry takes no arguments.
std::function<void()> heapSteps;

TEST(Heap, BlocksAndAccessesReachExactlyToTheirEnds) {
  struct Row {
    const char* name;
    std::function<void()> steps;  // on a heap of 100 bytes
    int code;
  };
  uint8_t bytes[100] = {};
  const Row rows[] = {
      {"blocks that fill the heap exactly", [] {
         AllocateBlock(40);
         AllocateBlock(60);
       }, 0},
      {"a block one byte too large", [] {
         AllocateBlock(40);
         AllocateBlock(61);
       }, 203},
      {"one block of the whole heap", [] { AllocateBlock(100); }, 0},
      {"one block a byte larger than the heap", [] { AllocateBlock(101); }, 203},
      {"the last byte of the last block",
       [&] {
         AllocateBlock(40);
         BlockAddress b = AllocateBlock(60);
         WriteBlock(b, 59, bytes, 1);
         ReadBlock(b, 0, bytes, 60);
       },
       0},
      {"a read one byte past what was taken",
       [&] {
         BlockAddress b = AllocateBlock(40);
         ReadBlock(b, 1, bytes, 40);
       },
       204},
      {"a write one byte past what was taken",
       [&] {
         BlockAddress b = AllocateBlock(40);
         WriteBlock(b, 40, bytes, 1);
       },
       204},
      {"releasing the top itself", [] { ReleaseBlock(AllocateBlock(0)); }, 0},
      {"releasing above the top", [] { ReleaseBlock(AllocateBlock(10) + 11); }, 204},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pc::Machine m;
    m.heap.arena.assign(100, 0);
    heapSteps = row.steps;
    EXPECT_EQ(pc::RunProgram(m, [] { heapSteps(); }), row.code);
  }
  heapSteps = nullptr;
}

// The terminal front end skips a retrace when this count and the registers are as they were: every
// way the program changes text memory must count, and a write of what is there already need not.
TEST(TextMemory, EveryChangeIsCounted) {
  struct Row {
    const char* name;
    void (*act)();
    bool counts;
  };
  const Row rows[] = {
      {"a new value", [] { WriteTextMemory(10, 'x'); }, true},
      {"the value it holds", [] { WriteTextMemory(10, ' '); }, false},
      {"a read", [] { (void)ReadTextMemory(10); }, false},
      {"console text", [] { WriteText('A'); }, true},
      {"a cleared screen", [] { ClearScreen(); }, true},
      {"a mode set", [] { SetTextMode(3); }, true},
      {"a register", [] { SetPresetRowScan(3); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pc::Machine m;
    pc::MachineScope scope(m);
    uint64_t before = m.textMemoryChanges;
    row.act();
    EXPECT_EQ(m.textMemoryChanges != before, row.counts);
  }
}

}  // namespace
