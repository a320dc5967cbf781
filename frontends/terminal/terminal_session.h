// The terminal while qrb runs: taken over at construction (raw input, the alternate screen),
// given back at destruction, whatever ends the program. Terminfo says what the terminal can do;
// each frame goes out in one write of only what changed (encoded by FrameEncoder), or, where the
// terminal draws kitty graphics, as the PC's picture (KittyScreen).
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontends/terminal/ansi_screen.h"
#include "frontends/terminal/frame_encoder.h"
#include "frontends/terminal/kitty_screen.h"
#include "platform/display.h"
#include "platform/machine.h"

namespace qrb {

// How the frames are shown: as text, or as the PC's picture through kitty graphics. kAsk: as
// text until the terminal has answered whether it draws graphics.
enum class GraphicsChoice : uint8_t { kAsk, kText, kKitty };

class TerminalSession {
 public:
  // The alternate screen, raw input without echo, the PC's sixteen colours where the terminal
  // has them. Throws std::runtime_error when the terminal cannot be used.
  explicit TerminalSession(GraphicsChoice graphics);
  // Gives the terminal back as it was, then prints the last screen onto its normal screen so
  // the picture stays readable above the shell's prompt.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Shows the frame: as text only cells and a cursor that differ from what the terminal shows;
  // as a picture, a new placement or a new picture. True when anything was sent. While the
  // terminal is too small for 80x25 it shows a notice instead.
  bool Present(pc::Machine& machine, const pc::Screen& screen, const pc::CursorPlace& cursor);
  // The terminal's size changed: take it over, and redraw everything at the next Present.
  void Resize();
  // The picture left behind at the end (by default the last one given to Present).
  void SetFinalScreen(const pc::Screen& screen) { final_ = screen; }

  // Whether frames go out as pictures.
  bool ShowsPictures() const { return kitty_ != nullptr; }
  // Asks the terminal whether it draws kitty graphics; the answer comes with the keys.
  void SendGraphicsQuery();
  // The terminal draws kitty graphics: from the next frame on, pictures. False when the pictures
  // cannot be drawn (no font), and frames stay text.
  bool UsePictures();
  // The terminal has answered the graphics query (graphicsOk: it draws them) and the graphics
  // answers that came with it: pictures, edited where the terminal edits them; where it draws
  // none, text, even when pictures were asked for (said at the end). True when the frames go out
  // another way from the next on.
  bool TakeGraphicsAnswers(bool graphicsOk, const std::vector<std::string>& answers);

  // Bytes sent to the terminal in frames so far, and of them the pictures.
  uint64_t BytesSent() const { return bytesSent_; }
  uint64_t PicturesSent() const { return kitty_ != nullptr ? kitty_->PicturesSent() : 0; }
  // Edits of the picture the terminal holds (bands of rows), where it edits them.
  uint64_t PictureBandsSent() const { return kitty_ != nullptr ? kitty_->BandsSent() : 0; }

 private:
  // Sends text in one write. A terminal that stops reading makes it wait, until an end signal
  // comes: then it gives up and ends the program with the signal's code.
  void Send(const std::string& text);
  // Writes as much of text as the terminal takes before deadlineNs; false when it gave up.
  bool WriteUntil(const std::string& text, int64_t deadlineNs, bool stopAtSignal);
  // Follows the terminal's size if it changed; true when it did.
  bool TakeTerminalSize();
  void ShowNotice();

  int out_ = -1;  // the terminal, opened again for writes that never block
  bool outBlocks_ = false;  // no descriptor of its own: writes on standard output
  bool stalled_ = false;  // a write was given up: the terminal no longer reads
  termios saved_{};
  bool modesSet_ = false;
  TerminalAbilities abilities_;
  FrameEncoder encoder_{abilities_};
  std::unique_ptr<KittyScreen> kitty_;
  std::string enter_;  // terminfo's strings: the alternate screen, and back
  std::string leave_;
  std::string pending_;  // sent ahead of the next frame
  std::string frame_;  // the frame being encoded: kept, so that a frame allocates nothing
  uint64_t bytesSent_ = 0;
  int rows_ = 0;
  int columns_ = 0;
  bool fits_ = false;
  bool noticeShown_ = false;
  bool picturesRefused_ = false;  // pictures were asked for, and the terminal draws none
  pc::Screen final_{};
};

}  // namespace qrb
