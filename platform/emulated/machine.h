// The emulated PC in colour text mode: plain data that a front end drives and shows and a test
// builds with `Machine m{};`, drives through the operations of pc.h, and inspects. The operations
// act on the current machine, which MachineScope or RunProgram binds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace pc {

// Mode 3 timing: 449 scan lines of 900 dots at 28.322 MHz, 70.086 frames a second, of which the
// vertical sync takes two lines. A frame starts when its retrace starts.
inline constexpr uint64_t kFramePeriodNs = 14268060;
inline constexpr uint64_t kRetraceNs = 63556;

inline constexpr std::size_t kCrtcRegisterCount = 0x19;
// CRT controller registers as the BIOS programs them for mode 3.
inline constexpr std::array<uint8_t, kCrtcRegisterCount> kMode3Crtc = {
    0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};

// What the BIOS clears the screen with: light grey on black.
inline constexpr uint8_t kBlankAttribute = ColourAttribute(kColourLightGrey, kColourBlack);

struct Crtc {
  uint8_t index = 0;
  std::array<uint8_t, kCrtcRegisterCount> regs = kMode3Crtc;
};

// The BIOS keyboard buffer: a ring of 16 words that holds 15 keys (scan code << 8 | character).
struct Keyboard {
  static constexpr uint8_t kSlots = 16;
  std::array<uint16_t, kSlots> ring{};
  uint8_t head = 0;  // next key to read
  uint8_t tail = 0;  // next free slot
  bool scanPending = false;  // ReadKeyCode gave an extended key's 0; its scan code comes next
  uint8_t pendingScan = 0;
  bool breakPending = false;  // Ctrl-Break seen, acted on at the next read or write
  uint32_t dropped = 0;  // keys lost to a full buffer (a PC beeps)
};

// An open host file behind a DOS text-file record.
struct OpenFile {
  static constexpr std::size_t kBufferSize = 512;
  int fd = -1;
  std::array<uint8_t, kBufferSize> buffer{};
  std::size_t pos = 0;
  std::size_t fill = 0;
  std::size_t readSinceBusy = 0;  // bytes read since the host was last given a turn
};

struct Dos {
  std::string directory = ".";  // the current directory on the host
  uint16_t ioResult = 0;  // DOS error code of the last failed operation, until CheckIO
  uint16_t ioSite = 0;  // which operation failed, for the error line's address
  std::array<OpenFile, 8> files{};
};

inline constexpr std::size_t kDefaultHeapSize = 256 * 1024;

// Mark/release heap: blocks are taken from the bottom of one arena.
struct Heap {
  std::vector<uint8_t> arena = std::vector<uint8_t>(kDefaultHeapSize);
  uint32_t top = 0;
};

struct Clock {
  bool realTime = false;  // false: virtual time that jumps to the next edge when waited on
  uint64_t nowNs = 0;  // virtual time since power-on
  int64_t originNs = 0;  // real time: the host's monotonic clock at power-on
  // Retrace bookkeeping for the frame statistics of a front end.
  bool inChain = false;  // a retrace wait came right after another one's frame
  uint64_t lastRetraceFrame = 0;
  uint64_t retraceFrames = 0;  // retrace starts waited for
  uint64_t missedFrames = 0;  // retraces that passed while a chain of frames ran late
};

struct TraceEntry {
  enum class Kind : uint8_t { kRegister, kModeSet };
  uint64_t frame = 0;
  Kind kind = Kind::kRegister;
  uint8_t index = 0;  // register index, or the mode
  uint8_t value = 0;
};

struct Machine;

constexpr std::array<uint8_t, kTextMemorySize> MakeBlankTextMemory() {
  std::array<uint8_t, kTextMemorySize> memory{};
  for (std::size_t i = 0; i < memory.size(); i += 2) {
    memory[i] = ' ';
    memory[i + 1] = kBlankAttribute;
  }
  return memory;
}
// What power-on and a mode set leave: every cell a blank in light grey on black. Computed once by
// the compiler: a machine is built often (every test case, every fuzz input).
inline constexpr std::array<uint8_t, kTextMemorySize> kBlankTextMemory = MakeBlankTextMemory();

// What a front end does while the program waits. Every hook runs on the program's own thread.
class Host {
 public:
  virtual ~Host() = default;
  // The program polled the keyboard and found it empty: type keys, show the screen, or wait for
  // the user (at most about a frame, so a polling loop idles instead of spinning).
  virtual void Idle(Machine& machine) = 0;
  // Frame `frame` is over: the display state is what it showed. Called before time moves on.
  virtual void FrameDone(Machine& /*machine*/, uint64_t /*frame*/) {}
  // Real time only: let the host clock reach deadlineNs (monotonic), taking input meanwhile.
  virtual void SleepUntil(Machine& machine, int64_t deadlineNs);
  // The program is busy in one long operation (reading a huge line, or a file that keeps
  // growing): act on signals and take keys typed meanwhile, without waiting. Called every
  // kBusyPollBytes a file read brings in; a Ctrl-Break typed is then acted on at once.
  virtual void Busy(Machine& /*machine*/) {}
  static constexpr std::size_t kBusyPollBytes = 256 * 1024;
};

struct Machine {
  std::array<uint8_t, kTextMemorySize> textMemory = kBlankTextMemory;
  Crtc crtc;
  uint8_t videoMode = 3;
  uint8_t startupAttribute = kBlankAttribute;
  uint8_t textAttribute = kBlankAttribute;
  Keyboard keyboard;
  Dos dos;
  Heap heap;
  Clock clock;
  bool traceEnabled = false;
  std::vector<TraceEntry> trace;
  // Goes up whenever text memory may have changed: at each WriteTextMemory that gives a cell a
  // new value, at each cell the console writes (a new value or not) and at a mode set. A front end that saw the same count at its last frame knows the text is what it
  // was then, without comparing 32 KiB; a count that moved may still leave every cell as it was.
  uint64_t textMemoryChanges = 0;
  Host* host = nullptr;

  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine();
};

// The machine that the operations of pc.h act on.
Machine& CurrentMachine();

class MachineScope {
 public:
  explicit MachineScope(Machine& machine);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

// Thrown by Terminate and caught by RunProgram: how the program's end unwinds to the host.
struct ProgramExit {
  uint8_t code;
};

// Runs entry on machine until it terminates; returns the exit code. With a host, the host is
// bound to the machine for the run and unbound however the run ends.
int RunProgram(Machine& machine, Host& host, void (*entry)());
int RunProgram(Machine& machine, void (*entry)());

// ---- Host side of the devices -----------------------------------------------------------

// Power-on in real time: the frame clock follows the host's monotonic clock from now.
void StartRealTimeClock(Machine& machine);
int64_t HostMonotonicNs();
void SleepUntilMonotonic(int64_t deadlineNs);
// The machine's time since power-on, and the frame it falls in. In real time it follows the
// host's clock at every wait (SyncToHostClock) and stands exactly on the edge a wait ended on.
uint64_t NowNs(const Machine& machine);
void SyncToHostClock(Machine& machine);
constexpr uint64_t FrameAt(uint64_t ns) { return ns / kFramePeriodNs; }
// The machine time (ns since power-on) at which the frame after the one holding nowNs starts:
// the next retrace start.
constexpr uint64_t NextFrameStartNs(uint64_t nowNs) { return (FrameAt(nowNs) + 1) * kFramePeriodNs; }
bool InRetrace(uint64_t ns);
// Lets time pass up to ns since power-on: reports finished frames to the host, then waits (real
// time) or jumps (virtual time).
void AdvanceTo(Machine& machine, uint64_t ns);

// A key press as the keyboard controller and BIOS deliver it. False when the buffer was full.
bool PushKey(Machine& machine, uint8_t character, uint8_t scanCode);
void PushCtrlBreak(Machine& machine);
// A Ctrl-Break seen is acted on here: "^C" on its own line, and the program ends with 255.
void CheckBreak(Machine& machine);
// A mode set and a CRT controller register write, in the trace when one is kept.
void RecordModeSet(Machine& machine, uint8_t mode);
void RecordRegisterWrite(Machine& machine, uint8_t index, uint8_t value);
bool KeyBufferEmpty(const Machine& machine);

// Decoded CRT controller state, read from the raw registers where it is needed.
uint16_t StartAddress(const Machine& machine);
uint8_t PresetRowScan(const Machine& machine);
uint8_t RowOffset(const Machine& machine);
uint16_t CursorCell(const Machine& machine);
bool CursorHidden(const Machine& machine);

// The console's cursor, 1-based, as the BIOS keeps it in the CRT controller.
uint8_t CursorColumn(const Machine& machine);
uint8_t CursorRow(const Machine& machine);

}  // namespace pc
