// The PC's picture itself, in a terminal that speaks the kitty graphics protocol. Each frame of a
// glide is a placement of the held picture from another scan line on, so the text moves by scan
// lines as in the window.
//
// Where the terminal edits a picture it holds, it keeps a strip of kStripRows character rows, and
// the page is a window of it: rows whose cells changed are written over the strip as bands (small
// pictures of those rows only), and a page moved by whole rows is the window moved along the
// strip, so that only the row that came in is sent. Elsewhere each change sends the whole page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontends/common/shown_state.h"
#include "frontends/common/status.h"
#include "frontends/picture/font.h"
#include "frontends/picture/render.h"
#include "platform/emulated/machine.h"

namespace qrb {

class KittyScreen {
 public:
  // Character rows the page's picture holds: the display reaches into the 26th while it glides.
  static constexpr int kPictureRows = 26;
  static constexpr int kPictureLines = kPictureRows * kCellHeight;  // 416
  // Character rows of the strip an editing terminal holds (a window of kPictureRows moves along it).
  static constexpr int kStripRows = 128;
  // The image that asks whether the terminal edits a picture it holds.
  static constexpr int kProbeImage = 32;

  // Reads the fonts the pictures are drawn with (the window's default chain).
  Status Start();

  // What to send to find out whether the terminal edits pictures: a 1x1 picture, an edit of it
  // that the terminal answers, and the picture's removal. Sent ahead of the device attributes
  // request, whose answer says that the edit's answer, if any, has come.
  static std::string EditProbe();
  // Whether, of the graphics answers (the text between ESC _ and the string terminator, as
  // "Gi=32;OK"), one says that the probe's edit was made.
  static bool EditAnswered(const std::vector<std::string>& answers);
  // Whether changes go out as edits of the held picture (from the next change on) or as whole
  // pictures (the start: until the terminal has answered the probe).
  void SetEditing(bool editing);
  bool Editing() const { return editing_; }

  // Appends what makes the terminal show the machine's display: bands, a moved window or a whole
  // picture when text memory, the start, the row offset or the cursor changed, and a placement
  // where the Preset Row Scan or the window moved. Nothing when nothing changed.
  void Encode(pc::Machine& machine, std::string& out);
  // The placement is gone (the terminal was resized, or showed something else): place it again.
  void Invalidate() { placed_ = false; }
  // What the terminal holds is not known any more: the next frame sends the whole picture.
  void Forget() { haveImage_ = false; placed_ = false; }
  // Removes every picture; the terminal shows its text again.
  static void End(std::string& out);
  // Takes every picture off the screen; the terminal keeps them, to be placed again.
  static void Hide(std::string& out);

  // Whole pictures sent so far, and bands (edits of some rows of the held picture).
  uint64_t PicturesSent() const { return picturesSent_; }
  uint64_t BandsSent() const { return bandsSent_; }

 private:
  // The page and the strip are kept a dot a byte, as palette indexes.
  static constexpr std::size_t kRowBytes = static_cast<std::size_t>(kPictureWidth) * kCellHeight;
  static constexpr std::size_t kPageBytes = kRowBytes * kPictureRows;

  // Every cell's picture is kept once drawn, by its character, attribute and the cursor on it.
  static constexpr std::size_t kCellKinds = 1u << 17;
  static constexpr uint32_t kKnownCell = 1u << 24;
  static constexpr std::size_t kCellDots = static_cast<std::size_t>(kCellWidth) * kCellHeight;

  void ReadCells(const pc::Machine& machine);
  void KeepCells(pc::Machine& machine, const std::vector<int>& rows);
  void KeepRow(const Picture& picture, int drawnRow, int pageRow);
  void DrawRows(pc::Machine& machine, const std::vector<int>& rows);
  void SendWhole(int presetRowScan, std::string& out);
  void SendChanges(pc::Machine& machine, std::string& out);
  int ChooseTop() const;
  void PackLines(const uint8_t* from, int x, int width, int lines);
  static std::pair<int, int> Differing(const uint8_t* strip, const uint8_t* page);
  void SendBand(int stripRow, int pageRow, int rows, int first, int last, std::string& out);
  void SendPng(std::string_view keys, std::string_view more, std::string& out);
  void Place(int presetRowScan, std::string& out);

  Font font_;
  Picture drawn_;
  std::vector<int32_t> cellSlot_;  // where in cellDots_ each kind of cell's picture is; -1: not yet
  std::vector<uint8_t> cellDots_;
  int cursorShape_ = -1;
  std::vector<uint32_t> pageCells_ = std::vector<uint32_t>(static_cast<std::size_t>(kPictureRows) * pc::kScreenColumns);
  std::array<uint64_t, kPictureRows> pageKeys_{};  // a row's key, from its cells
  std::vector<uint8_t> page_;  // the page's 26 rows
  std::vector<int> changed_;
  const std::vector<int> allRows_ = [] {
    std::vector<int> rows(kPictureRows);
    for (int row = 0; row < kPictureRows; ++row) rows[static_cast<std::size_t>(row)] = row;
    return rows;
  }();
  std::vector<uint32_t> stripCells_;
  std::vector<uint8_t> strip_;  // what the terminal holds, the same way (editing)
  std::vector<uint64_t> stripKeys_;  // each strip row's key; 0: nothing known there
  std::vector<uint8_t> lines_;  // PNG scan lines, before compression
  std::vector<uint8_t> png_;
  std::string base64_;
  bool editing_ = false;
  bool haveImage_ = false;
  bool imageEdits_ = false;  // the image held is the strip
  bool placed_ = false;
  int image_ = 0;
  int stripTop_ = 0;  // the strip row the window starts at
  int lastMove_ = 1;  // the direction the window last moved in
  // The page the picture was last drawn from: the Preset Row Scan only moves the picture, and the
  // cursor is drawn steadily.
  ShownState shownPage_{ShownState::Blink::kIgnored, ShownState::ScanLines::kNone};
  int placedScan_ = -1;
  int placedTop_ = -1;
  uint64_t picturesSent_ = 0;
  uint64_t bandsSent_ = 0;
};

}  // namespace qrb
