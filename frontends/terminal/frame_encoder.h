// Each frame of the PC's screen as the fewest ANSI (ECMA-48) control sequences that turn what the
// terminal shows into it: whole-row moves by scrolling, one SGR per change of what a cell looks
// like, blank runs erased, the cursor moved the shortest way. It keeps its own picture of the
// terminal, so a frame sends only what changed; it needs no terminal library, so the tests can
// run its output through a terminal emulator's model of the screen.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "frontends/common/screen_text.h"
#include "platform/emulated/display.h"

namespace qrb {

// What the terminal can do beyond cursor addressing and SGR colours, as terminfo says.
struct TerminalAbilities {
  ColourDepth depth = ColourDepth::kSixteen;
  bool backColourErase = false;  // erasing fills with the current background (bce)
  bool eraseCharacters = false;  // ECH, CSI n X
  bool scrollRegion = false;  // DECSTBM, CSI t ; b r
  bool scrollUpMany = false;  // SU, CSI n S (else LF at the bottom row)
  bool scrollDownMany = false;  // SD, CSI n T (else RI at the top row)
  bool repeatCharacter = false;  // REP, CSI n b: the character just written, n more times
  // Writing the bottom-right cell wraps at once and scrolls the screen (auto margins without the
  // newline glitch): that cell is written with auto margins off.
  bool lastCellScrolls = false;
};

class FrameEncoder {
 public:
  explicit FrameEncoder(const TerminalAbilities& abilities);

  // The terminal's size in cells; the PC's 80x25 stand in its top left corner.
  void SetSize(int rows, int columns);
  // Nothing the terminal shows can be trusted: the next Encode clears it and draws all.
  void Invalidate() { valid_ = false; }
  // After something else wrote to the terminal: the colours and the cursor are unknown.
  void ForgetState();

  // Appends to out what makes the terminal show screen and cursor; nothing when it shows them.
  void Encode(const pc::Screen& screen, const pc::CursorPlace& cursor, std::string& out);

 private:
  // A cell as the terminal shows it: a blank shows only its background.
  struct Shown {
    uint8_t character = ' ';
    uint8_t look = 0;
    bool operator==(const Shown&) const = default;
  };
  using Row = Shown[pc::kScreenColumns];

  // The ways the cursor is moved to a cell.
  enum class Way : uint8_t { kAddress, kAlong, kRewrite, kNextRow, kReturn };
  // Whether SGR parameters start from a reset or from the look the terminal has.
  enum class SgrFrom : uint8_t { kReset, kCurrent };

  static bool RowIs(const Row& a, const Row& b) { return std::memcmp(a, b, sizeof(Row)) == 0; }
  Shown ShownCell(const pc::ScreenCell& cell) const;
  void ConvertRows(const pc::Screen& screen);
  void ClearScreen(std::string& out);
  int BestShift(const bool (&rowDiffers)[pc::kScreenRows], int differing) const;
  void ScrollRows(int by, std::string& out);
  void EncodeRow(int row, const Row& want, std::string& out);
  int ErasedTail(const Row& want, const Row& shown) const;
  bool Erasable(const Shown& cell) const;
  int PutRun(int row, int c, int end, const Row& want, std::string& out);
  void EncodeCursor(const pc::CursorPlace& cursor, std::string& out);
  void MoveTo(int row, int column, const Row* want, std::string& out);
  Way CheapestWay(int row, int column, const Row* want) const;
  int RewriteCost(const Row* want, int from, int column) const;
  void FromRowStart(int row, int column, const Row* want, std::string& out);
  void SetLook(uint8_t look, std::string& out);
  void SgrParameters(SgrFrom from, uint8_t fromLook, uint8_t want, std::string& params) const;
  int ForegroundCode(uint8_t look) const;
  static int BackgroundCode(uint8_t look);
  void PutCell(int row, int column, const Shown& cell, std::string& out);
  int CellCost(const Shown& cell, uint8_t& look) const;

  TerminalAbilities abilities_;
  // Each attribute's look, and each character's look bits, worked out once: a frame converts 2000
  // cells.
  uint8_t looks_[256] = {};
  bool blank_[256] = {};
  int rows_ = pc::kScreenRows;
  int columns_ = pc::kScreenColumns;
  bool valid_ = false;
  Row shown_[pc::kScreenRows] = {};
  Row want_[pc::kScreenRows] = {};  // the frame being encoded
  pc::Screen last_{};  // the PC's cells want_ was converted from
  // The frame before, for rows that a glide moved: a copy is cheaper than converting again.
  Row previousWant_[pc::kScreenRows] = {};
  pc::Screen previousLast_{};
  bool converted_ = false;
  // The SGR state: its look, or unknown.
  bool lookKnown_ = false;
  uint8_t look_ = 0;
  // The cursor: -1 where unknown (a column is unknown after the terminal's last one is written).
  int cursorRow_ = -1;
  int cursorColumn_ = -1;
  int cursorVisible_ = -1;
};

}  // namespace qrb
