// The host's side of the retrace clock: when the next frame starts, and how a host measures the
// time between two of its events.
#pragma once

#include <cstdint>

#include "platform/emulated/machine.h"

namespace qrb {

// The machine time (ns since power-on) at which the frame after the one holding nowNs starts,
// as the machine's own retrace wait reckons it.
using pc::NextFrameStartNs;

// Host monotonic times, as milliseconds between them.
constexpr double MsBetween(int64_t fromNs, int64_t toNs) { return static_cast<double>(toNs - fromNs) / 1e6; }

}  // namespace qrb
