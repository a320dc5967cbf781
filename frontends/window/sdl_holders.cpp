/*
 * Ties SDL's video to one object's lifetime and turns SDL's last error into text.
 */
#include "sdl_holders.h"

namespace qrb {

SdlSession::SdlSession() { ready_ = SDL_Init(SDL_INIT_VIDEO) == 0; }

SdlSession::~SdlSession() {
  if (ready_) SDL_Quit();
}

std::string SdlError() {
  const char* error = SDL_GetError();
  // SDL's error text is empty when none was set.
  return error != nullptr && error[0] != '\0' ? error : "unknown SDL error";
}

}  // namespace qrb
