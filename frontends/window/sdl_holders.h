// Owners of SDL's objects, so that every way out of the window releases them in order: the
// texture before its renderer, the renderer before its window, the window before SDL_Quit.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "frontends/common/no_copy.h"

namespace qrb {

// SDL's video subsystem, from SDL_Init to SDL_Quit.
class SdlSession : NoCopy {
 public:
  SdlSession();
  ~SdlSession();
  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
};

struct SdlDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};

using WindowHolder = std::unique_ptr<SDL_Window, SdlDeleter>;
using RendererHolder = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using TextureHolder = std::unique_ptr<SDL_Texture, SdlDeleter>;

// SDL's last error, for a message.
std::string SdlError();

}  // namespace qrb
