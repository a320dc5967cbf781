// An animated PNG of frames of the display: the first frame whole, each one after it as the
// region that changed since the frame before, each shown for one retrace period.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/common/status.h"
#include "frontends/picture/render.h"

namespace qrb {

// A frame's display time as the animation's fcTL holds it: numerator / denominator seconds,
// each at most 16 bits.
struct FrameDelay {
  uint16_t numerator = 0;
  uint16_t denominator = 0;
};

// The fraction of 16-bit terms closest to periodNs nanoseconds.
FrameDelay ClosestFrameDelay(uint64_t periodNs);

// The part of `after` that differs from `before` (pictures of one size): the smallest
// rectangle holding every changed dot, or no rows at all when nothing changed.
struct Region {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
Region ChangedRegion(const Picture& before, const Picture& after);

// Takes the frames one by one, in 16 colours of the VGA palette, and packs each as it comes.
class ApngWriter {
 public:
  explicit ApngWriter(int zlibLevel) : zlibLevel_(zlibLevel) {}
  void AddFrame(const Picture& picture);
  std::size_t Frames() const { return frames_; }
  // The whole file: signature, header, palette, acTL, then each frame's fcTL and data. Empty
  // when no frame was added.
  std::vector<uint8_t> Finish() const;

 private:
  void AddControl(const Region& region);
  int zlibLevel_;
  std::size_t frames_ = 0;
  uint32_t sequence_ = 0;
  int width_ = 0;
  int height_ = 0;
  Picture previous_;
  std::vector<uint8_t> chunks_;  // the frames' chunks, after the header and acTL
};

// Writes the frames added to writer to path.
Status WriteApng(const std::string& path, const ApngWriter& writer);

}  // namespace qrb
