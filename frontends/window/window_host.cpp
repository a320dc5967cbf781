#include "window_host.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "frontends/common/exit_codes.h"
#include "frontends/common/frame_clock.h"
#include "frontends/common/keys.h"
#include "platform/emulated/display.h"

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

// The key of that name in keys.h's table, as the PC takes it.
PcKey NamedPcKey(std::string_view name) {
  const NamedKey* named = FindNamedKey(name);
  return named != nullptr ? PcKey{named->character, named->scanCode} : PcKey{};
}

constexpr int64_t kNsPerMs = 1000000;
// The window's events are taken before a frame's deadline only where this much of it is left:
// the machine's own clock never waits for the display.
constexpr int64_t kEventMarginNs = 2 * kNsPerMs;
// A poll of an empty keyboard that is not yet known to be a key wait sleeps until just after
// the next frame begins, within these bounds: SDL's wait counts whole milliseconds.
constexpr int64_t kPollWakeLateNs = 1 * kNsPerMs;
constexpr int64_t kPollWaitMinNs = 1 * kNsPerMs;
constexpr int64_t kPollWaitMaxNs = 15 * kNsPerMs;

}  // namespace

WindowHost::WindowHost(Presenter& presenter, const Font& font)
    : presenter_(presenter), font_(font), picture_(kPictureWidth, kPictureHeight) {}

void WindowHost::Handle(pc::Machine& m, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      // Closing the window ends the program as if it had ended by itself.
      throw pc::ProgramExit{exit_codes::window::kClosed};
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        presenter_.Redraw();
      }
      break;
    case SDL_KEYDOWN:
      HandleKey(m, event.key);
      break;
    case SDL_TEXTINPUT:
      // Printable characters come as text, after the keyboard layout.
      TypeText(m, event.text.text);
      break;
    case SDL_MOUSEWHEEL:
      HandleWheel(m, event.wheel);
      break;
    default:
      break;
  }
}

void WindowHost::HandleKey(pc::Machine& m, const SDL_KeyboardEvent& key) {
  SDL_Keycode code = key.keysym.sym;
  bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
  if (ctrl && (code == SDLK_c || code == SDLK_PAUSE)) {
    TypeKey(m, PcKey{.ctrlBreak = true});
    return;
  }
  for (const SdlKeyName& known : kSdlKeys) {
    if (known.code != code) continue;
    TypeKey(m, NamedPcKey(known.name));
    return;
  }
}

// A notch of the wheel is one key: away from the reader Up, towards the reader Down. A wheel that
// turns smoothly (a touchpad) gives fractions of a notch, added up until they make one.
void WindowHost::HandleWheel(pc::Machine& m, const SDL_MouseWheelEvent& wheel) {
  double away = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.preciseY : wheel.preciseY;
  wheelNotches_ += away;
  static const PcKey up = NamedPcKey("Up");
  static const PcKey down = NamedPcKey("Down");
  for (; wheelNotches_ >= 1; wheelNotches_ -= 1) TypeKey(m, up);
  for (; wheelNotches_ <= -1; wheelNotches_ += 1) TypeKey(m, down);
}

void WindowHost::HandlePending(pc::Machine& m) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) Handle(m, event);
}

void WindowHost::Render(const pc::Machine& m, uint64_t frame) {
  int64_t before = pc::HostMonotonicNs();
  RenderFrame(m, frame, font_, picture_);
  double ms = MsBetween(before, pc::HostMonotonicNs());
  times_.renderMsTotal += ms;
  times_.renderMsMax = std::max(times_.renderMsMax, ms);
  ++times_.renders;
  shown_.Remember(m, frame);
}

void WindowHost::Show(const pc::Machine& m, uint64_t frame, const PictureTag& tag) {
  Render(m, frame);
  presenter_.Submit(picture_, tag);
}

void WindowHost::FrameDone(pc::Machine& m, uint64_t frame) {
  int64_t now = pc::HostMonotonicNs();
  ++times_.framesDone;
  // inChain: this frame began at a retrace the move waited for right after its last frame. The
  // first frame of a move ends wherever the key was read, so only the intervals between two
  // frames that both began at a retrace say how evenly the frames came.
  bool atRetrace = m.clock.inChain && times_.framesDone > 1 && frame > lastFrame_;
  if (atRetrace) {
    times_.frameGaps += frame - lastFrame_ - 1;
    if (lastAtRetrace_) times_.intervalsMs.push_back(MsBetween(lastFrameEndNs_, now));
    // The run so far: a later frame of it replaces this figure.
    if (lastAtRetrace_) times_.moveMs.pop_back();
    times_.moveMs.push_back(MsBetween(moveStartNs_, now));
  } else {
    ++times_.moves;
    moveStartNs_ = now;
  }
  Show(m, frame, PictureTag{frame, times_.moves, atRetrace ? Timing::kAtRetrace : Timing::kOwnTime});
  lastAtRetrace_ = atRetrace;
  lastFrame_ = frame;
  lastFrameEndNs_ = now;
}

void WindowHost::SleepUntil(pc::Machine& m, int64_t deadlineNs) {
  // The window's events are taken once a frame, as soon as the present under way has ended;
  // when the display's refresh holds it past the deadline's margin, they wait for the next
  // frame, so that the machine's own clock never waits for the display.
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

bool WindowHost::WaitsForKey(const pc::Machine& m) const {
  return idleNoted_ && idleFramesDone_ == times_.framesDone && idleTextChanges_ == m.textMemoryChanges &&
         idleRegs_ == m.crtc.regs;
}

void WindowHost::NoteIdle(const pc::Machine& m) {
  idleNoted_ = true;
  idleFramesDone_ = times_.framesDone;
  idleTextChanges_ = m.textMemoryChanges;
  idleRegs_ = m.crtc.regs;
}

// While the program waits for a key, the only thing on the screen that changes by itself is the
// blink, at pc::NextBlinkFrame: the host sleeps until that frame begins, or until input comes
// (a key, the wheel, a window event, a signal that SDL turns into the window's close). The
// machine's clock follows the host's on waking, so the frames and blink phases stay what they
// would have been. A poll that may belong to a busy loop is held up for a frame at most.
void WindowHost::Idle(pc::Machine& m) {
  bool waitsForKey = WaitsForKey(m);
  {
    Presenter::EventTurn turn(presenter_, pc::HostMonotonicNs() + static_cast<int64_t>(pc::kFramePeriodNs),
                              TurnWhen::kBetweenPresents);
    if (turn) HandlePending(m);
  }
  if (!pc::KeyBufferEmpty(m)) return;
  pc::SyncToHostClock(m);
  uint64_t now = pc::NowNs(m);
  uint64_t frame = pc::FrameAt(now);
  if (shown_.Changed(m, frame)) {
    // At a blink's turn on a screen with nothing blinking on it the picture is the same, and the
    // presenter does not present it again.
    Show(m, frame, PictureTag{frame, times_.moves, Timing::kOwnTime});
    ++times_.idlePictures;
  }
  NoteIdle(m);
  int64_t untilNs = 0;
  if (waitsForKey) {
    ++times_.idleWaits;
    untilNs = m.clock.originNs + static_cast<int64_t>(pc::NextBlinkFrame(frame) * pc::kFramePeriodNs);
  } else {
    int64_t wait = static_cast<int64_t>(NextFrameStartNs(now) - now) + kPollWakeLateNs;
    untilNs = pc::HostMonotonicNs() + std::clamp(wait, kPollWaitMinNs, kPollWaitMaxNs);
  }
  WaitForInput(m, untilNs);
}

void WindowHost::WaitForInput(pc::Machine& m, int64_t untilNs) {
  // The presenter shows the picture first.
  Presenter::EventTurn turn(presenter_, untilNs, TurnWhen::kAfterAllShown);
  if (!turn) return;
  // Rounded up: the wait ends after the deadline, never before it.
  int64_t left = untilNs - pc::HostMonotonicNs();
  int timeoutMs = static_cast<int>((left + kNsPerMs - 1) / kNsPerMs);
  SDL_Event event;
  if (timeoutMs > 0 && SDL_WaitEventTimeout(&event, timeoutMs) != 0) Handle(m, event);
  HandlePending(m);
}

void FrameTimes::AddTo(FrameStats& stats, const PresentStats& shown) const {
  auto spread = [&](const std::string& name, const std::vector<double>& values) {
    stats.Count(name + "s", values.size());
    if (values.empty()) return;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted) sum += v;
    double mean = sum / static_cast<double>(sorted.size());
    double squares = 0;
    for (double v : sorted) squares += (v - mean) * (v - mean);
    auto at = [&](double q) { return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))]; };
    stats.Ms(name + "_ms_min", sorted.front());
    stats.Ms(name + "_ms_p01", at(0.01));
    stats.Ms(name + "_ms_median", at(0.5));
    stats.Ms(name + "_ms_p99", at(0.99));
    stats.Ms(name + "_ms_max", sorted.back());
    stats.Ms(name + "_ms_mean", mean);
    stats.Ms(name + "_ms_stddev", std::sqrt(squares / static_cast<double>(sorted.size())));
  };
  stats.Line("renderer", shown.rendererName + (shown.presentsOnVsync ? " vsync" : " no-vsync"));
  stats.Count("frames_done", framesDone);
  stats.Count("idle_pictures", idlePictures);
  stats.Count("idle_pictures_unchanged", shown.unchanged);
  stats.Count("idle_waits", idleWaits);
  stats.Count("frames_shown", shown.framesShown);
  stats.Count("frames_skipped", shown.framesSkipped);
  stats.Count("redraws", shown.redraws);
  stats.Count("band_presents", shown.bandPresents);
  stats.Count("moves", moves);
  stats.Count("frame_gaps", frameGaps);
  spread("frame_interval", intervalsMs);
  spread("move_time", moveMs);
  spread("present_interval", shown.intervalsMs);
  if (renders > 0) {
    stats.Ms("render_ms_mean", renderMsTotal / static_cast<double>(renders));
    stats.Ms("render_ms_max", renderMsMax);
  }
  if (shown.presents > 0) {
    stats.Ms("present_ms_mean", shown.presentMsTotal / static_cast<double>(shown.presents));
    stats.Ms("present_ms_max", shown.presentMsMax);
  }
}

}  // namespace qrb
