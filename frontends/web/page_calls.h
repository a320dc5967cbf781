// What the web host asks of its page (page/page.js): the keys typed, a wait that lets the
// browser run, the finished pictures and the figures. The program's own thread is the browser's
// only one: the page's code runs only while the program waits here, so a picture handed over is
// never drawn half-way through.
#pragma once

#include <cstdint>
#include <string>

namespace qrb::page {

enum class KeyKind : int {
  kNone = 0,  // no key is waiting
  kNamed = 1,  // a key of keys.h, by its name
  kText = 2,  // a typed character, as UTF-8
  kBreak = 3,  // Ctrl-Break
};

// The next key the page took since the last call, oldest first; its name or text into text.
KeyKind TakeKey(std::string& text);

enum class Wake : int { kAtTime = 0, kAtTimeOrKey = 1 };
// Yields to the browser for about ms milliseconds (with kAtTimeOrKey, less when a key comes).
void Wait(double ms, Wake wake);

// A new picture, 720x400 dots as RGBA bytes, is in pixels; the page puts the newest one on its
// canvas at the browser's next animation frame.
void PictureReady(const uint32_t* pixels);

// Figures since load, for window.qrbStats().
struct Counts {
  uint64_t retraceFrames = 0;
  uint64_t missedFrames = 0;
  uint64_t pictures = 0;  // pictures drawn and handed over
  double renderMsTotal = 0;  // drawing them, and turning them into the canvas's bytes
};
void Report(const Counts& counts);

// The program ended with code; its last screen stays on the canvas.
void ProgramEnded(int code);
// The page cannot run the program at all.
void CannotStart(const std::string& why);

}  // namespace qrb::page
