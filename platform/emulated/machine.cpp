// The machine's binding, its frame clock, the CRT controller's decoded state, the keyboard buffer
// and the trace.
#include "machine.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace pc {
namespace {

Machine* current = nullptr;

void Record(Machine& m, TraceEntry::Kind kind, uint8_t index, uint8_t value) {
  if (m.traceEnabled) m.trace.push_back({FrameAt(NowNs(m)), kind, index, value});
}

}  // namespace

Machine::~Machine() {
  for (auto& file : dos.files) {
    if (file.fd >= 0) ::close(file.fd);
  }
}

Machine& CurrentMachine() { return *current; }

MachineScope::MachineScope(Machine& machine) : previous_(current) { current = &machine; }
MachineScope::~MachineScope() { current = previous_; }

int RunProgram(Machine& machine, void (*entry)()) {
  MachineScope scope(machine);
  // What the run time does before the program's first statement: a text mode stays, anything
  // else becomes mode 3, and the attribute under the cursor, blink cleared, is the start-up one.
  if (machine.videoMode > 3 && machine.videoMode != 7) SetTextMode(3);
  machine.startupAttribute =
      machine.textMemory[(CursorCell(machine) * 2u + 1u) % kTextMemorySize] & kAttributeColours;
  machine.textAttribute = machine.startupAttribute;
  try {
    entry();
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return 0;
}

int RunProgram(Machine& machine, Host& host, void (*entry)()) {
  struct Binding {
    Machine& machine;
    ~Binding() { machine.host = nullptr; }
  } binding{machine};
  machine.host = &host;
  return RunProgram(machine, entry);
}

// ---- Clock ------------------------------------------------------------------------------

int64_t HostMonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void StartRealTimeClock(Machine& machine) {
  machine.clock.realTime = true;
  machine.clock.originNs = HostMonotonicNs();
  machine.clock.nowNs = 0;
}

uint64_t NowNs(const Machine& machine) { return machine.clock.nowNs; }

void SyncToHostClock(Machine& machine) {
  if (!machine.clock.realTime) return;
  int64_t elapsed = HostMonotonicNs() - machine.clock.originNs;
  if (elapsed > 0 && static_cast<uint64_t>(elapsed) > machine.clock.nowNs) {
    machine.clock.nowNs = static_cast<uint64_t>(elapsed);
  }
}

bool InRetrace(uint64_t ns) { return ns % kFramePeriodNs < kRetraceNs; }

void SleepUntilMonotonic(int64_t deadlineNs) {
  timespec ts{};
  ts.tv_sec = deadlineNs / 1000000000;
  ts.tv_nsec = deadlineNs % 1000000000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void Host::SleepUntil(Machine&, int64_t deadlineNs) { SleepUntilMonotonic(deadlineNs); }

void AdvanceTo(Machine& m, uint64_t ns) {
  uint64_t now = NowNs(m);
  if (ns <= now) return;
  uint64_t first = FrameAt(now);
  uint64_t last = FrameAt(ns);
  if (m.clock.realTime) {
    // A real display shows each frame once; the host presents the one that is ending.
    if (last > first && m.host != nullptr) m.host->FrameDone(m, first);
    int64_t deadline = m.clock.originNs + static_cast<int64_t>(ns);
    if (m.host != nullptr) {
      m.host->SleepUntil(m, deadline);
    } else {
      SleepUntilMonotonic(deadline);
    }
    // The machine's time is the edge waited for, not the moment the host woke up: a host sleep
    // overshoots by more than the 64 us a retrace lasts.
    m.clock.nowNs = ns;
    return;
  }
  for (uint64_t frame = first; frame < last && m.host != nullptr; ++frame) {
    m.host->FrameDone(m, frame);
  }
  m.clock.nowNs = ns;
}

// ---- CRT controller ---------------------------------------------------------------------

uint16_t StartAddress(const Machine& m) {
  return static_cast<uint16_t>(m.crtc.regs[kCrtcStartAddressHigh] << 8 |
                               m.crtc.regs[kCrtcStartAddressLow]);
}
uint8_t PresetRowScan(const Machine& m) { return m.crtc.regs[kCrtcPresetRowScan] & kPresetRowScanBits; }
uint8_t RowOffset(const Machine& m) { return m.crtc.regs[kCrtcOffset]; }
uint16_t CursorCell(const Machine& m) {
  return static_cast<uint16_t>(m.crtc.regs[kCrtcCursorHigh] << 8 | m.crtc.regs[kCrtcCursorLow]);
}
bool CursorHidden(const Machine& m) { return (m.crtc.regs[kCrtcCursorStart] & kCursorOffBit) != 0; }
uint8_t CursorColumn(const Machine& m) { return static_cast<uint8_t>(CursorCell(m) % kScreenColumns + 1); }
uint8_t CursorRow(const Machine& m) { return static_cast<uint8_t>(CursorCell(m) / kScreenColumns + 1); }

// ---- Keyboard -----------------------------------------------------------------------------

bool PushKey(Machine& m, uint8_t character, uint8_t scanCode) {
  Keyboard& k = m.keyboard;
  uint8_t next = static_cast<uint8_t>((k.tail + 1) % Keyboard::kSlots);
  if (next == k.head) {
    ++k.dropped;
    return false;
  }
  k.ring[k.tail] = static_cast<uint16_t>(scanCode << 8 | character);
  k.tail = next;
  return true;
}

void PushCtrlBreak(Machine& m) {
  // The BIOS empties the buffer on Ctrl-Break; the run time notices the break at its next chance.
  m.keyboard.head = m.keyboard.tail;
  m.keyboard.scanPending = false;
  m.keyboard.breakPending = true;
}

bool KeyBufferEmpty(const Machine& m) {
  return m.keyboard.head == m.keyboard.tail && !m.keyboard.scanPending && !m.keyboard.breakPending;
}

void RecordModeSet(Machine& m, uint8_t mode) { Record(m, TraceEntry::Kind::kModeSet, mode, 0); }
void RecordRegisterWrite(Machine& m, uint8_t index, uint8_t value) {
  Record(m, TraceEntry::Kind::kRegister, index, value);
}
}  // namespace pc
