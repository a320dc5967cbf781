#include "frame_encoder.h"

#include <algorithm>
#include <cstring>

#include "frontends/common/utf8.h"
#include "platform/cp437.h"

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
// The terminal's own colours after a reset stand for light grey on black, as the PC's blank.
constexpr uint8_t kResetLook = 0x07;
constexpr uint8_t kMonochromeResetLook = 0x00;

// More cells than this in one changed blank run are erased rather than written.
constexpr int kEraseRunCells = 8;
// From this many changed cells a blank end of row is erased with EL rather than written.
constexpr int kEraseLineCells = 3;
// A scroll is worth it when it puts right more rows than this that would otherwise be drawn.
constexpr int kScrollGainRows = 1;
// Whole-row moves looked for: a frame moves the text by one row; a late frame may move it more.
constexpr int kMaxScrollRows = 3;

bool IsBlank(uint8_t character) { return kCp437ToUnicode[character] == U' '; }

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
  out += "\x1b[";
  if (n != 1) AppendNumber(out, n);
  out += final;
}

int CsiCost(int n, char /*final*/) { return 3 + (n != 1 ? Digits(n) : 0); }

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
    uint8_t foreground = a & kForegroundBits;
    uint8_t background = (a >> 4) & 0x07;
    looks_[a] = abilities_.depth == ColourDepth::kNone
                    ? static_cast<uint8_t>((foreground & kBrightBit) | (background != 0 ? kReverseBit : 0))
                    : static_cast<uint8_t>(foreground | background << 4);
    blank_[a] = IsBlank(static_cast<uint8_t>(a));
  }
}

FrameEncoder::Shown FrameEncoder::ShownCell(const pc::ScreenCell& cell) const {
  uint8_t look = looks_[cell.attribute];
  if (blank_[cell.character]) return {' ', static_cast<uint8_t>((look & kBackgroundBits) | kAnyForeground)};
  return {cell.character, look};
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
  uint8_t reset = mono ? kMonochromeResetLook : kResetLook;
  // Parameters for the foreground, the brightness (eight colours: bold), and the background.
  auto foregroundCode = [&](uint8_t look) {
    uint8_t fg = look & (abilities_.depth == ColourDepth::kSixteen ? 0x0F : 0x07);
    if (fg == 7) return 39;
    uint8_t ansi = AnsiColour(fg);
    return ansi < 8 ? 30 + ansi : 90 + ansi - 8;
  };
  auto backgroundCode = [&](uint8_t look) {
    uint8_t bg = (look >> 4) & 0x07;
    return bg == 0 ? 49 : 40 + AnsiColour(bg);
  };
  auto build = [&](bool fromReset, uint8_t from, std::string& params) {
    auto add = [&](int code) {
      if (!params.empty()) params += ';';
      AppendNumber(params, code);
    };
    if (fromReset) params.push_back('0');
    if (mono) {
      if ((from ^ want) & kBrightBit) add((want & kBrightBit) ? 1 : 22);
      if ((from ^ want) & kReverseBit) add((want & kReverseBit) ? 7 : 27);
      return;
    }
    if (foregroundCode(from) != foregroundCode(want)) add(foregroundCode(want));
    if (abilities_.depth == ColourDepth::kEight && ((from ^ want) & kBrightBit)) add((want & kBrightBit) ? 1 : 22);
    if (backgroundCode(from) != backgroundCode(want)) add(backgroundCode(want));
  };
  std::string viaReset;
  build(true, reset, viaReset);
  if (viaReset == "0") viaReset.clear();
  // A terminal without colours may be as old as the VT100, which knows no SGR 22 or 27: it is
  // always given a reset and what it needs after it.
  if (lookKnown_ && !mono) {
    std::string changes;
    build(false, look_, changes);
    if (changes.size() < viaReset.size()) viaReset = changes;
  }
  out += "\x1b[";
  out += viaReset;
  out += 'm';
  look_ = want;
  lookKnown_ = true;
}

int FrameEncoder::CellCost(const Shown& cell, uint8_t& look) const {
  int cost = Utf8Length(kCp437ToUnicode[cell.character]);
  bool same = (cell.look & kAnyForeground) ? (look & kBackgroundBits) == (cell.look & kBackgroundBits)
                                           : look == cell.look;
  if (!same) {
    cost += 6;  // about one SGR parameter
    look = (cell.look & kAnyForeground) ? static_cast<uint8_t>((look & kForegroundBits) | (cell.look & kBackgroundBits))
                                        : cell.look;
  }
  return cost;
}

void FrameEncoder::PutCell(int row, int column, const Shown& cell, std::string& out) {
  SetLook(cell.look, out);
  bool cornerWraps = abilities_.lastCellScrolls && row == rows_ - 1 && column == columns_ - 1;
  if (cornerWraps) out += "\x1b[?7l";
  AppendCp437(out, cell.character);
  if (cornerWraps) out += "\x1b[?7h";
  shown_[row][column] = cell;
  cursorColumn_ = column + 1 < columns_ ? column + 1 : -1;
}

// Moves the cursor the cheapest way: forward along its row (over cells rewritten as want has them,
// or with CUF), to the start of the next row, or by address.
void FrameEncoder::MoveTo(int row, int column, const Row* want, std::string& out) {
  if (cursorRow_ == row && cursorColumn_ == column) return;
  auto rewriteCost = [&](int from) {
    if (want == nullptr) return 1 << 20;
    uint8_t look = lookKnown_ ? look_ : 0xFF;
    int cost = 0;
    for (int c = from; c < column; ++c) cost += CellCost((*want)[c], look);
    return cost;
  };
  // Each way: its cost, and how to take it.
  int addressCost = 2 + (row > 0 || column > 0 ? Digits(row + 1) : 0) + (column > 0 ? 1 + Digits(column + 1) : 0) + 1;
  int best = addressCost;
  enum class Way : uint8_t { kAddress, kAlong, kRewrite, kNextRow, kNextRowRewrite, kReturn, kReturnRewrite };
  Way way = Way::kAddress;
  if (cursorRow_ == row && cursorColumn_ >= 0 && cursorColumn_ < column) {
    int along = CsiCost(column - cursorColumn_, 'C');
    if (along < best) best = along, way = Way::kAlong;
    int rewrite = rewriteCost(cursorColumn_);
    if (rewrite < best) best = rewrite, way = Way::kRewrite;
  }
  int startCost = column == 0 ? 0 : std::min(CsiCost(column, 'C'), rewriteCost(0));
  if (cursorRow_ >= 0 && cursorRow_ == row - 1 && 2 + startCost < best) {
    best = 2 + startCost;
    way = Way::kNextRow;
  }
  if (cursorRow_ == row && 1 + startCost < best) {
    best = 1 + startCost;
    way = Way::kReturn;
  }
  auto fromStart = [&]() {
    if (column == 0) return;
    if (rewriteCost(0) <= CsiCost(column, 'C')) {
      for (int c = 0; c < column; ++c) PutCell(row, c, (*want)[c], out);
    } else {
      AppendCsi(out, column, 'C');
    }
  };
  switch (way) {
    case Way::kAddress:
      out += "\x1b[";
      if (row > 0 || column > 0) AppendNumber(out, row + 1);
      if (column > 0) {
        out += ';';
        AppendNumber(out, column + 1);
      }
      out += 'H';
      break;
    case Way::kAlong:
      AppendCsi(out, column - cursorColumn_, 'C');
      break;
    case Way::kRewrite:
      for (int c = cursorColumn_; c < column; ++c) PutCell(row, c, (*want)[c], out);
      break;
    case Way::kNextRow:
    case Way::kNextRowRewrite:
      // The next row is never below the 25th, so the line feed cannot scroll.
      out += "\r\n";
      cursorRow_ = row;
      cursorColumn_ = 0;
      fromStart();
      break;
    case Way::kReturn:
    case Way::kReturnRewrite:
      out += '\r';
      cursorColumn_ = 0;
      fromStart();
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
    out += "\x1b[1;";
    AppendNumber(out, kRows);
    out += 'r';
    // Setting the region homes the cursor.
    cursorRow_ = 0;
    cursorColumn_ = 0;
  }
  int count = by > 0 ? by : -by;
  if (by > 0) {
    if (abilities_.scrollUpMany) {
      AppendCsi(out, count, 'S');
    } else {
      MoveTo(kRows - 1, 0, nullptr, out);
      for (int i = 0; i < count; ++i) out += '\n';
    }
  } else {
    if (abilities_.scrollDownMany) {
      AppendCsi(out, count, 'T');
    } else {
      MoveTo(0, 0, nullptr, out);
      for (int i = 0; i < count; ++i) out += "\x1bM";
    }
  }
  if (region) {
    out += "\x1b[r";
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

void FrameEncoder::EncodeRow(int row, const Row& want, std::string& out) {
  Row& shown = shown_[row];
  int first = 0;
  while (first < kColumns && want[first] == shown[first]) ++first;
  if (first == kColumns) return;
  int last = kColumns - 1;
  while (want[last] == shown[last]) --last;

  // Erasing fills with the terminal's own background, or with the current one where it has back
  // colour erase; past the 80th column that would colour cells the PC does not have.
  auto erasable = [&](const Shown& cell) {
    if (!(cell.look & kAnyForeground)) return false;
    if ((cell.look & kBackgroundBits) == 0) return true;
    return abilities_.backColourErase && abilities_.depth != ColourDepth::kNone;
  };
  // A blank end of the row goes with EL where it holds enough changed cells.
  int tail = kColumns;
  if (erasable(want[kColumns - 1]) && (columns_ == kColumns || (want[kColumns - 1].look & kBackgroundBits) == 0)) {
    while (tail > 0 && want[tail - 1] == want[kColumns - 1]) --tail;
  }
  int changedInTail = 0;
  for (int c = tail; c < kColumns; ++c) changedInTail += want[c] == shown[c] ? 0 : 1;
  bool eraseTail = changedInTail >= kEraseLineCells;
  int end = eraseTail ? std::min(last, tail - 1) : last;

  for (int c = first; c <= end;) {
    if (want[c] == shown[c]) {
      ++c;
      continue;
    }
    int run = 1;
    while (c + run <= end && want[c + run] == want[c]) ++run;
    // A blank run goes as a repeated blank where the terminal repeats: as short as an erase, and
    // it leaves the cursor after the run, where an erase would need a move past it.
    bool repeatBlank = abilities_.repeatCharacter && want[c].character == ' ';
    if (run > kEraseRunCells && erasable(want[c]) && abilities_.eraseCharacters && !repeatBlank) {
      MoveTo(row, c, &want, out);
      SetLook(want[c].look, out);
      AppendCsi(out, run, 'X');
      for (int i = 0; i < run; ++i) shown[c + i] = want[c];
      c += run;
      continue;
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
      if (repeats > 0 && CsiCost(repeats, 'b') < repeats) {
        AppendCsi(out, repeats, 'b');
        for (int i = 1; i <= repeats; ++i) shown[c + i] = want[c];
        cursorColumn_ = c + 1 + repeats < columns_ ? c + 1 + repeats : -1;
        c += 1 + repeats;
        continue;
      }
    }
    ++c;
  }
  if (eraseTail) {
    MoveTo(row, tail, &want, out);
    SetLook(want[tail].look, out);
    out += "\x1b[K";
    for (int c = tail; c < kColumns; ++c) shown[c] = want[tail];
  }
}

void FrameEncoder::Encode(const pc::Screen& screen, const pc::CursorPlace& cursor, std::string& out) {
  // Rows are converted where the PC's cells changed since the last frame; a glide's frame moves
  // every row, a banner's only one.
  // A row the glide moved by one is taken as converted from its old place.
  Row* want = want_;
  constexpr std::size_t kRowCells = sizeof(pc::ScreenCell) * kColumns;
  auto lastRow = [&](const pc::Screen& from, int r) { return &from[static_cast<std::size_t>(r * kColumns)]; };
  bool moved = false;
  if (converted_) {
    const pc::ScreenCell* top = lastRow(screen, 0);
    const pc::ScreenCell* bottom = lastRow(screen, kRows - 1);
    moved = std::memcmp(top, lastRow(last_, 0), kRowCells) != 0 ||
            std::memcmp(bottom, lastRow(last_, kRows - 1), kRowCells) != 0;
  }
  if (moved) {
    std::memcpy(previousWant_, want_, sizeof want_);
    previousLast_ = last_;
  }
  for (int r = 0; r < kRows; ++r) {
    const pc::ScreenCell* cells = lastRow(screen, r);
    pc::ScreenCell* last = &last_[static_cast<std::size_t>(r * kColumns)];
    if (converted_ && std::memcmp(cells, last, kRowCells) == 0) continue;
    std::memcpy(last, cells, kRowCells);
    if (moved && r + 1 < kRows && std::memcmp(cells, lastRow(previousLast_, r + 1), kRowCells) == 0) {
      std::memcpy(want[r], previousWant_[r + 1], sizeof(Row));
    } else if (moved && r > 0 && std::memcmp(cells, lastRow(previousLast_, r - 1), kRowCells) == 0) {
      std::memcpy(want[r], previousWant_[r - 1], sizeof(Row));
    } else {
      for (int c = 0; c < kColumns; ++c) want[r][c] = ShownCell(cells[c]);
    }
  }
  converted_ = true;
  if (!valid_) {
    out += "\x1b[m\x1b[H\x1b[2J";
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
  auto rowIs = [](const Row& a, const Row& b) { return std::memcmp(a, b, sizeof(Row)) == 0; };
  bool rowDiffers[kRows];
  int differing = 0;
  for (int r = 0; r < kRows; ++r) {
    rowDiffers[r] = !rowIs(want[r], shown_[r]);
    differing += rowDiffers[r] ? 1 : 0;
  }
  int bestShift = 0;
  int bestGain = kScrollGainRows;
  if (differing > kScrollGainRows && (abilities_.scrollRegion || rows_ == kRows)) {
    Row blankRow;
    std::fill(std::begin(blankRow), std::end(blankRow), Shown{' ', kAnyForeground});
    for (int shift = -kMaxScrollRows; shift <= kMaxScrollRows; ++shift) {
      if (shift == 0) continue;
      int gain = 0;
      for (int r = 0; r < kRows; ++r) {
        // A row scrolled in from outside comes in blank.
        bool inside = r + shift >= 0 && r + shift < kRows;
        bool after = rowIs(want[r], inside ? shown_[r + shift] : blankRow);
        gain += (after ? 1 : 0) - (rowDiffers[r] ? 0 : 1);
      }
      if (gain > bestGain) {
        bestGain = gain;
        bestShift = shift;
      }
    }
  }
  if (bestShift != 0) ScrollRows(bestShift, out);
  for (int r = 0; r < kRows; ++r) {
    if (bestShift != 0 || rowDiffers[r]) EncodeRow(r, want[r], out);
  }

  if (cursor.shown) {
    MoveTo(cursor.row, cursor.column, nullptr, out);
    if (cursorVisible_ != 1) out += "\x1b[?25h";
    cursorVisible_ = 1;
  } else if (cursorVisible_ != 0) {
    out += "\x1b[?25l";
    cursorVisible_ = 0;
  }
}

}  // namespace qrb
