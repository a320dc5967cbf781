#include "kitty_screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "frontends/picture/png_file.h"
#include "platform/pc.h"

namespace qrb {
namespace {

// Two image ids taken in turn: a new whole picture is placed before the old one is deleted, so
// the terminal never shows the cells without a picture in between.
constexpr int kFirstImage = 1;
constexpr int kPlacement = 1;
// The protocol takes a picture's data in chunks of at most 4096 base64 bytes.
constexpr std::size_t kChunkBytes = 4096;
// A page of text packs to about 9.5 KB at level 3 in a millisecond; level 1 gives 12 KB in 0.9 ms,
// level 6 7.5 KB in 3.3 ms. A band of a row or two is quick to pack at any level.
constexpr int kCompression = 3;
constexpr int kBandCompression = 6;
// Rows whose changed cells start and end within this many columns of each other go in one band.
constexpr int kBandSlack = 8;

void AppendBase64(std::string& out, const uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < size) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16 | (i + 1 < size ? static_cast<uint32_t>(data[i + 1]) << 8 : 0u);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

uint64_t RowKey(const uint8_t* row, std::size_t size) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(row), size));
}

// The value of key in a graphics answer's control data ("Gi=32,p=1;OK"), or -1.
long AnswerKey(std::string_view control, char key) {
  for (std::size_t at = 0; at < control.size();) {
    std::size_t end = control.find(',', at);
    if (end == std::string_view::npos) end = control.size();
    std::string_view field = control.substr(at, end - at);
    if (field.size() > 2 && field[0] == key && field[1] == '=') return std::strtol(std::string(field.substr(2)).c_str(), nullptr, 10);
    at = end + 1;
  }
  return -1;
}

}  // namespace

Status KittyScreen::Start() { return LoadFontChain({}, font_); }

std::string KittyScreen::EditProbe() {
  std::string id = std::to_string(kProbeImage);
  // One black dot as 24-bit RGB, kept (errors only answered), edited (answered), deleted.
  return "\x1b_Ga=t,t=d,f=24,s=1,v=1,q=1,i=" + id + ";AAAA\x1b\\" +
         "\x1b_Ga=f,r=1,x=0,y=0,s=1,v=1,f=24,i=" + id + ";AAAA\x1b\\" +
         "\x1b_Ga=d,d=I,q=2,i=" + id + "\x1b\\";
}

bool KittyScreen::EditAnswered(const std::vector<std::string>& answers) {
  for (const std::string& answer : answers) {
    if (answer.size() < 2 || answer[0] != 'G') continue;
    std::string_view body = std::string_view(answer).substr(1);
    std::size_t semicolon = body.find(';');
    if (semicolon == std::string_view::npos) continue;
    if (AnswerKey(body.substr(0, semicolon), 'i') != kProbeImage) continue;
    if (body.substr(semicolon + 1) == "OK") return true;
  }
  return false;
}

void KittyScreen::SetEditing(bool editing) { editing_ = editing; }

// What each cell of the page's 26 rows shows: its character, its attribute, and whether the cursor
// is on it; the cursor's shape, which every cell's picture depends on, starts the cache afresh.
void KittyScreen::ReadCells(const pc::Machine& m) {
  const auto& regs = m.crtc.regs;
  int shape = (regs[kCrtcCursorStart] & kCursorScanLineBits) << 8 | (regs[kCrtcCursorEnd] & kCursorScanLineBits);
  if (shape != cursorShape_) {
    cursorShape_ = shape;
    cellSlot_.assign(kCellKinds, -1);
    cellDots_.clear();
  }
  bool cursorShown = !pc::CursorHidden(m);  // in the blink's first half
  auto cursorAt = static_cast<uint16_t>((pc::CursorCell(m) * 2u) & (kTextMemorySize - 1u));
  for (int row = 0; row < kPictureRows; ++row) {
    uint32_t* cells = pageCells_.data() + static_cast<std::size_t>(row) * pc::kScreenColumns;
    for (int column = 0; column < pc::kScreenColumns; ++column) {
      uint16_t at = pc::DisplayCellOffset(m, row, column);
      bool cursor = cursorShown && at == cursorAt;
      cells[column] = kKnownCell | static_cast<uint32_t>(cursor) << 16 | static_cast<uint32_t>(m.textMemory[at + 1u]) << 8 | m.textMemory[at];
    }
    pageKeys_[static_cast<std::size_t>(row)] =
        RowKey(reinterpret_cast<const uint8_t*>(cells), pc::kScreenColumns * sizeof(uint32_t)) | 1;  // never 0
  }
}

// The cells' pictures not yet kept, from pictures of the page drawn by the renderer: the page
// from its first row at scan line 0 for rows 0..24, and for the 26th row a second picture started
// one row further on. Frame 0: both blink clocks in their first half, so that a picture sent again
// at every blink would not send while the program only waits for a key.
void KittyScreen::KeepCells(pc::Machine& m, const std::vector<int>& rows) {
  bool top = false, next = false;
  for (int row : rows) {
    const uint32_t* cells = pageCells_.data() + static_cast<std::size_t>(row) * pc::kScreenColumns;
    for (int column = 0; column < pc::kScreenColumns; ++column) {
      if (cellSlot_[cells[column] & (kCellKinds - 1)] >= 0) continue;
      (row < kPictureRows - 1 ? top : next) = true;
    }
  }
  if (!top && !next) return;
  pc::Crtc saved = m.crtc;
  m.crtc.regs[kCrtcPresetRowScan] = static_cast<uint8_t>(saved.regs[kCrtcPresetRowScan] & ~kPresetRowScanBits);
  if (top) {
    RenderFrame(m, 0, font_, drawn_);
    for (int row = 0; row < kPictureRows - 1; ++row) KeepRow(drawn_, row, row);
  }
  if (next) {
    uint16_t start = static_cast<uint16_t>(pc::StartAddress(m) + pc::RowOffset(m) * 2u);
    m.crtc.regs[kCrtcStartAddressHigh] = static_cast<uint8_t>(start >> 8);
    m.crtc.regs[kCrtcStartAddressLow] = static_cast<uint8_t>(start & 0xFF);
    RenderFrame(m, 0, font_, drawn_);
    KeepRow(drawn_, kPictureRows - 2, kPictureRows - 1);
  }
  m.crtc = saved;
}

// Keeps the pictures of the cells of the page's row pageRow, drawn at row drawnRow of picture.
void KittyScreen::KeepRow(const Picture& picture, int drawnRow, int pageRow) {
  const uint32_t* cells = pageCells_.data() + static_cast<std::size_t>(pageRow) * pc::kScreenColumns;
  for (int column = 0; column < pc::kScreenColumns; ++column) {
    int32_t& slot = cellSlot_[cells[column] & (kCellKinds - 1)];
    if (slot >= 0) continue;
    slot = static_cast<int32_t>(cellDots_.size() / kCellDots);
    for (int line = 0; line < kCellHeight; ++line) {
      const uint32_t* in = picture.pixels.data() + static_cast<std::size_t>(drawnRow * kCellHeight + line) * kPictureWidth + column * kCellWidth;
      for (int dot = 0; dot < kCellWidth; ++dot) cellDots_.push_back(VgaPaletteIndex(in[dot]));
    }
  }
}

// The page's rows, a dot a byte as palette indexes, put together from the cells' pictures.
void KittyScreen::DrawRows(pc::Machine& m, const std::vector<int>& rows) {
  KeepCells(m, rows);
  page_.resize(kPageBytes);
  for (int row : rows) {
    const uint32_t* cells = pageCells_.data() + static_cast<std::size_t>(row) * pc::kScreenColumns;
    uint8_t* out = page_.data() + static_cast<std::size_t>(row) * kRowBytes;
    for (int column = 0; column < pc::kScreenColumns; ++column) {
      const uint8_t* dots = cellDots_.data() + static_cast<std::size_t>(cellSlot_[cells[column] & (kCellKinds - 1)]) * kCellDots;
      for (int line = 0; line < kCellHeight; ++line) {
        std::memcpy(out + static_cast<std::size_t>(line) * kPictureWidth + column * kCellWidth, dots + line * kCellWidth, kCellWidth);
      }
    }
  }
}

// PNG scan lines of dots x..x+width-1 of lines scan lines at from (a dot a byte, kPictureWidth a
// line): each its filter byte (0: none), then two dots a byte.
void KittyScreen::PackLines(const uint8_t* from, int x, int width, int lines) {
  lines_.clear();
  for (int line = 0; line < lines; ++line) {
    const uint8_t* in = from + static_cast<std::size_t>(line) * kPictureWidth + x;
    lines_.push_back(0);
    for (int dot = 0; dot < width; dot += 2) {
      lines_.push_back(static_cast<uint8_t>(in[dot] << 4 | (dot + 1 < width ? in[dot + 1] : 0)));
    }
  }
}

// The data of a PNG in png_, base64 in chunks, the first with keys, the others with more (an
// edit's chunks each say what they edit).
void KittyScreen::SendPng(std::string_view keys, std::string_view more, std::string& out) {
  base64_.clear();
  AppendBase64(base64_, png_.data(), png_.size());
  std::size_t chunks = (base64_.size() + kChunkBytes - 1) / kChunkBytes;
  for (std::size_t i = 0; i < chunks; ++i) {
    out += "\x1b_G";
    out += i == 0 ? keys : more;
    if (!out.ends_with('G')) out += ',';
    out += i + 1 < chunks ? "m=1;" : "m=0;";
    out.append(base64_, i * kChunkBytes, kChunkBytes);
    out += "\x1b\\";
  }
}

// A new image under the other id: the page alone, or, for an editing terminal, the strip with the
// page at its top.
void KittyScreen::SendWhole(int presetRowScan, std::string& out) {
  int old = haveImage_ ? image_ : 0;
  image_ = image_ == kFirstImage ? kFirstImage + 1 : kFirstImage;
  if (editing_) {
    strip_.assign(kRowBytes * kStripRows, 0);
    std::copy(page_.begin(), page_.end(), strip_.begin());
    // The rest of the strip is black, and no row of cells is known to look so.
    stripKeys_.assign(kStripRows, 0);
    std::copy(pageKeys_.begin(), pageKeys_.end(), stripKeys_.begin());
    stripCells_.assign(static_cast<std::size_t>(kStripRows) * pc::kScreenColumns, 0);
    std::copy(pageCells_.begin(), pageCells_.end(), stripCells_.begin());
    PackLines(strip_.data(), 0, kPictureWidth, kStripRows * kCellHeight);
  } else {
    PackLines(page_.data(), 0, kPictureWidth, kPictureLines);
  }
  EncodeIndexedPngLines(lines_, kPictureWidth, kCompression, png_);
  SendPng("a=t,f=100,q=2,i=" + std::to_string(image_), "", out);
  ++picturesSent_;
  stripTop_ = 0;
  imageEdits_ = editing_;
  haveImage_ = true;
  placed_ = false;
  Place(presetRowScan, out);
  if (old != 0) out += "\x1b_Ga=d,d=I,q=2,i=" + std::to_string(old) + "\x1b\\";
}

// The window's place along the strip that leaves the fewest rows to send: where the page is the
// old one moved by whole rows, the window moves with it. When no place saves half the page, the
// window starts again at the strip's end it last moved away from, to have the whole strip to move
// along.
int KittyScreen::ChooseTop() const {
  constexpr int kLast = kStripRows - kPictureRows;
  auto cost = [this](int top) {
    int differ = 0;
    for (int row = 0; row < kPictureRows; ++row) differ += stripKeys_[static_cast<std::size_t>(top + row)] != pageKeys_[static_cast<std::size_t>(row)];
    return differ;
  };
  int best = stripTop_;
  int bestCost = cost(stripTop_);
  for (int top = 0; top <= kLast; ++top) {
    int c = cost(top);
    if (c < bestCost || (c == bestCost && std::abs(top - stripTop_) < std::abs(best - stripTop_))) {
      best = top;
      bestCost = c;
    }
  }
  if (bestCost > kPictureRows / 2) return lastMove_ >= 0 ? 0 : kLast;
  return best;
}

// A band: the page's rows from pageRow, the cells of columns first..last, onto the strip's rows
// from stripRow.
void KittyScreen::SendBand(int stripRow, int pageRow, int rows, int first, int last, std::string& out) {
  PackLines(page_.data() + static_cast<std::size_t>(pageRow) * kRowBytes, first * kCellWidth, (last - first + 1) * kCellWidth,
            rows * kCellHeight);
  EncodeIndexedPngLines(lines_, (last - first + 1) * kCellWidth, kBandCompression, png_);
  std::string id = std::to_string(image_);
  SendPng("a=f,r=1,X=1,f=100,q=2,i=" + id + ",x=" + std::to_string(first * kCellWidth) + ",y=" + std::to_string(stripRow * kCellHeight),
          "a=f,r=1,q=2,i=" + id, out);
  ++bandsSent_;
}

// The columns of the cells where a page row differs from a strip row: first > last when none does.
std::pair<int, int> KittyScreen::Differing(const uint8_t* strip, const uint8_t* page) {
  int first = pc::kScreenColumns, last = -1;
  for (int line = 0; line < kCellHeight; ++line) {
    const uint8_t* a = strip + static_cast<std::size_t>(line) * kPictureWidth;
    const uint8_t* b = page + static_cast<std::size_t>(line) * kPictureWidth;
    if (std::memcmp(a, b, kPictureWidth) == 0) continue;
    int x = 0;
    while (a[x] == b[x]) ++x;
    int end = kPictureWidth - 1;
    while (a[end] == b[end]) --end;
    first = std::min(first, x / kCellWidth);
    last = std::max(last, end / kCellWidth);
  }
  return {first, last};
}

// The rows of the page that differ from the strip's where the window goes, sent as bands: a run of
// rows whose changed cells are about the same columns is one band of those columns.
void KittyScreen::SendChanges(pc::Machine& m, std::string& out) {
  int top = ChooseTop();
  if (top != stripTop_) lastMove_ = top > stripTop_ ? 1 : -1;
  changed_.clear();
  for (int row = 0; row < kPictureRows; ++row) {
    std::size_t at = static_cast<std::size_t>(top + row);
    if (stripKeys_[at] == pageKeys_[static_cast<std::size_t>(row)] &&
        std::equal(pageCells_.begin() + row * pc::kScreenColumns, pageCells_.begin() + (row + 1) * pc::kScreenColumns,
                   stripCells_.begin() + static_cast<std::ptrdiff_t>(at * pc::kScreenColumns))) {
      continue;
    }
    changed_.push_back(row);
    stripKeys_[at] = pageKeys_[static_cast<std::size_t>(row)];
    std::copy(pageCells_.begin() + row * pc::kScreenColumns, pageCells_.begin() + (row + 1) * pc::kScreenColumns,
              stripCells_.begin() + static_cast<std::ptrdiff_t>(at * pc::kScreenColumns));
  }
  DrawRows(m, changed_);
  int run = -1, first = 0, last = 0, end = -1;  // the band being gathered: rows run..end-1
  changed_.push_back(kPictureRows + 1);  // ends the last band
  for (int row : changed_) {
    std::pair<int, int> columns{pc::kScreenColumns, -1};
    if (row < kPictureRows) {
      uint8_t* held = strip_.data() + static_cast<std::size_t>(top + row) * kRowBytes;
      const uint8_t* now = page_.data() + static_cast<std::size_t>(row) * kRowBytes;
      columns = Differing(held, now);
      std::memcpy(held, now, kRowBytes);
    }
    bool differs = columns.first <= columns.second;
    bool joins = differs && run >= 0 && row == end && std::abs(columns.first - first) <= kBandSlack &&
                 std::abs(columns.second - last) <= kBandSlack;
    if (run >= 0 && !joins) {
      SendBand(top + run, run, end - run, first, last, out);
      run = -1;
    }
    if (differs && run < 0) {
      run = row;
      first = columns.first;
      last = columns.second;
    } else if (joins) {
      first = std::min(first, columns.first);
      last = std::max(last, columns.second);
    }
    if (differs) end = row + 1;
  }
  stripTop_ = top;
}

// The strip's scan lines from the window's top and presetRowScan on, 400 of them, stretched over
// cells 1..80 of rows 1..25; the cursor stays where it is.
void KittyScreen::Place(int presetRowScan, std::string& out) {
  int top = imageEdits_ ? stripTop_ : 0;
  out += "\x1b[H\x1b_Ga=p,q=2,C=1,c=80,r=25,i=" + std::to_string(image_) + ",p=" + std::to_string(kPlacement) +
         ",y=" + std::to_string(top * kCellHeight + presetRowScan) + ",w=" + std::to_string(kPictureWidth) +
         ",h=" + std::to_string(kPictureHeight) + "\x1b\\";
  placed_ = true;
  placedScan_ = presetRowScan;
  placedTop_ = top;
}

void KittyScreen::Encode(pc::Machine& m, std::string& out) {
  bool whole = !haveImage_ || imageEdits_ != editing_;
  bool pageChanged = whole || shownPage_.Changed(m, 0);
  int scan = pc::PresetRowScan(m) & (kCellHeight - 1);
  if (pageChanged) {
    shownPage_.Remember(m, 0);
    ReadCells(m);
    if (whole || !editing_) {
      DrawRows(m, allRows_);
      SendWhole(scan, out);
      return;
    }
    SendChanges(m, out);
    // The terminal shows an edit once the picture is placed again.
    placed_ = false;
  }
  if (placed_ && scan == placedScan_ && stripTop_ == placedTop_) return;
  Place(scan, out);
}

void KittyScreen::End(std::string& out) { out += "\x1b_Ga=d,d=A,q=2\x1b\\"; }

void KittyScreen::Hide(std::string& out) { out += "\x1b_Ga=d,d=a,q=2\x1b\\"; }

}  // namespace qrb
