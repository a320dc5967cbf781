#include "frame_encoder.h"

#include <algorithm>
#include <cstring>

#include "frontends/common/utf8.h"
#include "platform/cp437.h"
#include "platform/pc.h"

namespace qrb {
namespace {

constexpr int kColumns = pc::kScreenColumns;
constexpr int kRows = pc::kScreenRows;

// A look: foreground in bits 0-3 and background in bits 4-6 (without colours: bold in bit 3 and
// reverse in bit 4). kAnyForeground marks a blank, which shows only its background.
constexpr uint8_t kForegroundBits = 0x0F;
constexpr uint8_t kBackgroundBits = 0x70;
constexpr uint8_t kAnyForeground = 0x80;
constexpr uint8_t kBrightBit = 0x08;
constexpr uint8_t kReverseBit = 0x10;
constexpr uint8_t kEightColourBits = 0x07;
// The terminal's own colours after a reset stand for light grey on black, as the PC's blank.
constexpr uint8_t kResetLook = 0x07;
constexpr uint8_t kMonochromeResetLook = 0x00;
constexpr uint8_t kDefaultForeground = 0x07;
// No look at all: every cell's look differs from it.
constexpr uint8_t kUnknownLook = 0xFF;

// The sequences a frame is made of.
constexpr char kCsi[] = "\x1b[";
constexpr char kClearScreen[] = "\x1b[m\x1b[H\x1b[2J";  // reset the colours, home, erase all
constexpr char kAutoMarginsOff[] = "\x1b[?7l";
constexpr char kAutoMarginsOn[] = "\x1b[?7h";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kResetScrollRegion[] = "\x1b[r";
constexpr char kEraseToLineEnd[] = "\x1b[K";
constexpr char kReverseIndex[] = "\x1bM";  // up a row, scrolling down at the top
constexpr char kNextRow[] = "\r\n";
constexpr char kCursorForward = 'C';
constexpr char kCursorAddress = 'H';
constexpr char kScrollUp = 'S';
constexpr char kScrollDown = 'T';
constexpr char kEraseCharacters = 'X';
constexpr char kRepeatCharacter = 'b';
constexpr char kScrollRegion = 'r';
constexpr char kSgr = 'm';
// SGR parameters beyond the colours'.
constexpr int kSgrBold = 1;
constexpr int kSgrNormalIntensity = 22;
constexpr int kSgrReverse = 7;
constexpr int kSgrNotReverse = 27;
constexpr int kSgrDefaultForeground = 39;
constexpr int kSgrDefaultBackground = 49;

// What the ways of moving the cursor cost, in bytes.
constexpr int kCsiCost = 3;  // ESC [ and the final byte
constexpr int kNextRowCost = 2;  // CR LF
constexpr int kReturnCost = 1;  // CR
constexpr int kSgrChangeCost = 6;  // about one SGR parameter
constexpr int kImpossible = 1 << 20;

// More cells than this in one changed blank run are erased rather than written.
constexpr int kEraseRunCells = 8;
// From this many changed cells a blank end of row is erased with EL rather than written.
constexpr int kEraseLineCells = 3;
// A scroll is worth it when it puts right more rows than this that would otherwise be drawn.
constexpr int kScrollGainRows = 1;
// Whole-row moves looked for: a frame moves the text by one row; a late frame may move it more.
constexpr int kMaxScrollRows = 3;

int Utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; }

int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4; }

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (length > 0) out += digits[--length];
}

// CSI n letter, with n left out where it is 1.
void AppendCsi(std::string& out, int n, char final) {
  out += kCsi;
  if (n != 1) AppendNumber(out, n);
  out += final;
}

int CsiCost(int n) { return kCsiCost + (n != 1 ? Digits(n) : 0); }

}  // namespace

void FrameEncoder::SetSize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  valid_ = false;
}

void FrameEncoder::ForgetState() {
  lookKnown_ = false;
  cursorRow_ = -1;
  cursorColumn_ = -1;
  cursorVisible_ = -1;
}

FrameEncoder::FrameEncoder(const TerminalAbilities& abilities) : abilities_(abilities) {
  for (int a = 0; a < 256; ++a) {
    uint8_t foreground = a & kAttributeForeground;
    uint8_t background = (a & kAttributeBackground) >> kAttributeBackgroundShift;
    looks_[a] = abilities_.depth == ColourDepth::kNone
                    ? static_cast<uint8_t>((foreground & kBrightBit) | (background != 0 ? kReverseBit : 0))
                    : static_cast<uint8_t>(foreground | background << 4);
    blank_[a] = ShowsNoInk(static_cast<uint8_t>(a));
  }
}

FrameEncoder::Shown FrameEncoder::ShownCell(const pc::ScreenCell& cell) const {
  uint8_t look = looks_[cell.attribute];
  if (!blank_[cell.character]) return {cell.character, look};
  // A blank shows only its background. The no-break blank stays one, so that the terminal's
  // text is the PC's; the others are the terminal's own blank.
  uint8_t character = kCp437ToUnicode[cell.character] == U' ' ? ' ' : cell.character;
  return {character, static_cast<uint8_t>((look & kBackgroundBits) | kAnyForeground)};
}

int FrameEncoder::ForegroundCode(uint8_t look) const {
  uint8_t fg = look & (abilities_.depth == ColourDepth::kSixteen ? kForegroundBits : kEightColourBits);
  return fg == kDefaultForeground ? kSgrDefaultForeground : ForegroundSgr(fg);
}

int FrameEncoder::BackgroundCode(uint8_t look) {
  uint8_t bg = (look & kBackgroundBits) >> 4;
  return bg == 0 ? kSgrDefaultBackground : BackgroundSgr(bg);
}

// The SGR parameters that take the terminal from the look `from` (a reset, or the current one)
// to want.
void FrameEncoder::SgrParameters(SgrFrom from, uint8_t fromLook, uint8_t want, std::string& params) const {
  auto add = [&](int code) {
    if (!params.empty()) params += ';';
    AppendNumber(params, code);
  };
  if (from == SgrFrom::kReset) params.push_back('0');
  uint8_t changed = fromLook ^ want;
  if (abilities_.depth == ColourDepth::kNone) {
    if (changed & kBrightBit) add((want & kBrightBit) ? kSgrBold : kSgrNormalIntensity);
    if (changed & kReverseBit) add((want & kReverseBit) ? kSgrReverse : kSgrNotReverse);
    return;
  }
  if (ForegroundCode(fromLook) != ForegroundCode(want)) add(ForegroundCode(want));
  if (abilities_.depth == ColourDepth::kEight && (changed & kBrightBit)) {
    add((want & kBrightBit) ? kSgrBold : kSgrNormalIntensity);
  }
  if (BackgroundCode(fromLook) != BackgroundCode(want)) add(BackgroundCode(want));
}

// The SGR that takes the terminal from look_ to want: the changes alone, or a reset and what
// differs from the reset, whichever is shorter.
void FrameEncoder::SetLook(uint8_t want, std::string& out) {
  if (want & kAnyForeground) {
    if (lookKnown_ && (look_ & kBackgroundBits) == (want & kBackgroundBits)) return;
    uint8_t foreground = lookKnown_ ? (look_ & kForegroundBits) : kResetLook;
    want = static_cast<uint8_t>((want & kBackgroundBits) | foreground);
  }
  if (lookKnown_ && look_ == want) return;
  bool mono = abilities_.depth == ColourDepth::kNone;
  std::string viaReset;
  SgrParameters(SgrFrom::kReset, mono ? kMonochromeResetLook : kResetLook, want, viaReset);
  if (viaReset == "0") viaReset.clear();
  // A terminal without colours may be as old as the VT100, which knows no SGR 22 or 27: it is
  // always given a reset and what it needs after it.
  if (lookKnown_ && !mono) {
    std::string changes;
    SgrParameters(SgrFrom::kCurrent, look_, want, changes);
    if (changes.size() < viaReset.size()) viaReset = changes;
  }
  out += kCsi;
  out += viaReset;
  out += kSgr;
  look_ = want;
  lookKnown_ = true;
}

int FrameEncoder::CellCost(const Shown& cell, uint8_t& look) const {
  int cost = Utf8Length(kCp437ToUnicode[cell.character]);
  bool same = (cell.look & kAnyForeground) ? (look & kBackgroundBits) == (cell.look & kBackgroundBits)
                                           : look == cell.look;
  if (!same) {
    cost += kSgrChangeCost;
    look = (cell.look & kAnyForeground) ? static_cast<uint8_t>((look & kForegroundBits) | (cell.look & kBackgroundBits))
                                        : cell.look;
  }
  return cost;
}

void FrameEncoder::PutCell(int row, int column, const Shown& cell, std::string& out) {
  SetLook(cell.look, out);
  bool cornerWraps = abilities_.lastCellScrolls && row == rows_ - 1 && column == columns_ - 1;
  if (cornerWraps) out += kAutoMarginsOff;
  AppendCp437(out, cell.character);
  if (cornerWraps) out += kAutoMarginsOn;
  shown_[row][column] = cell;
  cursorColumn_ = column + 1 < columns_ ? column + 1 : -1;
}

// What writing want's cells from column `from` up to `column` costs; kImpossible without want.
int FrameEncoder::RewriteCost(const Row* want, int from, int column) const {
  if (want == nullptr) return kImpossible;
  uint8_t look = lookKnown_ ? look_ : kUnknownLook;
  int cost = 0;
  for (int c = from; c < column; ++c) cost += CellCost((*want)[c], look);
  return cost;
}

// The cheapest way to the cell: by address, forward along its row (over cells rewritten as want
// has them, or with CUF), from the start of the next row, or from the start of its own.
FrameEncoder::Way FrameEncoder::CheapestWay(int row, int column, const Row* want) const {
  int best = kCsiCost + (row > 0 || column > 0 ? Digits(row + 1) : 0) + (column > 0 ? 1 + Digits(column + 1) : 0);
  Way way = Way::kAddress;
  auto consider = [&](int cost, Way candidate) {
    if (cost < best) {
      best = cost;
      way = candidate;
    }
  };
  if (cursorRow_ == row && cursorColumn_ >= 0 && cursorColumn_ < column) {
    consider(CsiCost(column - cursorColumn_), Way::kAlong);
    consider(RewriteCost(want, cursorColumn_, column), Way::kRewrite);
  }
  int startCost = column == 0 ? 0 : std::min(CsiCost(column), RewriteCost(want, 0, column));
  if (cursorRow_ >= 0 && cursorRow_ == row - 1) consider(kNextRowCost + startCost, Way::kNextRow);
  if (cursorRow_ == row) consider(kReturnCost + startCost, Way::kReturn);
  return way;
}

// From the start of the row to column: over cells rewritten, or with CUF, whichever is shorter.
void FrameEncoder::FromRowStart(int row, int column, const Row* want, std::string& out) {
  if (column == 0) return;
  if (RewriteCost(want, 0, column) <= CsiCost(column)) {
    for (int c = 0; c < column; ++c) PutCell(row, c, (*want)[c], out);
  } else {
    AppendCsi(out, column, kCursorForward);
  }
}

void FrameEncoder::MoveTo(int row, int column, const Row* want, std::string& out) {
  if (cursorRow_ == row && cursorColumn_ == column) return;
  switch (CheapestWay(row, column, want)) {
    case Way::kAddress:
      out += kCsi;
      if (row > 0 || column > 0) AppendNumber(out, row + 1);
      if (column > 0) {
        out += ';';
        AppendNumber(out, column + 1);
      }
      out += kCursorAddress;
      break;
    case Way::kAlong:
      AppendCsi(out, column - cursorColumn_, kCursorForward);
      break;
    case Way::kRewrite:
      for (int c = cursorColumn_; c < column; ++c) PutCell(row, c, (*want)[c], out);
      break;
    case Way::kNextRow:
      // The next row is never below the 25th, so the line feed cannot scroll.
      out += kNextRow;
      cursorRow_ = row;
      cursorColumn_ = 0;
      FromRowStart(row, column, want, out);
      break;
    case Way::kReturn:
      out += '\r';
      cursorColumn_ = 0;
      FromRowStart(row, column, want, out);
      break;
  }
  cursorRow_ = row;
  cursorColumn_ = column;
}

void FrameEncoder::ScrollRows(int by, std::string& out) {
  // The rows that come in are blank in the terminal's own background.
  SetLook(kAnyForeground, out);
  bool region = rows_ > kRows;
  if (region) {
    out += kCsi;
    out += "1;";
    AppendNumber(out, kRows);
    out += kScrollRegion;
    // Setting the region homes the cursor.
    cursorRow_ = 0;
    cursorColumn_ = 0;
  }
  int count = by > 0 ? by : -by;
  if (by > 0 && abilities_.scrollUpMany) {
    AppendCsi(out, count, kScrollUp);
  } else if (by > 0) {
    MoveTo(kRows - 1, 0, nullptr, out);
    out.append(static_cast<std::size_t>(count), '\n');
  } else if (abilities_.scrollDownMany) {
    AppendCsi(out, count, kScrollDown);
  } else {
    MoveTo(0, 0, nullptr, out);
    for (int i = 0; i < count; ++i) out += kReverseIndex;
  }
  if (region) {
    out += kResetScrollRegion;
    cursorRow_ = 0;
    cursorColumn_ = 0;
  }
  Shown blank{' ', kAnyForeground};
  if (by > 0) {
    std::memmove(&shown_[0], &shown_[count], sizeof(Row) * static_cast<std::size_t>(kRows - count));
    for (int r = kRows - count; r < kRows; ++r) std::fill(std::begin(shown_[r]), std::end(shown_[r]), blank);
  } else {
    std::memmove(&shown_[count], &shown_[0], sizeof(Row) * static_cast<std::size_t>(kRows - count));
    for (int r = 0; r < count; ++r) std::fill(std::begin(shown_[r]), std::end(shown_[r]), blank);
  }
}

// Erasing fills with the terminal's own blank in its own background, or in the current one where
// it has back colour erase; past the 80th column that would colour cells the PC does not have.
bool FrameEncoder::Erasable(const Shown& cell) const {
  if (!(cell.look & kAnyForeground) || cell.character != ' ') return false;
  if ((cell.look & kBackgroundBits) == 0) return true;
  return abilities_.backColourErase && abilities_.depth != ColourDepth::kNone;
}

// Where a blank end of the row begins that goes with EL (it holds enough changed cells), or
// kColumns.
int FrameEncoder::ErasedTail(const Row& want, const Row& shown) const {
  int tail = kColumns;
  if (Erasable(want[kColumns - 1]) && (columns_ == kColumns || (want[kColumns - 1].look & kBackgroundBits) == 0)) {
    while (tail > 0 && want[tail - 1] == want[kColumns - 1]) --tail;
  }
  int changedInTail = 0;
  for (int c = tail; c < kColumns; ++c) changedInTail += want[c] == shown[c] ? 0 : 1;
  return changedInTail >= kEraseLineCells ? tail : kColumns;
}

// Writes the run of cells like want[c] that starts at c (up to end); the column after it.
int FrameEncoder::PutRun(int row, int c, int end, const Row& want, std::string& out) {
  Row& shown = shown_[row];
  int run = 1;
  while (c + run <= end && want[c + run] == want[c]) ++run;
  // A blank run goes as a repeated blank where the terminal repeats: as short as an erase, and
  // it leaves the cursor after the run, where an erase would need a move past it.
  bool repeatBlank = abilities_.repeatCharacter && want[c].character == ' ';
  if (run > kEraseRunCells && Erasable(want[c]) && abilities_.eraseCharacters && !repeatBlank) {
    MoveTo(row, c, &want, out);
    SetLook(want[c].look, out);
    AppendCsi(out, run, kEraseCharacters);
    for (int i = 0; i < run; ++i) shown[c + i] = want[c];
    return c + run;
  }
  MoveTo(row, c, &want, out);
  PutCell(row, c, want[c], out);
  // A run of one character goes as the first cell and a repeat of it, where that is shorter.
  // Only ASCII: terminals that repeat (tmux among them) repeat nothing after a character of
  // several UTF-8 bytes. The terminal's bottom-right cell is left to PutCell, which writes it
  // with auto margins off.
  if (abilities_.repeatCharacter && run > 1 && kCp437ToUnicode[want[c].character] < 0x80) {
    int repeats = run - 1;
    if (abilities_.lastCellScrolls && row == rows_ - 1 && c + run == columns_) --repeats;
    if (repeats > 0 && CsiCost(repeats) < repeats) {
      AppendCsi(out, repeats, kRepeatCharacter);
      for (int i = 1; i <= repeats; ++i) shown[c + i] = want[c];
      cursorColumn_ = c + 1 + repeats < columns_ ? c + 1 + repeats : -1;
      return c + 1 + repeats;
    }
  }
  return c + 1;
}

void FrameEncoder::EncodeRow(int row, const Row& want, std::string& out) {
  Row& shown = shown_[row];
  int first = 0;
  while (first < kColumns && want[first] == shown[first]) ++first;
  if (first == kColumns) return;
  int last = kColumns - 1;
  while (want[last] == shown[last]) --last;
  int tail = ErasedTail(want, shown);
  int end = tail < kColumns ? std::min(last, tail - 1) : last;
  for (int c = first; c <= end;) {
    c = want[c] == shown[c] ? c + 1 : PutRun(row, c, end, want, out);
  }
  if (tail < kColumns) {
    MoveTo(row, tail, &want, out);
    SetLook(want[tail].look, out);
    out += kEraseToLineEnd;
    for (int c = tail; c < kColumns; ++c) shown[c] = want[tail];
  }
}

// Rows are converted where the PC's cells changed since the last frame; a glide's frame moves
// every row, a banner's only one. A row the glide moved by one is taken as converted from its
// old place.
void FrameEncoder::ConvertRows(const pc::Screen& screen) {
  constexpr std::size_t kRowCells = sizeof(pc::ScreenCell) * kColumns;
  auto rowOf = [](const pc::Screen& from, int r) { return &from[static_cast<std::size_t>(r * kColumns)]; };
  bool moved = converted_ && (std::memcmp(rowOf(screen, 0), rowOf(last_, 0), kRowCells) != 0 ||
                              std::memcmp(rowOf(screen, kRows - 1), rowOf(last_, kRows - 1), kRowCells) != 0);
  if (moved) {
    std::memcpy(previousWant_, want_, sizeof want_);
    previousLast_ = last_;
  }
  for (int r = 0; r < kRows; ++r) {
    const pc::ScreenCell* cells = rowOf(screen, r);
    pc::ScreenCell* last = &last_[static_cast<std::size_t>(r * kColumns)];
    if (converted_ && std::memcmp(cells, last, kRowCells) == 0) continue;
    std::memcpy(last, cells, kRowCells);
    if (moved && r + 1 < kRows && std::memcmp(cells, rowOf(previousLast_, r + 1), kRowCells) == 0) {
      std::memcpy(want_[r], previousWant_[r + 1], sizeof(Row));
    } else if (moved && r > 0 && std::memcmp(cells, rowOf(previousLast_, r - 1), kRowCells) == 0) {
      std::memcpy(want_[r], previousWant_[r - 1], sizeof(Row));
    } else {
      for (int c = 0; c < kColumns; ++c) want_[r][c] = ShownCell(cells[c]);
    }
  }
  converted_ = true;
}

void FrameEncoder::ClearScreen(std::string& out) {
  out += kClearScreen;
  lookKnown_ = true;
  look_ = abilities_.depth == ColourDepth::kNone ? kMonochromeResetLook : kResetLook;
  cursorRow_ = 0;
  cursorColumn_ = 0;
  Shown blank{' ', kAnyForeground};
  for (Row& row : shown_) std::fill(std::begin(row), std::end(row), blank);
  valid_ = true;
}

// A whole-row move: the shift that puts right the most rows that differ now. Most frames change
// a row or two (the thumb, the cursor's row): no move can pay there.
int FrameEncoder::BestShift(const bool (&rowDiffers)[pc::kScreenRows], int differing) const {
  if (differing <= kScrollGainRows || !(abilities_.scrollRegion || rows_ == kRows)) return 0;
  Row blankRow;
  std::fill(std::begin(blankRow), std::end(blankRow), Shown{' ', kAnyForeground});
  int bestShift = 0;
  int bestGain = kScrollGainRows;
  for (int shift = -kMaxScrollRows; shift <= kMaxScrollRows; ++shift) {
    if (shift == 0) continue;
    int gain = 0;
    for (int r = 0; r < kRows; ++r) {
      // A row scrolled in from outside comes in blank.
      bool inside = r + shift >= 0 && r + shift < kRows;
      bool after = RowIs(want_[r], inside ? shown_[r + shift] : blankRow);
      gain += (after ? 1 : 0) - (rowDiffers[r] ? 0 : 1);
    }
    if (gain > bestGain) {
      bestGain = gain;
      bestShift = shift;
    }
  }
  return bestShift;
}

void FrameEncoder::EncodeCursor(const pc::CursorPlace& cursor, std::string& out) {
  if (cursor.shown) {
    MoveTo(cursor.row, cursor.column, nullptr, out);
    if (cursorVisible_ != 1) out += kShowCursor;
    cursorVisible_ = 1;
  } else if (cursorVisible_ != 0) {
    out += kHideCursor;
    cursorVisible_ = 0;
  }
}

void FrameEncoder::Encode(const pc::Screen& screen, const pc::CursorPlace& cursor, std::string& out) {
  ConvertRows(screen);
  if (!valid_) ClearScreen(out);
  bool rowDiffers[kRows];
  int differing = 0;
  for (int r = 0; r < kRows; ++r) {
    rowDiffers[r] = !RowIs(want_[r], shown_[r]);
    differing += rowDiffers[r] ? 1 : 0;
  }
  int shift = BestShift(rowDiffers, differing);
  if (shift != 0) ScrollRows(shift, out);
  for (int r = 0; r < kRows; ++r) {
    if (shift != 0 || rowDiffers[r]) EncodeRow(r, want_[r], out);
  }
  EncodeCursor(cursor, out);
}

}  // namespace qrb
