// The colour text memory and the VGA's registers on the emulated PC: text memory and the CRT
// controller in the machine's state, Input Status #1 from the frame clock, and the retrace waits
// that let the clock run to the edge waited for.
#include "machine.h"

using pc::CurrentMachine;
using pc::Machine;

void OutPortByte(uint16_t port, uint8_t value) {
  Machine& m = CurrentMachine();
  if (port == kCrtcIndexPort) {
    m.crtc.index = value;
  } else if (port == kCrtcDataPort) {
    if (m.crtc.index < pc::kCrtcRegisterCount) {
      m.crtc.regs[m.crtc.index] = value;
      pc::RecordRegisterWrite(m, m.crtc.index, value);
    }
  }
}

void OutPortWord(uint16_t port, uint16_t value) {
  OutPortByte(port, static_cast<uint8_t>(value & 0xFF));
  OutPortByte(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t InPortByte(uint16_t port) {
  Machine& m = CurrentMachine();
  if (port != kInputStatus1Port) return 0xFF;
  // Display disabled is set through the retrace too; the horizontal blanks are not kept.
  return pc::InRetrace(pc::NowNs(m)) ? (kVerticalRetraceBit | kDisplayDisabledBit) : 0x00;
}

void WaitDisplayActive() {
  Machine& m = CurrentMachine();
  pc::SyncToHostClock(m);
  while (InPortByte(kInputStatus1Port) & kVerticalRetraceBit) {
    uint64_t now = pc::NowNs(m);
    pc::AdvanceTo(m, now - now % pc::kFramePeriodNs + pc::kRetraceNs);
  }
}

void WaitRetraceStart() {
  Machine& m = CurrentMachine();
  // Real time counts from here: if the host took longer than a frame, the retraces it missed
  // are gone, and the next one is waited for.
  pc::SyncToHostClock(m);
  while (!(InPortByte(kInputStatus1Port) & kVerticalRetraceBit)) {
    uint64_t now = pc::NowNs(m);
    pc::AdvanceTo(m, pc::NextFrameStartNs(now));
  }
  uint64_t frame = pc::FrameAt(pc::NowNs(m));
  pc::Clock& c = m.clock;
  if (c.inChain && frame > c.lastRetraceFrame + 1) c.missedFrames += frame - c.lastRetraceFrame - 1;
  if (!c.inChain || frame != c.lastRetraceFrame) ++c.retraceFrames;
  c.inChain = true;
  c.lastRetraceFrame = frame;
}

uint8_t ReadTextMemory(uint16_t offset) {
  return CurrentMachine().textMemory[offset & (kTextMemorySize - 1)];
}

void WriteTextMemory(uint16_t offset, uint8_t value) {
  Machine& m = CurrentMachine();
  uint8_t& cell = m.textMemory[offset & (kTextMemorySize - 1)];
  // Counted without a branch: a page painted over itself changes some cells and not others, in
  // no order a branch could learn.
  m.textMemoryChanges += static_cast<uint64_t>(cell != value);
  cell = value;
}
