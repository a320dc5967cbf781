// DOS files on the real machine: Find First for the existence check, and read-only text files
// read through a buffer of our own with the text-file line rules. Each failure leaves DOS's own
// error code, and the address the failing call returns to, for CheckIO.
#include "platform/dos/bios.h"
#include "platform/dos/dos_runtime.h"
#include "platform/pc.h"
#include "platform/emulated/runtime.h"

namespace {

// int 21h functions (in AH).
constexpr uint16_t kSetTransferArea = 0x1A00;
constexpr uint16_t kOpenReadOnly = 0x3D00;  // AL = 0: read access
constexpr uint16_t kClose = 0x3E00;
constexpr uint16_t kRead = 0x3F00;
constexpr uint16_t kFindFirst = 0x4E00;


// What Find First leaves in the disk transfer area.
struct [[gnu::packed]] FoundEntry {
  uint8_t reserved[21];
  uint8_t attribute;
  uint16_t time;
  uint16_t date;
  uint32_t size;
  uint8_t name[13];  // name, dot, extension, NUL
};
static_assert(sizeof(FoundEntry) == 43, "DOS's find record is 43 bytes");

struct OpenFile {
  static constexpr uint16_t kBufferSize = 512;
  bool open;
  uint16_t handle;
  uint16_t pos;
  uint16_t fill;
  uint8_t buffer[kBufferSize];
};

FoundEntry found;
// The program has one file open at a time; a second slot spares it an error it cannot cause.
OpenFile files[2];

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// A DOS name wants a NUL at its end. False for a name DOS cannot be given: empty, or holding a
// NUL of its own, which would silently cut it.
bool AsPath(const uint8_t* name, std::size_t length, char (&path)[256]) {
  if (length == 0 || length > 255) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (name[i] == 0) return false;
    path[i] = static_cast<char>(name[i]);
  }
  path[length] = 0;
  return true;
}

void Fail(uint16_t code, void* returnAddress) {
  dos::ioResult = code;
  dos::ioAddress = dos::CodeAddress(returnAddress);
}

OpenFile* FileOf(const TextFile& file) {
  if (file.handle == 0 || file.handle > sizeof files / sizeof files[0]) return nullptr;
  OpenFile& f = files[file.handle - 1u];
  return f.open ? &f : nullptr;
}

// Makes a byte available at f.pos; false at the end of the file or on a read error (reported).
bool Fill(OpenFile& f, void* returnAddress) {
  if (f.pos < f.fill) return true;
  dos::Registers r;
  r.ax = kRead;
  r.bx = f.handle;
  r.cx = OpenFile::kBufferSize;
  r.dx = Offset(f.buffer);
  f.pos = 0;
  f.fill = 0;
  if (dos::CallDos(r)) {
    Fail(r.ax, returnAddress);
    return false;
  }
  f.fill = r.ax;
  return f.fill > 0;
}

}  // namespace

uint16_t FindFile(const uint8_t* name, std::size_t nameLength, uint8_t mask, SearchRecord& record) {
  char path[256];
  if (!AsPath(name, nameLength, path)) return pc::kErrNoMoreFiles;
  dos::Registers r;
  r.ax = kSetTransferArea;
  r.dx = Offset(&found);
  dos::CallDos(r);
  r = {};
  r.ax = kFindFirst;
  r.cx = mask;
  r.dx = Offset(path);
  if (dos::CallDos(r)) return r.ax;
  record.attribute = found.attribute;
  record.size = found.size;
  std::size_t length = 0;
  while (length < 12 && found.name[length] != 0) ++length;
  AssignBytes(record.name, found.name, length);
  return 0;
}

void OpenTextFile(TextFile& file, const uint8_t* name, std::size_t nameLength) {
  void* caller = __builtin_return_address(0);
  file.handle = 0;
  std::size_t slot = 0;
  while (slot < sizeof files / sizeof files[0] && files[slot].open) ++slot;
  if (slot == sizeof files / sizeof files[0]) {
    Fail(pc::kErrTooManyOpenFiles, caller);
    return;
  }
  char path[256];
  if (!AsPath(name, nameLength, path)) {
    Fail(pc::kErrFileNotFound, caller);
    return;
  }
  dos::Registers r;
  r.ax = kOpenReadOnly;
  r.dx = Offset(path);
  if (dos::CallDos(r)) {
    Fail(r.ax, caller);
    return;
  }
  OpenFile& f = files[slot];
  f.open = true;
  f.handle = r.ax;
  f.pos = 0;
  f.fill = 0;
  file.handle = static_cast<uint8_t>(slot + 1);
}

bool AtEndOfFile(TextFile& file) {
  void* caller = __builtin_return_address(0);
  OpenFile* f = FileOf(file);
  if (f == nullptr) {
    Fail(pc::kErrFileNotOpen, caller);
    return true;
  }
  if (!Fill(*f, caller)) return true;
  return f->buffer[f->pos] == kEndOfFileMark;
}

void ReadTextLine(TextFile& file, ShortString<255>& line) {
  void* caller = __builtin_return_address(0);
  line.length = 0;
  OpenFile* f = FileOf(file);
  if (f == nullptr) {
    Fail(pc::kErrFileNotOpen, caller);
    return;
  }
  while (Fill(*f, caller)) {
    uint8_t b = f->buffer[f->pos];
    if (b == kEndOfFileMark) return;  // left in place: the file ends here
    ++f->pos;
    if (b == kCr) {
      if (Fill(*f, caller) && f->buffer[f->pos] == kLf) ++f->pos;
      return;
    }
    if (line.length < 255) line.chars[line.length++] = b;  // the rest of a long line is skipped
  }
}

void CloseTextFile(TextFile& file) {
  void* caller = __builtin_return_address(0);
  OpenFile* f = FileOf(file);
  file.handle = 0;
  if (f == nullptr) {
    Fail(pc::kErrFileNotOpen, caller);
    return;
  }
  f->open = false;
  dos::Registers r;
  r.ax = kClose;
  r.bx = f->handle;
  if (dos::CallDos(r)) Fail(r.ax, caller);
}
