// What happens when the window's display goes: Xlib, by default, prints a line and ends the
// process with exit code 1 when the connection to the X server breaks or the server refuses a
// request (a window destroyed under the program), and 1 is the program's own code for a missing
// article. Here either one goes to the window's own handler instead.
#pragma once

#include <string>

namespace qrb {

// Called once, on whichever thread met the failure, with what went wrong; it must not return.
using DisplayLostHandler = void (*)(const std::string& what);

// With SDL's X11 video driver in use (after SDL_Init), sends the connection's failures to
// lost. Without X11 (another driver, or a build without Xlib) nothing changes.
void WatchDisplay(DisplayLostHandler lost);

}  // namespace qrb
