// The PC's picture itself, in a terminal that speaks the kitty graphics protocol: the text page
// is sent as one picture when text memory changes, and each frame of a glide is a placement of
// that picture from another scan line on, so the text moves by scan lines as in the window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/common/status.h"
#include "frontends/picture/font.h"
#include "frontends/picture/render.h"
#include "platform/emulated/machine.h"

namespace qrb {

class KittyScreen {
 public:
  // Character rows the picture holds: the display reaches into the 26th while it glides.
  static constexpr int kPictureRows = 26;
  static constexpr int kPictureLines = kPictureRows * kCellHeight;  // 416

  // Reads the fonts the pictures are drawn with (the window's default chain).
  Status Start();

  // Appends what makes the terminal show the machine's display: a new picture when text
  // memory, the start, the row offset or the cursor changed, else only a new placement where the
  // Preset Row Scan moved. Nothing when nothing changed.
  void Encode(pc::Machine& machine, std::string& out);
  // The placement is gone (the terminal was resized, or showed something else): place it again.
  void Invalidate() { placed_ = false; }
  // Removes every picture; the terminal shows its text again.
  static void End(std::string& out);

  // Pictures sent so far.
  uint64_t PicturesSent() const { return picturesSent_; }

 private:
  void RenderPage(pc::Machine& machine);
  void SendPicture(int image, std::string& out);
  void Place(int image, int presetRowScan, std::string& out);

  Font font_;
  Picture top_;
  Picture shifted_;
  std::vector<uint8_t> lines_;  // the picture as PNG scan lines, before compression
  std::vector<uint8_t> packed_;
  bool haveImage_ = false;
  bool placed_ = false;
  int image_ = 0;
  uint64_t seenTextChanges_ = 0;
  std::array<uint8_t, pc::kCrtcRegisterCount> seenRegs_{};
  int placedScan_ = -1;
  uint64_t picturesSent_ = 0;
};

}  // namespace qrb
