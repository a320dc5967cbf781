#include "display_watch.h"

#include <SDL.h>

#include <cstring>
#include <mutex>
#include <unistd.h>

#ifdef QRB_WITH_X11
#include <X11/Xlib.h>
#endif

namespace qrb {
namespace {

DisplayLostHandler lostHandler = nullptr;

// Both threads use the connection: the first to meet a failure reports it, the other waits for
// the process to end.
[[noreturn]] void Lost(const std::string& what) {
  static std::mutex once;
  once.lock();
  lostHandler(what);
  for (;;) pause();
}

#ifdef QRB_WITH_X11
// Xlib ends the process once this returns: it must not.
int OnIoError(Display* /*display*/) { Lost("the connection to the X server was lost"); }

// SDL sets handlers of its own around the calls whose errors it expects; an error that reaches
// this one would have ended the process under Xlib's default.
int OnError(Display* display, XErrorEvent* event) {
  char text[256] = "";
  XGetErrorText(display, event->error_code, text, sizeof text);
  Lost(std::string("the X server refused a request: ") + text);
}
#endif

}  // namespace

void WatchDisplay(DisplayLostHandler lost) {
  lostHandler = lost;
#ifdef QRB_WITH_X11
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  XSetIOErrorHandler(OnIoError);
  XSetErrorHandler(OnError);
#endif
}

}  // namespace qrb
