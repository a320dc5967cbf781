// The DOS heap as one arena with mark/release: a block is taken from the top, and releasing a
// block gives back it and everything taken after it.
#include <cstring>

#include "machine.h"
#include "runtime.h"

using pc::CurrentMachine;
using pc::Machine;

BlockAddress AllocateBlock(uint16_t size) {
  Machine& m = CurrentMachine();
  if (size > m.heap.arena.size() - m.heap.top) pc::RuntimeError(m, pc::kErrHeapOverflow, pc::ErrorSite::kAllocate);
  BlockAddress block = m.heap.top;
  m.heap.top += size;
  return block;
}

void ReleaseBlock(BlockAddress block) {
  Machine& m = CurrentMachine();
  if (block > m.heap.top) pc::RuntimeError(m, pc::kErrInvalidPointer, pc::ErrorSite::kRelease);
  m.heap.top = block;
}

namespace {

// A block access outside what has been taken is a program fault, stopped as the run time would.
void CheckRange(Machine& m, BlockAddress block, uint16_t offset, uint16_t count) {
  if (static_cast<uint64_t>(block) + offset + count > m.heap.top) {
    pc::RuntimeError(m, pc::kErrInvalidPointer, pc::ErrorSite::kBlockAccess);
  }
}

}  // namespace

void ReadBlock(BlockAddress block, uint16_t offset, uint8_t* bytes, uint16_t count) {
  Machine& m = CurrentMachine();
  CheckRange(m, block, offset, count);
  std::memcpy(bytes, m.heap.arena.data() + block + offset, count);
}

void WriteBlock(BlockAddress block, uint16_t offset, const uint8_t* bytes, uint16_t count) {
  Machine& m = CurrentMachine();
  CheckRange(m, block, offset, count);
  std::memcpy(m.heap.arena.data() + block + offset, bytes, count);
}
