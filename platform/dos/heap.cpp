// The heap on the real machine: each block is a DOS memory block of its own (int 21h, 48h), and
// releasing a block gives back it and every block taken after it (49h), newest first. The
// program reaches a block only through ReadBlock and WriteBlock, which copy through GS and ES.
#include "platform/dos/bios.h"
#include "platform/dos/dos_runtime.h"
#include "platform/pc.h"
#include "platform/emulated/runtime.h"

namespace {

constexpr uint16_t kAllocate = 0x4800;
constexpr uint8_t kFree = 0x49;

struct Block {
  uint16_t segment;
  uint16_t size;
};

// The program holds one block at a time (the line store); a few more cost nothing.
constexpr uint8_t kMaxBlocks = 4;
Block blocks[kMaxBlocks];
uint8_t blockCount = 0;

// A block address is a far pointer: the DOS block's segment above, offset 0 below.
BlockAddress AddressOf(uint16_t segment) { return static_cast<BlockAddress>(segment) << 16; }

Block* Find(BlockAddress block) {
  for (uint8_t i = 0; i < blockCount; ++i) {
    if (AddressOf(blocks[i].segment) == block) return &blocks[i];
  }
  return nullptr;
}

// Function 49h takes the block in ES: borrowed for the call alone.
void FreeSegment(uint16_t segment) {
  uint16_t ax = kFree << 8;
  asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es"
               : "+a"(ax)
               : "r"(segment)
               : "memory", "cc");
}

// An access outside a block that was taken is a program fault, stopped as the run time would.
const Block& Checked(BlockAddress block, uint16_t offset, uint16_t count, void* returnAddress) {
  const Block* b = Find(block);
  if (b == nullptr || static_cast<uint32_t>(offset) + count > b->size) {
    dos::RuntimeError(pc::kErrInvalidPointer, dos::CodeAddress(returnAddress));
  }
  return *b;
}

}  // namespace

BlockAddress AllocateBlock(uint16_t size) {
  void* caller = __builtin_return_address(0);
  dos::Registers r;
  r.ax = kAllocate;
  r.bx = static_cast<uint16_t>((size + 15u) >> 4);  // paragraphs
  if (blockCount == kMaxBlocks || dos::CallDos(r)) {
    dos::RuntimeError(pc::kErrHeapOverflow, dos::CodeAddress(caller));
  }
  blocks[blockCount++] = {r.ax, size};
  return AddressOf(r.ax);
}

void ReleaseBlock(BlockAddress block) {
  const Block* b = Find(block);
  if (b == nullptr) dos::RuntimeError(pc::kErrInvalidPointer, dos::CodeAddress(__builtin_return_address(0)));
  auto keep = static_cast<uint8_t>(b - blocks);
  while (blockCount > keep) FreeSegment(blocks[--blockCount].segment);
}

void ReadBlock(BlockAddress block, uint16_t offset, uint8_t* bytes, uint16_t count) {
  const Block& b = Checked(block, offset, count, __builtin_return_address(0));
  dos::CopyFromSegment(b.segment, offset, bytes, count);
}

void WriteBlock(BlockAddress block, uint16_t offset, const uint8_t* bytes, uint16_t count) {
  const Block& b = Checked(block, offset, count, __builtin_return_address(0));
  dos::CopyToSegment(b.segment, offset, bytes, count);
}
