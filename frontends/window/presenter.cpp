#include "presenter.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <utility>

#include "frontends/common/frame_clock.h"
#include "frontends/window/fit.h"
#include "platform/machine.h"

namespace qrb {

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
  {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::kEventTurn) phase_ = Phase::kWaiting;
  }
  changed_.notify_all();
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
  return Status();
}

void Presenter::PresentTexture(SDL_Renderer* renderer, SDL_Texture* texture, bool haveTexture) {
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return;
  PictureRect fit = FitPicture(width, height);
  SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  if (haveTexture) SDL_RenderCopy(renderer, texture, nullptr, &target);
  int64_t before = pc::HostMonotonicNs();
  SDL_RenderPresent(renderer);
  double ms = MsBetween(before, pc::HostMonotonicNs());
  stats_.presentMsTotal += ms;
  stats_.presentMsMax = std::max(stats_.presentMsMax, ms);
  ++stats_.presents;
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
  bool haveTexture = false;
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
    PictureTag tag = slotTag_;
    if (fresh) std::swap(slot_, shown_);
    pictureReady_ = false;
    redrawWanted_ = false;
    phase_ = Phase::kPresenting;
    lock.unlock();

    if (fresh) {
      SDL_UpdateTexture(texture, nullptr, shown_.pixels.data(), kPictureWidth * static_cast<int>(sizeof(uint32_t)));
      haveTexture = true;
    }
    PresentTexture(renderer, texture, haveTexture);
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
