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

enum class Wake : int {
  kAtTime = 0,  // after ms
  kAtTimeOrKey = 1,  // after ms, or sooner when a key comes
  kOnKey = 2,  // when a key comes (ms is not used)
};
// Yields to the browser for about ms milliseconds, or until a key comes, as wake says. A page
// that is hidden waits for a key, or for being shown again, whenever a key may end the wait.
void Wait(double ms, Wake wake);

// True while the page is hidden (another tab in front, the window minimised): nothing it is
// given can be seen.
bool Hidden();

// Scan lines top..bottom-1 of a picture.
struct Lines {
  int top = 0;
  int bottom = 0;
};

// A new picture, 720x400 dots as RGBA bytes, is in pixels; it differs from the one handed over
// before it only in scan lines `changed`. The page puts the newest one on its canvas at the
// browser's next animation frame, where anything changed.
void PictureReady(const uint32_t* pixels, Lines changed);

// The text of the screen, 25 lines of 80 characters as UTF-8, each ended by a newline, at a
// moment the program waits for a key; the page reads it out once it stands still for a moment.
void ScreenTextReady(const std::string& text);

// Figures since load, for window.qrbStats().
struct Counts {
  uint64_t retraceFrames = 0;
  uint64_t missedFrames = 0;
  uint64_t pictures = 0;  // pictures handed over (a blink phase shown again is drawn once)
  double renderMsTotal = 0;  // drawing them, and turning them into the canvas's bytes
};
void Report(const Counts& counts);

// The program ended with code; its last screen stays on the canvas.
void ProgramEnded(int code);
// The page cannot run the program at all.
void CannotStart(const std::string& why);

}  // namespace qrb::page
