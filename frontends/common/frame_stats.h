// QRB_STATS=FILE: the frame statistics a host writes at its end, for the benchmarks and tests.
// One line a figure, `name value`. Every host uses the same names for the same figures:
//   retrace_frames  retrace starts the program waited for
//   missed_frames   retraces that went by while a run of frames was late
//   exit_code       the program's exit code
// and adds its own below them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frontends/common/status.h"
#include "platform/emulated/machine.h"

namespace qrb {

class FrameStats {
 public:
  // The figures every host has: the machine's retrace counts.
  explicit FrameStats(const pc::Machine& machine);
  void Count(std::string_view name, uint64_t value);
  void Ms(std::string_view name, double value);
  void Line(std::string_view name, std::string_view value);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Writes the figures to path. A file that cannot be written in full (a full disk, a missing
// folder) is a failure that names the file and the reason.
Status WriteFrameStats(const char* path, const FrameStats& stats);

// The QRB_STATS path, or nullptr where it is unset or empty.
const char* FrameStatsPath();

}  // namespace qrb
