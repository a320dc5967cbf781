// The terminal while qrb runs: taken over at construction (raw input, the alternate screen, the
// modes qrb sets), given back at destruction, whatever ends the program. Each frame goes out in
// one write of only what changed (encoded by FrameEncoder), or, where the terminal draws kitty
// graphics, as the PC's picture (KittyScreen).
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/common/host_file.h"
#include "frontends/common/no_copy.h"
#include "frontends/common/status.h"
#include "frontends/terminal/frame_encoder.h"
#include "frontends/terminal/kitty_screen.h"
#include "frontends/terminal/terminal_type.h"
#include "platform/emulated/display.h"
#include "platform/emulated/machine.h"

namespace qrb {

// How the frames are shown: as text, or as the PC's picture through kitty graphics. kAsk: as
// text until the terminal has answered whether it draws graphics.
enum class GraphicsChoice : uint8_t { kAsk, kText, kKitty };

// The terminal's modes: raw from Set until Restore, and put back when this goes, so that a
// failure anywhere after the first change leaves the terminal as it was.
class RawModes : NoCopy {
 public:
  RawModes() = default;
  ~RawModes() { Restore(); }

  // Keeps the modes of fd to put back; the reason where they cannot be read.
  Status Save(int fd);
  // Raw input without echo or signals, no output processing; again after a stop, when the shell
  // had set its own.
  void Set();
  void Restore();

 private:
  int fd_ = -1;
  termios saved_{};
  bool set_ = false;
};

class TerminalSession : NoCopy {
 public:
  // Everything that can fail is done before the terminal's modes change: with
  // GraphicsChoice::kKitty the fonts are read first. Throws std::runtime_error when the terminal
  // cannot be used.
  TerminalSession(const TerminalType& type, GraphicsChoice graphics);
  // Gives the terminal back as it was, then prints the last screen onto its normal screen so
  // the picture stays readable above the shell's prompt.
  ~TerminalSession();

  // Shows the frame: as text only cells and a cursor that differ from what the terminal shows;
  // as a picture, a new placement or a new picture. True when anything was sent. While the
  // terminal is too small for 80x25 it shows a notice instead.
  bool Present(pc::Machine& machine, const pc::Screen& screen, const pc::CursorPlace& cursor);
  // The terminal may have changed size: true when it did, and everything is redrawn at the next
  // Present.
  bool Resize();
  // The process goes on after a stop: the modes are set again and everything is redrawn at the
  // next Present.
  void Continue();
  // The picture left behind at the end (by default the last one given to Present).
  void SetFinalScreen(const pc::Screen& screen) { final_ = screen; }

  // Whether frames go out as pictures.
  bool ShowsPictures() const { return kitty_ != nullptr; }
  // Asks the terminal whether it draws kitty graphics; the answer comes with the keys.
  void SendGraphicsQuery();
  // Sends question, then the device attributes request, ahead of the next frame: the answers
  // come in with the keys, and the attributes answer after all of them.
  void AskTerminal(std::string_view question);
  // True once after each AskTerminal: the host expects answers from then on.
  bool TakeQuestionAsked();
  // The graphics answers the input brought (the text between ESC _ and its terminator); they
  // wait here, oldest first, until taken.
  void GraphicsAnswered(std::vector<std::string> answers);
  std::vector<std::string> TakeGraphicsAnswers();
  // The terminal draws kitty graphics: from the next frame on, pictures. False when the pictures
  // cannot be drawn (no font), and frames stay text.
  bool UsePictures();
  // The terminal has answered the graphics query (graphicsOk: it draws them), after the graphics
  // answers taken in so far: pictures, edited where the terminal edits them; where it draws none,
  // text, even when pictures were asked for (said at the end). True when the frames go out
  // another way from the next on.
  bool DecideGraphics(bool graphicsOk);

  // Bytes sent to the terminal in frames so far, and of them the pictures.
  uint64_t BytesSent() const { return bytesSent_; }
  uint64_t PicturesSent() const { return kitty_ != nullptr ? kitty_->PicturesSent() : 0; }
  // Edits of the picture the terminal holds (bands of rows), where it edits them.
  uint64_t PictureBandsSent() const { return kitty_ != nullptr ? kitty_->BandsSent() : 0; }

 private:
  // Whether a write stops at an end signal (a frame) or goes on (the end's own bytes).
  enum class AtSignal : uint8_t { kGiveUp, kGoOn };

  void OpenOutput();
  // Sends text in one write. A terminal that stops reading makes it wait, until an end signal
  // comes: then it gives up and ends the program with the signal's code.
  void Send(const std::string& text);
  // Writes as much of text as the terminal takes before deadlineNs, and with stallNs > 0 until
  // it took nothing for that long; the bytes written.
  std::size_t WriteUntil(std::string_view text, int64_t deadlineNs, AtSignal atSignal, int64_t stallNs);
  // Writes text as far as the terminal takes it, and where it is cut short what closes it.
  bool WriteClosed(std::string_view text, int64_t deadlineNs, int64_t stallNs);
  // What takes the terminal into the session's modes, and out of them.
  std::string Entering() const;
  std::string Leaving();
  // Follows the terminal's size if it changed; true when it did.
  bool TakeTerminalSize();
  void ShowNotice();

  int out_ = -1;  // the terminal, opened again for writes that never block
  UniqueFd ownOut_;
  bool outBlocks_ = false;  // no descriptor of its own: writes on standard output
  bool stalled_ = false;  // a write was given up: the terminal no longer reads
  std::string cutClose_;  // what closes the frame that was given up half way
  RawModes modes_;
  TerminalType type_;
  FrameEncoder encoder_;
  std::unique_ptr<KittyScreen> kitty_;
  std::string pending_;  // sent ahead of the next frame
  std::string frame_;  // the frame being encoded: kept, so that a frame allocates nothing
  bool questionAsked_ = false;
  std::vector<std::string> graphicsAnswers_;
  uint64_t bytesSent_ = 0;
  int rows_ = 0;
  int columns_ = 0;
  bool fits_ = false;
  bool noticeShown_ = false;
  bool picturesRefused_ = false;  // pictures were asked for, and the terminal draws none
  pc::Screen final_{};
};

}  // namespace qrb
