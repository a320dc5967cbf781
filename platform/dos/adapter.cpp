// The colour text memory and the VGA's registers on the real machine: text memory through FS,
// the CRT controller and Input Status #1 through the ports.
#include "platform/dos/bios.h"
#include "platform/pc.h"

uint8_t ReadTextMemory(uint16_t offset) { return dos::PeekText(offset & (kTextMemorySize - 1)); }

void WriteTextMemory(uint16_t offset, uint8_t value) {
  dos::PokeText(offset & (kTextMemorySize - 1), value);
}

void OutPortByte(uint16_t port, uint8_t value) { dos::OutByte(port, value); }

// One 16-bit OUT: the adapter takes the low byte at port (the index) and the high byte at
// port + 1 (the data), in one bus cycle.
void OutPortWord(uint16_t port, uint16_t value) { dos::OutWord(port, value); }

uint8_t InPortByte(uint16_t port) { return dos::InByte(port); }

void WaitDisplayActive() {
  while (dos::InByte(kInputStatus1Port) & kVerticalRetraceBit) {
  }
}

void WaitRetraceStart() {
  while (!(dos::InByte(kInputStatus1Port) & kVerticalRetraceBit)) {
  }
}
