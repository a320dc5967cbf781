// The run time's own reporting, shared by the file, heap and console layers.
#pragma once

#include <cstdint>

namespace pc {

struct Machine;

// The places a run-time error is reported from; each has a fixed address in the error line.
enum class ErrorSite : uint16_t {
  kOpen = 1,
  kEndOfFile,
  kReadLine,
  kClose,
  kAllocate,
  kBlockAccess,
  kRelease,
  kFind,
};

// DOS error codes the file layer reports, and the run time's own.
inline constexpr uint16_t kErrFileNotFound = 2;
inline constexpr uint16_t kErrPathNotFound = 3;
inline constexpr uint16_t kErrTooManyOpenFiles = 4;
inline constexpr uint16_t kErrAccessDenied = 5;
inline constexpr uint16_t kErrInvalidHandle = 6;
inline constexpr uint16_t kErrNoMoreFiles = 18;
inline constexpr uint16_t kErrReadFault = 30;
inline constexpr uint16_t kErrFileNotOpen = 103;
inline constexpr uint16_t kErrHeapOverflow = 203;
inline constexpr uint16_t kErrInvalidPointer = 204;

// A short description of a code, for documentation and front ends; "" when unknown.
const char* ErrorText(uint16_t code);

// The segment:offset the error line names for a site, e.g. "0001:0A3C".
void FormatErrorAddress(ErrorSite site, char out[10]);

// Writes "Runtime error <code> at <address>." and a line end on the console and terminates with
// code (as an exit code, modulo 256).
[[noreturn]] void RuntimeError(Machine& machine, uint16_t code, ErrorSite site);

// Maps a host errno to the DOS code the file layer reports for it.
uint16_t DosErrorFromErrno(int error, uint16_t fallback);

}  // namespace pc
