// The window's presenter: a thread of its own that owns SDL's renderer and the window's texture
// and shows the newest picture the program's thread hands it, on the display's vsync.
//
// Why a thread: the emulated display runs at 70.086 Hz, a frame every 14.27 ms, while most host
// displays refresh at 60 Hz. A present that waits for the host's vsync blocks for up to 16.7 ms;
// made on the program's thread, it would make the machine miss retraces, so that every line and
// page would glide a sixth slower than on a PC. Here the machine keeps the PC's clock exactly and
// the display shows, at each of its refreshes, the newest frame that ended; a frame that came and
// went between two refreshes is skipped, never queued behind the others.
//
// SDL takes the window's events on the program's thread (as X11 requires), and the renderer acts
// on some of them from inside SDL's event functions (a resize resets its viewport): the two
// threads therefore take turns with SDL. The presenter holds SDL while it draws and presents; the
// program's thread takes a turn between two presents, and never waits past its own deadline.
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontends/common/no_copy.h"
#include "frontends/common/status.h"
#include "frontends/picture/render.h"
#include "frontends/window/sdl_holders.h"

namespace qrb {

// When a picture's frame began, for the statistics.
enum class Timing : uint8_t {
  kOwnTime,  // wherever the program got to it: a move's first frame, a picture while waiting
  kAtRetrace,  // at the retrace right after the previous frame of its move
};

// What a picture was drawn from, for the statistics.
struct PictureTag {
  uint64_t frame = 0;
  uint64_t move = 0;  // the run of back-to-back frames it belongs to
  Timing timing = Timing::kOwnTime;
};

// When the presenter presents a picture.
enum class PresentAt : uint8_t {
  kVsync,  // at the display's next refresh, where the system offers it
  kOnceDrawn,  // at once (the picture may tear)
};

// What the presenter did, for QRB_STATS.
struct PresentStats {
  std::string rendererName = "unknown";
  bool presentsOnVsync = false;
  uint64_t framesShown = 0;  // pictures presented
  uint64_t framesSkipped = 0;  // pictures replaced by a newer one before they could be presented
  uint64_t redraws = 0;  // the last picture again, after the window was exposed or resized
  uint64_t unchanged = 0;  // pictures of a wait the same as the last one: not presented again
  std::vector<double> intervalsMs;  // between the presents of two frames of one move
  double presentMsTotal = 0, presentMsMax = 0;
  uint64_t presents = 0;
  uint64_t bandPresents = 0;  // presents that drew only the rows that changed
};

// How the program's thread asks for its turn with SDL (EventTurn).
enum class TurnWhen : uint8_t {
  kBetweenPresents,  // as soon as the present under way has ended
  kAfterAllShown,  // once the presenter has shown every picture it was given
};

class Presenter : NoCopy {
 public:
  // Starts the thread, which makes the renderer and the texture for window, and returns once
  // they exist or could not be made (StartStatus says why; the thread has then ended).
  Presenter(SDL_Window* window, PresentAt when);
  ~Presenter();

  const Status& StartStatus() const { return startStatus_; }

  // The program's thread hands over a finished picture: it takes the slot's place, and picture
  // comes back with a buffer to draw the next one in. A picture still in the slot is dropped.
  void Submit(Picture& picture, const PictureTag& tag);
  // The window was exposed or resized: present the last picture again.
  void Redraw();
  // Ends the thread; the renderer and the texture are destroyed on it. What it did, final.
  PresentStats Stop();

  // The program's thread's turn with SDL, for taking events: while it is held the presenter
  // makes no SDL call. It is taken as `when` says, but not after untilNs (monotonic), and then
  // it is not held.
  class EventTurn : NoCopy {
   public:
    EventTurn(Presenter& presenter, int64_t untilNs, TurnWhen when)
        : presenter_(presenter), held_(presenter.TakeTurn(untilNs, when)) {}
    ~EventTurn() {
      if (held_) presenter_.GiveBackTurn();
    }
    explicit operator bool() const { return held_; }

   private:
    Presenter& presenter_;
    bool held_;
  };

 private:
  // Where the presenter's thread is; under mutex_ once it runs.
  enum class Phase : uint8_t {
    kStarting,  // making the renderer and the texture
    kWaiting,  // in its loop, for a picture, a redraw, or its turn with SDL
    kPresenting,  // using SDL
    kEventTurn,  // the program's thread is using SDL
    kStopping,  // asked to end (it may still be finishing a present)
    kEnded,  // out of its loop, or never in it: no SDL call of it is left
  };

  // The thread ran out of memory and ended: the program's thread then does too, with
  // std::bad_alloc, at its next call. Under mutex_.
  void ThrowIfOutOfMemory() const;
  bool TakeTurn(int64_t untilNs, TurnWhen when);
  void GiveBackTurn();
  void Run(SDL_Window* window, PresentAt when);
  // The presenting loop: the newest picture, or the last one again, each time there is one.
  void PresentUntilStopped(SDL_Renderer* renderer, SDL_Texture* texture);
  // Makes the renderer and texture.
  Status Start(SDL_Window* window, PresentAt when, RendererHolder& renderer, TextureHolder& texture);
  // Rows first..end-1 of the picture.
  struct RowBand {
    int first = 0;
    int end = 0;
  };
  // Uploads the rows of shown_ that differ from what the texture holds; the band they span
  // (empty: none).
  RowBand Upload(SDL_Texture* texture);
  // Draws the texture's rows in band over the last picture where the renderer allows it, the
  // whole window otherwise, and presents.
  void PresentTexture(SDL_Renderer* renderer, SDL_Texture* texture, RowBand band);

  std::thread thread_;
  // Written by the thread before it leaves kStarting, read after.
  Status startStatus_;
  // The presenter thread's own while it runs; read once it has been joined.
  PresentStats stats_;
  Picture shown_{kPictureWidth, kPictureHeight};  // the picture being uploaded
  Picture uploaded_{kPictureWidth, kPictureHeight};  // what the texture holds, once haveTexture_
  bool haveTexture_ = false;
  bool keepsBackBuffer_ = false;  // a present leaves its picture in the buffer drawn next
  int lastWidth_ = 0, lastHeight_ = 0;  // the drawable's size at the last present

  // Under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  Phase phase_ = Phase::kStarting;
  Picture slot_{kPictureWidth, kPictureHeight};  // the newest picture, while pictureReady_
  PictureTag slotTag_;
  bool pictureReady_ = false;
  bool redrawWanted_ = false;
  bool turnWanted_ = false;  // the program's thread waits for a turn: start no new present
  uint64_t skipped_ = 0;
  bool outOfMemory_ = false;
};

}  // namespace qrb
