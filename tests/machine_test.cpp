// The emulated machine's keyboard buffer, retrace clock and CRT controller ports.
#include <gtest/gtest.h>

#include "platform/machine.h"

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
  EXPECT_EQ(m.textMemory[2 * 160], '^');
  EXPECT_EQ(m.textMemory[2 * 160 + 2], 'C');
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
