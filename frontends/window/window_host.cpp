#include "window_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "frontends/common/keys.h"

namespace qrb {
namespace {

struct SdlKeyName {
  SDL_Keycode code;
  std::string_view name;  // as keys.h names it
};

constexpr SdlKeyName kSdlKeys[] = {
    {SDLK_UP, "Up"},         {SDLK_DOWN, "Down"},     {SDLK_LEFT, "Left"},     {SDLK_RIGHT, "Right"},
    {SDLK_PAGEUP, "PgUp"},   {SDLK_PAGEDOWN, "PgDn"}, {SDLK_HOME, "Home"},     {SDLK_END, "End"},
    {SDLK_INSERT, "Insert"}, {SDLK_DELETE, "Delete"}, {SDLK_RETURN, "Enter"},  {SDLK_KP_ENTER, "Enter"},
    {SDLK_ESCAPE, "Esc"},    {SDLK_TAB, "Tab"},       {SDLK_BACKSPACE, "Backspace"},
    {SDLK_F1, "F1"},         {SDLK_F2, "F2"},         {SDLK_F3, "F3"},         {SDLK_F4, "F4"},
    {SDLK_F5, "F5"},         {SDLK_F6, "F6"},         {SDLK_F7, "F7"},         {SDLK_F8, "F8"},
    {SDLK_F9, "F9"},         {SDLK_F10, "F10"},
};

double MsBetween(int64_t fromNs, int64_t toNs) { return static_cast<double>(toNs - fromNs) / 1e6; }

}  // namespace

WindowHost::WindowHost(Presenter& presenter, const Font& font)
    : presenter_(presenter), font_(font), picture_(kPictureWidth, kPictureHeight) {}

void WindowHost::Handle(pc::Machine& m, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      // Closing the window ends the program as if it had ended by itself.
      throw pc::ProgramExit{0};
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        presenter_.Redraw();
      }
      break;
    case SDL_KEYDOWN: {
      SDL_Keycode code = event.key.keysym.sym;
      bool ctrl = (event.key.keysym.mod & KMOD_CTRL) != 0;
      if (ctrl && (code == SDLK_c || code == SDLK_PAUSE)) {
        pc::PushCtrlBreak(m);
        break;
      }
      for (const SdlKeyName& key : kSdlKeys) {
        if (key.code != code) continue;
        const NamedKey* named = FindNamedKey(key.name);
        if (named != nullptr) pc::PushKey(m, named->character, named->scanCode);
        break;
      }
      break;
    }
    case SDL_TEXTINPUT:
      // Printable characters come as text, after the keyboard layout.
      TypeText(m, event.text.text);
      break;
    default:
      break;
  }
}

void WindowHost::HandlePending(pc::Machine& m) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) Handle(m, event);
}

void WindowHost::Show(const pc::Machine& m, uint64_t frame, const PictureTag& tag) {
  int64_t before = pc::HostMonotonicNs();
  RenderFrame(m, frame, font_, picture_);
  double ms = MsBetween(before, pc::HostMonotonicNs());
  stats_.renderMsTotal += ms;
  stats_.renderMsMax = std::max(stats_.renderMsMax, ms);
  ++stats_.renders;
  presenter_.Submit(picture_, tag);
  shown_.Remember(m, frame);
}

void WindowHost::FrameDone(pc::Machine& m, uint64_t frame) {
  int64_t now = pc::HostMonotonicNs();
  ++stats_.framesDone;
  // inChain: this frame began at a retrace the move waited for right after its last frame. The
  // first frame of a move ends wherever the key was read, so only the intervals between two
  // frames that both began at a retrace say how evenly the frames came.
  bool atRetrace = m.clock.inChain && stats_.framesDone > 1 && frame > lastFrame_;
  if (atRetrace) {
    stats_.frameGaps += frame - lastFrame_ - 1;
    if (lastAtRetrace_) stats_.intervalsMs.push_back(MsBetween(lastFrameEndNs_, now));
    // The run so far: a later frame of it replaces this figure.
    if (lastAtRetrace_) stats_.moveMs.pop_back();
    stats_.moveMs.push_back(MsBetween(moveStartNs_, now));
  } else {
    ++stats_.moves;
    moveStartNs_ = now;
  }
  Show(m, frame, PictureTag{frame, stats_.moves, atRetrace});
  lastAtRetrace_ = atRetrace;
  lastFrame_ = frame;
  lastFrameEndNs_ = now;
}

void WindowHost::SleepUntil(pc::Machine& m, int64_t deadlineNs) {
  // The window's events are taken once a frame, as soon as the present under way has ended;
  // when the display's refresh holds it past the deadline's margin, they wait for the next
  // frame, so that the machine's own clock never waits for the display.
  constexpr int64_t kEventMarginNs = 2000000;
  {
    Presenter::EventTurn turn(presenter_, deadlineNs - kEventMarginNs, TurnWhen::kBetweenPresents);
    if (turn) HandlePending(m);
  }
  pc::SleepUntilMonotonic(deadlineNs);
}

void WindowHost::Busy(pc::Machine& m) {
  // Nothing is presented while a file is read but the picture before it: the turn comes at once
  // or within a present, and a read is never held up for longer.
  Presenter::EventTurn turn(presenter_, pc::HostMonotonicNs() + static_cast<int64_t>(pc::kFramePeriodNs),
                            TurnWhen::kBetweenPresents);
  if (turn) HandlePending(m);
}

void WindowHost::Idle(pc::Machine& m) {
  int64_t start = pc::HostMonotonicNs();
  {
    Presenter::EventTurn turn(presenter_, start + static_cast<int64_t>(pc::kFramePeriodNs),
                              TurnWhen::kBetweenPresents);
    if (turn) HandlePending(m);
  }
  if (!pc::KeyBufferEmpty(m)) return;
  pc::SyncToHostClock(m);
  uint64_t now = pc::NowNs(m);
  uint64_t frame = pc::FrameAt(now);
  if (shown_.Changed(m, frame)) {
    Show(m, frame, PictureTag{frame, stats_.moves, false});
    ++stats_.idlePictures;
  }
  // Sleep in SDL's wait until a key comes or the next frame begins, when the cursor may blink;
  // the presenter shows the picture first.
  uint64_t untilNextFrame = (frame + 1) * pc::kFramePeriodNs - now;
  int64_t timeoutNs = static_cast<int64_t>(std::clamp<uint64_t>(untilNextFrame + 1000000, 1000000, 15000000));
  int64_t untilNs = pc::HostMonotonicNs() + timeoutNs;
  Presenter::EventTurn turn(presenter_, untilNs, TurnWhen::kAfterAllShown);
  if (!turn) return;
  int timeoutMs = static_cast<int>((untilNs - pc::HostMonotonicNs()) / 1000000);
  SDL_Event event;
  if (timeoutMs > 0 && SDL_WaitEventTimeout(&event, timeoutMs) != 0) Handle(m, event);
  HandlePending(m);
}

std::string FrameStats::Report(const pc::Machine& m, const PresentStats& shown) const {
  std::string out;
  auto line = [&](const std::string& name, double value, const char* format) {
    char text[128];
    std::snprintf(text, sizeof text, format, name.c_str(), value);
    out += text;
  };
  auto count = [&](const std::string& name, uint64_t value) { line(name, static_cast<double>(value), "%s %.0f\n"); };
  auto ms = [&](const std::string& name, double value) { line(name, value, "%s %.3f\n"); };
  auto spread = [&](const std::string& name, const std::vector<double>& values) {
    count(name + "s", values.size());
    if (values.empty()) return;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted) sum += v;
    double mean = sum / static_cast<double>(sorted.size());
    double squares = 0;
    for (double v : sorted) squares += (v - mean) * (v - mean);
    auto at = [&](double q) { return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))]; };
    ms(name + "_ms_min", sorted.front());
    ms(name + "_ms_p01", at(0.01));
    ms(name + "_ms_median", at(0.5));
    ms(name + "_ms_p99", at(0.99));
    ms(name + "_ms_max", sorted.back());
    ms(name + "_ms_mean", mean);
    ms(name + "_ms_stddev", std::sqrt(squares / static_cast<double>(sorted.size())));
  };
  out += "renderer " + shown.rendererName + (shown.presentsOnVsync ? " vsync\n" : " no-vsync\n");
  count("frames_done", framesDone);
  count("idle_pictures", idlePictures);
  count("frames_shown", shown.framesShown);
  count("frames_skipped", shown.framesSkipped);
  count("redraws", shown.redraws);
  count("moves", moves);
  count("frame_gaps", frameGaps);
  count("retrace_frames", m.clock.retraceFrames);
  count("frames_missed", m.clock.missedFrames);
  spread("frame_interval", intervalsMs);
  spread("move_time", moveMs);
  spread("present_interval", shown.intervalsMs);
  if (renders > 0) {
    ms("render_ms_mean", renderMsTotal / static_cast<double>(renders));
    ms("render_ms_max", renderMsMax);
  }
  if (shown.presents > 0) {
    ms("present_ms_mean", shown.presentMsTotal / static_cast<double>(shown.presents));
    ms("present_ms_max", shown.presentMsMax);
  }
  return out;
}

}  // namespace qrb
