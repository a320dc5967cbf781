#include "web_host.h"

#include <algorithm>
#include <cmath>

#include "frontends/common/frame_clock.h"
#include "frontends/common/keys.h"
#include "frontends/common/screen_text.h"
#include "platform/emulated/display.h"

namespace qrb {
namespace {

// The canvas's ImageData holds R, G, B, A bytes; read as a little-endian word, that is
// 0xAABBGGRR, where the renderer gives 0xRRGGBB.
inline uint32_t CanvasPixel(uint32_t rgb) {
  return 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}

// Milliseconds from machine time fromNs to toNs, rounded up: a wait that ends early finds the
// screen as it was and waits again.
double MsUntil(uint64_t fromNs, uint64_t toNs) {
  return toNs > fromNs ? std::ceil(static_cast<double>(toNs - fromNs) / 1e6) : 0;
}

struct Blinking {
  bool cursor = false;
  bool text = false;
  page::Lines lines{kPictureHeight, 0};  // the scan lines of the rows that hold them
};

// What blinks on the screen, as the renderer draws it: the cursor where its cell is fetched for
// one of the rows shown, and any shown cell with the blink bit.
Blinking WhatBlinks(const pc::Machine& m) {
  Blinking blinking;
  bool cursorOn = !pc::CursorHidden(m);
  auto cursorAt = static_cast<uint16_t>((pc::CursorCell(m) * 2u) & (kTextMemorySize - 1u));
  int presetRowScan = pc::PresetRowScan(m);
  // With a Preset Row Scan, part of a 26th row shows.
  for (int row = 0; row <= pc::kScreenRows; ++row) {
    bool cursor = false;
    bool text = false;
    // A row's cells follow each other in text memory, wrapping within it.
    uint16_t rowAt = pc::DisplayCellOffset(m, row, 0);
    for (int column = 0; column < pc::kScreenColumns; ++column) {
      auto at = static_cast<uint16_t>((rowAt + 2u * static_cast<unsigned>(column)) & (kTextMemorySize - 1u));
      cursor = cursor || (cursorOn && at == cursorAt);
      text = text || (m.textMemory[at + 1u] & kAttributeBlink) != 0;
    }
    if (!cursor && !text) continue;
    blinking.cursor = blinking.cursor || cursor;
    blinking.text = blinking.text || text;
    blinking.lines.top = std::min(blinking.lines.top, std::max(row * kCellHeight - presetRowScan, 0));
    blinking.lines.bottom = std::max(blinking.lines.bottom, std::min((row + 1) * kCellHeight - presetRowScan, kPictureHeight));
  }
  return blinking;
}

// The frame after `frame` from which a screen that stands still looks different: the next turn
// of the cursor's blink where the cursor is on the screen, else of the text's blink where a cell
// on it blinks; none when nothing on it blinks.
std::optional<uint64_t> NextBlinkShown(const pc::Machine& m, uint64_t frame) {
  Blinking blinking = WhatBlinks(m);
  if (blinking.cursor) return pc::NextBlinkFrame(frame);
  if (blinking.text) return (frame / pc::kTextBlinkFrames + 1) * pc::kTextBlinkFrames;
  return std::nullopt;
}

std::string ScreenLinesOf(const pc::Machine& m) {
  pc::Screen screen;
  pc::VisibleScreen(m, screen);
  return ScreenLines(screen);
}

}  // namespace

WebHost::WebHost(const Font& font) : font_(font), picture_(kPictureWidth, kPictureHeight) {}

void WebHost::TakeKeys(pc::Machine& m) {
  std::string text;
  for (;;) {
    switch (page::TakeKey(text)) {
      case page::KeyKind::kNone:
        return;
      case page::KeyKind::kBreak:
        TypeKey(m, PcKey{.ctrlBreak = true});
        break;
      case page::KeyKind::kNamed:
        if (const NamedKey* key = FindNamedKey(text); key != nullptr) {
          TypeKey(m, PcKey{.character = key->character, .scanCode = key->scanCode});
        }
        break;
      case page::KeyKind::kText:
        // Typed characters come after the keyboard layout.
        TypeText(m, text);
        break;
    }
  }
}

void WebHost::Show(const pc::Machine& m, uint64_t frame) {
  auto kept = std::find_if(pictures_.begin(), pictures_.end(),
                           [&](const CanvasPicture& p) { return !p.drawnFrom.Changed(m, frame); });
  if (kept == pictures_.end()) {
    // Never over the picture last handed over: the next one is compared with it.
    if (pictures_[nextPicture_].pixels.data() == handed_) nextPicture_ = (nextPicture_ + 1) % pictures_.size();
    kept = pictures_.begin() + static_cast<std::ptrdiff_t>(nextPicture_);
    nextPicture_ = (nextPicture_ + 1) % pictures_.size();
    int64_t start = pc::HostMonotonicNs();
    RenderFrame(m, frame, font_, picture_);
    kept->pixels.resize(picture_.pixels.size());
    std::transform(picture_.pixels.begin(), picture_.pixels.end(), kept->pixels.begin(), CanvasPixel);
    kept->drawnFrom.Remember(m, frame);
    counts_.renderMsTotal += MsBetween(start, pc::HostMonotonicNs());
  }
  ++counts_.pictures;
  const uint32_t* pixels = kept->pixels.data();
  page::Lines changed{0, kPictureHeight};
  if (pixels == handed_) {
    changed = {0, 0};
  } else if (handed_ != nullptr && !handedScreen_.Changed(m)) {
    changed = WhatBlinks(m).lines;  // the same screen in another phase of its blink
  }
  page::PictureReady(pixels, changed);
  handed_ = pixels;
  handedScreen_.Remember(m);
  shown_.Remember(m, frame);
}

void WebHost::Report(const pc::Machine& m) {
  page::Counts counts = counts_;
  counts.retraceFrames = endedRuns_.retraceFrames + m.clock.retraceFrames;
  counts.missedFrames = endedRuns_.missedFrames + m.clock.missedFrames;
  page::Report(counts);
}

void WebHost::FrameDone(pc::Machine& m, uint64_t frame) {
  // A hidden page shows nothing; the frame it is shown again with is drawn then.
  if (!page::Hidden()) Show(m, frame);
  Report(m);
}

void WebHost::SleepUntil(pc::Machine& m, int64_t deadlineNs) {
  TakeKeys(m);
  // A hidden page lets the program's frames go by at once, so that a page move it was in ends
  // with every frame counted, none missed, and then waits for a key; the machine's clock stays
  // where the frames took it until the host's catches up.
  if (page::Hidden()) return;
  // The browser runs the page's events and animation frames only while the program yields; a
  // machine that is already late catches up first.
  double ms = MsBetween(pc::HostMonotonicNs(), deadlineNs);
  if (ms > 0) page::Wait(ms, page::Wake::kAtTime);
}

std::optional<double> WebHost::IdleWaitMs(const pc::Machine& m, bool settled) const {
  uint64_t now = pc::NowNs(m);
  // A program that wrote to the screen since it last polled may be animating: its next frame.
  if (!settled) return MsUntil(now, NextFrameStartNs(now));
  std::optional<uint64_t> blink = NextBlinkShown(m, pc::FrameAt(now));
  if (!blink) return std::nullopt;
  return MsUntil(now, *blink * pc::kFramePeriodNs);
}

void WebHost::Idle(pc::Machine& m) {
  TakeKeys(m);
  if (!pc::KeyBufferEmpty(m)) return;
  pc::SyncToHostClock(m);
  uint64_t frame = pc::FrameAt(pc::NowNs(m));
  // Polled again with nothing written since the last poll: the program waits for a key.
  bool settled = !atLastIdle_.Changed(m);
  atLastIdle_.Remember(m);
  if (shown_.Changed(m, frame)) Show(m, frame);
  if (settled && textSent_.Changed(m)) {
    page::ScreenTextReady(ScreenLinesOf(m));
    textSent_.Remember(m);
  }
  Report(m);
  std::optional<double> ms = IdleWaitMs(m, settled);
  if (ms) {
    page::Wait(*ms, page::Wake::kAtTimeOrKey);
  } else {
    page::Wait(0, page::Wake::kOnKey);
  }
  TakeKeys(m);
}

void WebHost::RunEnded(const pc::Machine& m) {
  Show(m, pc::FrameAt(pc::NowNs(m)));
  page::ScreenTextReady(ScreenLinesOf(m));
  Report(m);
  // The next run's machine counts from 0 again: its counts of text memory's changes too, so
  // nothing drawn from this one is taken for its.
  endedRuns_.retraceFrames += m.clock.retraceFrames;
  endedRuns_.missedFrames += m.clock.missedFrames;
  for (CanvasPicture& p : pictures_) p.drawnFrom.Forget();
  shown_.Forget();
  handed_ = nullptr;
  handedScreen_.Forget();
  atLastIdle_.Forget();
  textSent_.Forget();
}

}  // namespace qrb
