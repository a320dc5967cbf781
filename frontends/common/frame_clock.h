// The host's side of the retrace clock: when the next frame starts, and how a host measures the
// time between two of its events.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace qrb {

// The machine time (ns since power-on) at which the frame after the one holding nowNs starts.
inline uint64_t NextFrameStartNs(uint64_t nowNs) { return (pc::FrameAt(nowNs) + 1) * pc::kFramePeriodNs; }

// Host monotonic times, as milliseconds between them.
constexpr double MsBetween(int64_t fromNs, int64_t toNs) { return static_cast<double>(toNs - fromNs) / 1e6; }

}  // namespace qrb
