// The CRT controller registers the viewer sets, written as 16-bit port writes (the index in the
// low byte, the value in the high one), so that one OUT sets each. The same on the emulated PC and
// on a real one: each platform has its own OutPortWord.
#include "platform/pc.h"

void SetStartAddress(uint16_t cell) {
  OutPortWord(kCrtcIndexPort, static_cast<uint16_t>((cell & 0xFF00) | kCrtcStartAddressHigh));
  OutPortWord(kCrtcIndexPort, static_cast<uint16_t>((cell << 8) | kCrtcStartAddressLow));
}

void SetPresetRowScan(uint8_t scanLine) {
  OutPortWord(kCrtcIndexPort, static_cast<uint16_t>(scanLine << 8 | kCrtcPresetRowScan));
}

void SetRowOffset(uint8_t value) {
  OutPortWord(kCrtcIndexPort, static_cast<uint16_t>(value << 8 | kCrtcOffset));
}
