#include "presenter.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <new>
#include <system_error>
#include <string_view>
#include <utility>

#include "frontends/common/frame_clock.h"
#include "frontends/window/fit.h"
#include "platform/emulated/machine.h"

namespace qrb {
namespace {

constexpr int kPitch = kPictureWidth * static_cast<int>(sizeof(uint32_t));

// Whether a present leaves the picture it presented in the buffer drawn next, so that drawing
// only what changed over it gives the whole new picture: SDL's software renderer draws into the
// window's own surface, and Mesa's software rasterizers copy their back buffer to the window and
// keep it. A GPU's back buffer is undefined after a swap: it is always drawn whole.
bool KeepsBackBuffer(std::string_view rendererName) {
  if (rendererName == "software") return true;
  if (rendererName != "opengl") return false;
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString != nullptr ? getString(kGlRenderer) : nullptr;
  if (name == nullptr) return false;
  std::string_view gl(reinterpret_cast<const char*>(name));
  return gl.find("llvmpipe") != std::string_view::npos || gl.find("softpipe") != std::string_view::npos;
}

}  // namespace

Presenter::Presenter(SDL_Window* window, PresentAt when) {
  // The signals that end the program are for its own thread, where SDL turns them into the
  // window's close: the presenter, started with them blocked, never takes one.
  sigset_t ending;
  sigset_t previous;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, sig);
  pthread_sigmask(SIG_BLOCK, &ending, &previous);
  try {
    thread_ = std::thread(&Presenter::Run, this, window, when);
  } catch (const std::system_error& e) {
    startStatus_ = Status::Failure(std::string("cannot start the thread that presents the frames: ") + e.what());
    phase_ = Phase::kEnded;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return phase_ != Phase::kStarting; });
}

Presenter::~Presenter() { (void)Stop(); }

PresentStats Presenter::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      if (phase_ != Phase::kEnded) phase_ = Phase::kStopping;
    }
    changed_.notify_all();
    thread_.join();
    std::lock_guard lock(mutex_);
    stats_.framesSkipped = skipped_;
  }
  return stats_;
}

void Presenter::Submit(Picture& picture, const PictureTag& tag) {
  {
    std::lock_guard lock(mutex_);
    ThrowIfOutOfMemory();
    if (pictureReady_) ++skipped_;
    std::swap(slot_, picture);
    slotTag_ = tag;
    pictureReady_ = true;
  }
  changed_.notify_all();
}

void Presenter::Redraw() {
  {
    std::lock_guard lock(mutex_);
    redrawWanted_ = true;
  }
  changed_.notify_all();
}

bool Presenter::TakeTurn(int64_t untilNs, TurnWhen when) {
  std::unique_lock lock(mutex_);
  ThrowIfOutOfMemory();
  auto until = std::chrono::steady_clock::now() +
               std::chrono::nanoseconds(std::max<int64_t>(untilNs - pc::HostMonotonicNs(), 0));
  bool free = false;
  if (when == TurnWhen::kAfterAllShown) {
    free = changed_.wait_until(lock, until, [&] {
      return phase_ == Phase::kEnded || (phase_ == Phase::kWaiting && !pictureReady_ && !redrawWanted_);
    });
  } else {
    turnWanted_ = true;
    free = changed_.wait_until(lock, until, [&] { return phase_ != Phase::kPresenting; });
    turnWanted_ = false;
    // The presenter may have been held off by the wish alone.
    if (!free) changed_.notify_all();
  }
  // With the thread ended nothing else uses SDL: the turn is held without a phase of its own.
  if (free && phase_ == Phase::kWaiting) phase_ = Phase::kEventTurn;
  return free;
}

void Presenter::GiveBackTurn() {
  bool work = false;
  {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::kEventTurn) phase_ = Phase::kWaiting;
    work = pictureReady_ || redrawWanted_;
  }
  // Only the presenter waits for the turn to come back, and only when it has something to show:
  // a wait for a key does not wake it for nothing.
  if (work) changed_.notify_all();
}

Status Presenter::Start(SDL_Window* window, PresentAt when, RendererHolder& renderer, TextureHolder& texture) {
  Uint32 flags = SDL_RENDERER_ACCELERATED;
  if (when == PresentAt::kVsync) flags |= SDL_RENDERER_PRESENTVSYNC;
  renderer.reset(SDL_CreateRenderer(window, -1, flags));
  if (!renderer) renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
  if (!renderer) return Status::Failure("cannot draw in the window: " + SdlError());
  texture.reset(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  kPictureWidth, kPictureHeight));
  if (!texture) return Status::Failure("cannot make the window's picture: " + SdlError());
  SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeNearest);
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer.get(), &info) == 0) {
    if (info.name != nullptr) stats_.rendererName = info.name;
    stats_.presentsOnVsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  }
  keepsBackBuffer_ = KeepsBackBuffer(stats_.rendererName);
  return Status();
}

Presenter::RowBand Presenter::Upload(SDL_Texture* texture) {
  auto rowsDiffer = [&](int y) {
    auto at = static_cast<std::ptrdiff_t>(y) * kPictureWidth;
    return !std::equal(shown_.pixels.begin() + at, shown_.pixels.begin() + at + kPictureWidth,
                       uploaded_.pixels.begin() + at);
  };
  RowBand band{0, kPictureHeight};
  if (haveTexture_) {
    while (band.first < band.end && !rowsDiffer(band.first)) ++band.first;
    while (band.end > band.first && !rowsDiffer(band.end - 1)) --band.end;
  }
  if (band.first == band.end) return band;
  auto from = static_cast<std::ptrdiff_t>(band.first) * kPictureWidth;
  auto to = static_cast<std::ptrdiff_t>(band.end) * kPictureWidth;
  SDL_Rect rows{0, band.first, kPictureWidth, band.end - band.first};
  SDL_UpdateTexture(texture, &rows, shown_.pixels.data() + from, kPitch);
  std::copy(shown_.pixels.begin() + from, shown_.pixels.begin() + to, uploaded_.pixels.begin() + from);
  haveTexture_ = true;
  return band;
}

void Presenter::PresentTexture(SDL_Renderer* renderer, SDL_Texture* texture, RowBand band) {
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return;
  PictureRect fit = FitPicture(width, height);
  SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
  int scale = fit.height / kPictureHeight;
  // Only the rows that changed, over the last picture, where the buffer still holds it at the
  // same place and at a whole scale.
  bool whole = band.first == 0 && band.end == kPictureHeight;
  bool onlyBand = keepsBackBuffer_ && !whole && scale >= 1 &&
                  fit.height == scale * kPictureHeight && width == lastWidth_ && height == lastHeight_;
  if (onlyBand) {
    SDL_Rect clip{fit.x, fit.y + band.first * scale, fit.width, (band.end - band.first) * scale};
    SDL_RenderSetClipRect(renderer, &clip);
  } else {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
  }
  if (haveTexture_ && band.first != band.end) SDL_RenderCopy(renderer, texture, nullptr, &target);
  if (onlyBand) SDL_RenderSetClipRect(renderer, nullptr);
  lastWidth_ = width;
  lastHeight_ = height;
  int64_t before = pc::HostMonotonicNs();
  SDL_RenderPresent(renderer);
  double ms = MsBetween(before, pc::HostMonotonicNs());
  stats_.presentMsTotal += ms;
  stats_.presentMsMax = std::max(stats_.presentMsMax, ms);
  ++stats_.presents;
  if (onlyBand) ++stats_.bandPresents;
}

void Presenter::Run(SDL_Window* window, PresentAt when) {
  Status started;
  bool outOfMemory = false;
  try {
    // Made, used and destroyed on this thread: a GL renderer's context is current only here.
    RendererHolder renderer;
    TextureHolder texture;
    started = Start(window, when, renderer, texture);
    if (started) PresentUntilStopped(renderer.get(), texture.get());
  } catch (const std::bad_alloc&) {
    started = Status::Failure("out of memory");
    outOfMemory = true;
  }
  // Told once the renderer is gone, so that no SDL call of this thread is left.
  std::lock_guard lock(mutex_);
  if (!started && phase_ == Phase::kStarting) startStatus_ = started;
  outOfMemory_ = outOfMemory;
  phase_ = Phase::kEnded;
  changed_.notify_all();
}

void Presenter::ThrowIfOutOfMemory() const {
  if (outOfMemory_) throw std::bad_alloc();
}

void Presenter::PresentUntilStopped(SDL_Renderer* renderer, SDL_Texture* texture) {
  std::unique_lock lock(mutex_);
  // Stop() cannot come before the constructor has returned, which waits for this.
  phase_ = Phase::kWaiting;
  changed_.notify_all();
  bool lastInMove = false;
  uint64_t lastMove = 0;
  int64_t lastPresentNs = 0;
  for (;;) {
    changed_.wait(lock, [&] {
      return phase_ == Phase::kStopping ||
             (phase_ == Phase::kWaiting && (pictureReady_ || redrawWanted_) && !turnWanted_);
    });
    if (phase_ == Phase::kStopping) return;
    bool fresh = pictureReady_;
    bool redraw = redrawWanted_;
    PictureTag tag = slotTag_;
    if (fresh) std::swap(slot_, shown_);
    pictureReady_ = false;
    redrawWanted_ = false;
    phase_ = Phase::kPresenting;
    lock.unlock();

    RowBand band{0, kPictureHeight};
    if (fresh) band = Upload(texture);
    bool same = fresh && band.first == band.end;
    if (same && !redraw && tag.timing == Timing::kOwnTime) {
      // While the program waits, the same picture again (a blink's turn with nothing blinking)
      // shows nothing new.
      ++stats_.unchanged;
      lock.lock();
      if (phase_ == Phase::kPresenting) phase_ = Phase::kWaiting;
      changed_.notify_all();
      continue;
    }
    // A redraw, or a frame of a move as the last one: all of it, so that nothing stale stays.
    if (redraw || same) band = RowBand{0, kPictureHeight};
    PresentTexture(renderer, texture, band);
    int64_t now = pc::HostMonotonicNs();
    if (fresh) {
      ++stats_.framesShown;
      bool inMove = tag.timing == Timing::kAtRetrace;
      if (inMove && lastInMove && tag.move == lastMove) stats_.intervalsMs.push_back(MsBetween(lastPresentNs, now));
      lastInMove = inMove;
      lastMove = tag.move;
      lastPresentNs = now;
    } else {
      ++stats_.redraws;
    }

    lock.lock();
    // A stop asked for meanwhile stands.
    if (phase_ == Phase::kPresenting) phase_ = Phase::kWaiting;
    changed_.notify_all();
  }
}

}  // namespace qrb
