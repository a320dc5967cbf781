// The calls into the page's script (page/page.js defines qrbPage). Emscripten puts these bodies
// into the program's .js file, beside the page's script.
#include "page_calls.h"

#include <emscripten.h>

#include <array>

namespace {

// The script writes the key's text through the text address into the program's memory, within size
// bytes, and returns the kind as a number.
EM_JS(int, QrbTakeKey, (char* text, int size), { return qrbPage.takeKey(text, size); });
// The one call here that suspends the program: Asyncify puts its stack aside until the promise
// resolves, and the browser runs meanwhile.
EM_ASYNC_JS(void, QrbWait, (double ms, int wake), { await qrbPage.wait(ms, wake); });
EM_JS(int, QrbHidden, (), { return qrbPage.hidden() ? 1 : 0; });
EM_JS(void, QrbScreenTextReady, (const char* text), { qrbPage.screenTextReady(UTF8ToString(text)); });
// The pixels cross as a bare address in the program's memory, while UTF8ToString makes the texts
// JavaScript strings during the call.
EM_JS(void, QrbPictureReady, (const uint32_t* pixels, int top, int bottom), { qrbPage.pictureReady(pixels, top, bottom); });
EM_JS(void, QrbReport, (double retraceFrames, double missedFrames, double pictures, double renderMs),
      { qrbPage.report(retraceFrames, missedFrames, pictures, renderMs); });
EM_JS(void, QrbProgramEnded, (int code), { qrbPage.programEnded(code); });
EM_JS(void, QrbCannotStart, (const char* why), { qrbPage.cannotStart(UTF8ToString(why)); });

}  // namespace

namespace qrb::page {

KeyKind TakeKey(std::string& text) {
  // A key name ("Backspace") or one character's UTF-8 fits with room to spare.
  std::array<char, 32> buffer{};
  int kind = QrbTakeKey(buffer.data(), static_cast<int>(buffer.size()));
  // Copies up to the first zero byte; the buffer starts zeroed, so text comes out empty when the
  // script writes nothing.
  text = buffer.data();
  switch (kind) {
    case static_cast<int>(KeyKind::kNamed):
      return KeyKind::kNamed;
    case static_cast<int>(KeyKind::kText):
      return KeyKind::kText;
    case static_cast<int>(KeyKind::kBreak):
      return KeyKind::kBreak;
    // A number outside the enum counts as no key, which also ends the loop in WebHost::TakeKeys.
    default:
      return KeyKind::kNone;
  }
}

void Wait(double ms, Wake wake) { QrbWait(ms, static_cast<int>(wake)); }

bool Hidden() { return QrbHidden() != 0; }

void PictureReady(const uint32_t* pixels, Lines changed) { QrbPictureReady(pixels, changed.top, changed.bottom); }

void ScreenTextReady(const std::string& text) { QrbScreenTextReady(text.c_str()); }

void Report(const Counts& counts) {
  // Doubles reach the script as plain numbers, exact for whole counts up to 2^53.
  QrbReport(static_cast<double>(counts.retraceFrames), static_cast<double>(counts.missedFrames),
            static_cast<double>(counts.pictures), counts.renderMsTotal);
}

void ProgramEnded(int code) { QrbProgramEnded(code); }

void CannotStart(const std::string& why) { QrbCannotStart(why.c_str()); }

}  // namespace qrb::page
