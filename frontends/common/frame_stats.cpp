/*
 * Gathers a host's closing figures as text in memory, then writes them to a file in one go. Count
 * and Ms only format a value and hand it to Line, so the text keeps the order of the calls, after
 * the two retrace counts the constructor puts first.
 */
#include "frontends/common/frame_stats.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

#include "frontends/common/host_file.h"

namespace qrb {

FrameStats::FrameStats(const pc::Machine& machine) {
  Count("retrace_frames", machine.clock.retraceFrames);
  Count("missed_frames", machine.clock.missedFrames);
}

void FrameStats::Count(std::string_view name, uint64_t value) { Line(name, std::to_string(value)); }

void FrameStats::Ms(std::string_view name, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  Line(name, text);
}

void FrameStats::Line(std::string_view name, std::string_view value) {
  text_.append(name);
  text_ += ' ';
  text_.append(value);
  text_ += '\n';
}

Status WriteFrameStats(const char* path, const FrameStats& stats) {
  // Takes the error as an argument, so errno is read before building the message can change it.
  auto failed = [path](int error) {
    return Status::Failure(std::string("cannot write the frame statistics to '") + path + "': " + std::strerror(error));
  };
  UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.Valid()) return failed(errno);
  const std::string& text = stats.Text();
  if (!WriteAll(fd.Get(), text.data(), text.size())) return failed(errno);
  // Closed by hand because the destructor would drop an error from close.
  if (!fd.Close()) return failed(errno);
  return {};
}

const char* FrameStatsPath() {
  const char* path = std::getenv("QRB_STATS");
  return path != nullptr && path[0] != '\0' ? path : nullptr;
}

}  // namespace qrb
