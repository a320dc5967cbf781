// CheckIO, Terminate and the run-time error line.
#include "runtime.h"

#include <cerrno>
#include <cstdio>

#include "machine.h"

namespace pc {

namespace {

struct ErrorName {
  uint16_t code;
  const char* text;
};

// One table from code to message.
constexpr ErrorName kErrorNames[] = {
    {kErrFileNotFound, "File not found"},
    {kErrPathNotFound, "Path not found"},
    {kErrTooManyOpenFiles, "Too many open files"},
    {kErrAccessDenied, "File access denied"},
    {kErrInvalidHandle, "Invalid file handle"},
    {kErrNoMoreFiles, "No more files"},
    {kErrReadFault, "Read fault"},
    {kErrFileNotOpen, "File not open"},
    {kErrHeapOverflow, "Heap overflow"},
    {kErrInvalidPointer, "Invalid pointer operation"},
};

struct ErrnoMapping {
  int error;
  uint16_t code;
};

constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, kErrFileNotFound},     {ENOTDIR, kErrPathNotFound},   {ENAMETOOLONG, kErrPathNotFound},
    {ELOOP, kErrPathNotFound},      {EMFILE, kErrTooManyOpenFiles}, {ENFILE, kErrTooManyOpenFiles},
    {EACCES, kErrAccessDenied},     {EPERM, kErrAccessDenied},     {EISDIR, kErrAccessDenied},
    {EROFS, kErrAccessDenied},      {EBADF, kErrInvalidHandle},    {EIO, kErrReadFault},
};

}  // namespace

const char* ErrorText(uint16_t code) {
  for (const auto& e : kErrorNames) {
    if (e.code == code) return e.text;
  }
  return "";
}

uint16_t DosErrorFromErrno(int error, uint16_t fallback) {
  for (const auto& m : kErrnoMappings) {
    if (m.error == error) return m.code;
  }
  return fallback;
}

void FormatErrorAddress(ErrorSite site, char out[10]) {
  // Fixed, made-up code addresses: one per reporting place, so a message names where it failed.
  unsigned offset = 0x0A30u + 0x2Cu * static_cast<unsigned>(site);
  std::snprintf(out, 10, "0001:%04X", offset & 0xFFFFu);
}

void RuntimeError(Machine& /*machine*/, uint16_t code, ErrorSite site) {
  char address[10];
  FormatErrorAddress(site, address);
  char line[48];
  int n = std::snprintf(line, sizeof line, "Runtime error %u at %s.", static_cast<unsigned>(code),
                        address);
  // At the cursor, wherever the program left it: after a title the program has just shown, the
  // line reads as that title's failure.
  WriteText(reinterpret_cast<const uint8_t*>(line), static_cast<std::size_t>(n));
  WriteLineEnd();
  Terminate(static_cast<uint8_t>(code & 0xFF));
}

}  // namespace pc

void CheckIO() {
  pc::Machine& m = pc::CurrentMachine();
  if (m.dos.ioResult == 0) return;
  uint16_t code = m.dos.ioResult;
  m.dos.ioResult = 0;
  pc::RuntimeError(m, code, static_cast<pc::ErrorSite>(m.dos.ioSite));
}

void Terminate(uint8_t exitCode) { throw pc::ProgramExit{exitCode}; }
