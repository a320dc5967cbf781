/*
 * Builds an animated PNG in memory, frame by frame. Each added picture is cut to the rectangle
 * that differs from the previous one, deflated, and appended to a shared chunk buffer behind its
 * control chunk. The header and frame count are put in front only when the file is assembled,
 * since the count is not known earlier. One running sequence number links control and data chunks,
 * so frames must be added in display order.
 */
#include "apng_file.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frontends/picture/png_file.h"
#include "platform/emulated/machine.h"

namespace qrb {
namespace {

constexpr double kNsPerSecond = 1e9;
constexpr uint32_t kLoopForever = 0;
constexpr uint8_t kDisposeNone = 0;   // the frame stays as the base of the next
constexpr uint8_t kBlendSource = 0;   // the region replaces what was there

// A chunk's bytes as the writer frames them, appended to a buffer of chunks that is written
// after the header.
void AppendChunk(std::vector<uint8_t>& chunks, const char (&type)[5], const std::vector<uint8_t>& data) {
  std::vector<uint8_t> one;
  PngChunkWriter writer(one);
  writer.Chunk(type, data);
  // The writer begins its buffer with the PNG signature, which belongs in the file once, so those
  // 8 bytes are dropped here.
  constexpr std::size_t kSignatureBytes = 8;
  chunks.insert(chunks.end(), one.begin() + kSignatureBytes, one.end());
}

}  // namespace

// Tries each denominator and rounds the best numerator for it. For 20000000 ns (0.02 s), 1/50 has
// no error, and 2/100 does not replace it because only a strictly smaller error wins. A period of
// 0 gives 0/0.
FrameDelay ClosestFrameDelay(uint64_t periodNs) {
  double seconds = static_cast<double>(periodNs) / kNsPerSecond;
  FrameDelay best{};
  double bestError = std::numeric_limits<double>::infinity();
  constexpr uint32_t kMaxTerm = std::numeric_limits<uint16_t>::max();
  for (uint32_t denominator = 1; denominator <= kMaxTerm; ++denominator) {
    // A period too long for the terms is shown as long as they allow.
    double numerator = std::min<double>(std::round(seconds * denominator), kMaxTerm);
    if (numerator < 1) continue;
    double error = std::fabs(numerator / denominator - seconds);
    if (error < bestError) {
      bestError = error;
      best = {static_cast<uint16_t>(numerator), static_cast<uint16_t>(denominator)};
    }
  }
  return best;
}

Region ChangedRegion(const Picture& before, const Picture& after) {
  int left = after.width, right = -1, top = after.height, bottom = -1;
  for (int y = 0; y < after.height; ++y) {
    const uint32_t* a = before.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(after.width);
    const uint32_t* b = after.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(after.width);
    // Equal rows are skipped, so the two unbounded scans below must each meet a differing dot.
    // Changes at x 3 in row 2 and x 6 in row 5 give {3, 2, 4, 4}.
    if (std::equal(a, a + after.width, b)) continue;
    top = std::min(top, y);
    bottom = y;
    int x = 0;
    while (a[x] == b[x]) ++x;
    int last = after.width - 1;
    while (a[last] == b[last]) --last;
    left = std::min(left, x);
    right = std::max(right, last);
  }
  if (bottom < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

void ApngWriter::AddControl(const Region& region) {
  // Static, so the search over 65535 denominators runs once.
  static const FrameDelay kDelay = ClosestFrameDelay(pc::kFramePeriodNs);
  std::vector<uint8_t> control;
  // The fields follow in the order fcTL lays them out.
  AppendPngUint32(control, sequence_++);
  AppendPngUint32(control, static_cast<uint32_t>(region.width));
  AppendPngUint32(control, static_cast<uint32_t>(region.height));
  AppendPngUint32(control, static_cast<uint32_t>(region.x));
  AppendPngUint32(control, static_cast<uint32_t>(region.y));
  AppendPngUint16(control, kDelay.numerator);
  AppendPngUint16(control, kDelay.denominator);
  control.push_back(kDisposeNone);
  control.push_back(kBlendSource);
  AppendChunk(chunks_, "fcTL", control);
}

void ApngWriter::AddFrame(const Picture& picture) {
  Region region{0, 0, picture.width, picture.height};
  if (frames_ > 0) {
    region = ChangedRegion(previous_, picture);
    // A frame must cover at least one dot: an unchanged frame repeats one.
    if (region.height == 0) region = {0, 0, 1, 1};
  } else {
    width_ = picture.width;
    height_ = picture.height;
  }
  AddControl(region);
  std::vector<uint8_t> lines;
  AppendIndexedLines(picture, region.x, region.y, region.width, region.height, lines);
  std::vector<uint8_t> packed;
  Deflate(lines, zlibLevel_, packed);
  if (frames_ == 0) {
    AppendChunk(chunks_, "IDAT", packed);  // the first frame is also the still picture
  } else {
    std::vector<uint8_t> data;
    // fdAT draws from the same counter as fcTL, while IDAT carries no number: three frames use 0,
    // then 1 and 2, then 3 and 4.
    AppendPngUint32(data, sequence_++);
    data.insert(data.end(), packed.begin(), packed.end());
    AppendChunk(chunks_, "fdAT", data);
  }
  // The whole picture is kept, not the region: with no disposal, it is what the canvas shows when
  // the next frame is drawn.
  previous_ = picture;
  ++frames_;
}

std::vector<uint8_t> ApngWriter::Finish() const {
  std::vector<uint8_t> out;
  if (frames_ == 0) return out;
  PngChunkWriter png(out);
  png.IndexedHeader(width_, height_);
  std::vector<uint8_t> animation;
  AppendPngUint32(animation, static_cast<uint32_t>(frames_));
  AppendPngUint32(animation, kLoopForever);
  png.Chunk("acTL", animation);
  // These chunks are already framed, so they go in unchanged, after acTL, which must precede IDAT.
  out.insert(out.end(), chunks_.begin(), chunks_.end());
  png.End();
  return out;
}

Status WriteApng(const std::string& path, const ApngWriter& writer) {
  // Finish would return no bytes here, and an empty file would be written.
  if (writer.Frames() == 0) return Status::Failure("no frames for the animation " + path);
  return WriteBytesFile(path, writer.Finish());
}

}  // namespace qrb
