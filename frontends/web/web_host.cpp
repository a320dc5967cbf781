#include "web_host.h"

#include <algorithm>
#include <string>

#include "frontends/common/keys.h"

namespace qrb {
namespace {

// The canvas's ImageData holds R, G, B, A bytes; read as a little-endian word, that is
// 0xAABBGGRR, where the renderer gives 0xRRGGBB.
inline uint32_t CanvasPixel(uint32_t rgb) {
  return 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}

double MsSince(int64_t startNs) { return static_cast<double>(pc::HostMonotonicNs() - startNs) / 1e6; }

}  // namespace

WebHost::WebHost(const Font& font)
    : font_(font),
      picture_(kPictureWidth, kPictureHeight),
      canvasPixels_(static_cast<std::size_t>(kPictureWidth) * kPictureHeight) {}

void WebHost::TakeKeys(pc::Machine& m) {
  std::string text;
  for (;;) {
    switch (page::TakeKey(text)) {
      case page::KeyKind::kNone:
        return;
      case page::KeyKind::kBreak:
        pc::PushCtrlBreak(m);
        break;
      case page::KeyKind::kNamed:
        if (const NamedKey* key = FindNamedKey(text); key != nullptr) pc::PushKey(m, key->character, key->scanCode);
        break;
      case page::KeyKind::kText:
        // Typed characters come after the keyboard layout.
        TypeText(m, text);
        break;
    }
  }
}

void WebHost::Show(const pc::Machine& m, uint64_t frame) {
  int64_t start = pc::HostMonotonicNs();
  RenderFrame(m, frame, font_, picture_);
  std::transform(picture_.pixels.begin(), picture_.pixels.end(), canvasPixels_.begin(), CanvasPixel);
  counts_.renderMsTotal += MsSince(start);
  ++counts_.pictures;
  page::PictureReady(canvasPixels_.data());
  shown_.Remember(m, frame);
}

void WebHost::Report(const pc::Machine& m) {
  page::Counts counts = counts_;
  counts.retraceFrames = endedRuns_.retraceFrames + m.clock.retraceFrames;
  counts.missedFrames = endedRuns_.missedFrames + m.clock.missedFrames;
  page::Report(counts);
}

void WebHost::FrameDone(pc::Machine& m, uint64_t frame) {
  Show(m, frame);
  Report(m);
}

void WebHost::SleepUntil(pc::Machine& m, int64_t deadlineNs) {
  TakeKeys(m);
  // The browser runs the page's events and animation frames only while the program yields; a
  // machine that is already late catches up first.
  double ms = static_cast<double>(deadlineNs - pc::HostMonotonicNs()) / 1e6;
  if (ms > 0) page::Wait(ms, page::Wake::kAtTime);
}

void WebHost::Idle(pc::Machine& m) {
  TakeKeys(m);
  if (!pc::KeyBufferEmpty(m)) return;
  pc::SyncToHostClock(m);
  uint64_t now = pc::NowNs(m);
  uint64_t frame = pc::FrameAt(now);
  if (shown_.Changed(m, frame)) Show(m, frame);
  Report(m);
  // Until a key comes or the next frame begins, when the cursor may blink and a program that
  // animates while it polls has its next frame.
  double ms = static_cast<double>((frame + 1) * pc::kFramePeriodNs - now) / 1e6;
  page::Wait(ms, page::Wake::kAtTimeOrKey);
  TakeKeys(m);
}

void WebHost::RunEnded(const pc::Machine& m) {
  Show(m, pc::FrameAt(pc::NowNs(m)));
  Report(m);
  // The next run's machine counts from 0 again.
  endedRuns_.retraceFrames += m.clock.retraceFrames;
  endedRuns_.missedFrames += m.clock.missedFrames;
}

}  // namespace qrb
