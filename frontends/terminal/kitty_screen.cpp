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

// The registers whose change redraws the page; the Preset Row Scan only moves it.
bool PageRegistersDiffer(const std::array<uint8_t, pc::kCrtcRegisterCount>& a,
                         const std::array<uint8_t, pc::kCrtcRegisterCount>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i != kCrtcPresetRowScan && a[i] != b[i]) return true;
  }
  return false;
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

// The page from its first row at scan line 0, 26 rows: the picture at Preset Row Scan 0, and the
// 26th row from a second picture started one row further on.
void KittyScreen::RenderPage(pc::Machine& m) {
  pc::Crtc saved = m.crtc;
  m.crtc.regs[kCrtcPresetRowScan] = static_cast<uint8_t>(saved.regs[kCrtcPresetRowScan] & ~kPresetRowScanBits);
  RenderFrame(m, 0, font_, top_);  // frame 0: both blink clocks in their first half
  uint16_t next = static_cast<uint16_t>(pc::StartAddress(m) + pc::RowOffset(m) * 2u);
  m.crtc.regs[kCrtcStartAddressHigh] = static_cast<uint8_t>(next >> 8);
  m.crtc.regs[kCrtcStartAddressLow] = static_cast<uint8_t>(next & 0xFF);
  RenderFrame(m, 0, font_, shifted_);
  m.crtc = saved;

  // A dot a byte, as palette indexes: text runs in few colours, so the last colour's index is kept.
  page_.resize(kPageBytes);
  uint32_t lastRgb = kVgaPalette[0];
  uint8_t lastIndex = 0;
  auto convert = [&](const Picture& picture, int from, int lines, uint8_t* out) {
    const uint32_t* in = picture.pixels.data() + static_cast<std::size_t>(from) * kPictureWidth;
    for (std::size_t i = 0; i < static_cast<std::size_t>(lines) * kPictureWidth; ++i) {
      if (in[i] != lastRgb) {
        lastRgb = in[i];
        lastIndex = VgaPaletteIndex(lastRgb);
      }
      out[i] = lastIndex;
    }
  };
  convert(top_, 0, kPictureHeight, page_.data());
  convert(shifted_, kPictureHeight - kCellHeight, kPictureLines - kPictureHeight, page_.data() + kPictureHeight * kPictureWidth);
  for (int row = 0; row < kPictureRows; ++row) pageKeys_[static_cast<std::size_t>(row)] = RowKey(page_.data() + row * kRowBytes, kRowBytes);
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
    stripKeys_.assign(kStripRows, RowKey(strip_.data() + kRowBytes * kPictureRows, kRowBytes));
    std::copy(pageKeys_.begin(), pageKeys_.end(), stripKeys_.begin());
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
void KittyScreen::SendChanges(std::string& out) {
  int top = ChooseTop();
  if (top != stripTop_) lastMove_ = top > stripTop_ ? 1 : -1;
  int run = -1, first = 0, last = 0;  // the band being gathered
  for (int row = 0; row <= kPictureRows; ++row) {
    std::pair<int, int> columns{pc::kScreenColumns, -1};
    if (row < kPictureRows) {
      uint8_t* held = strip_.data() + static_cast<std::size_t>(top + row) * kRowBytes;
      const uint8_t* now = page_.data() + static_cast<std::size_t>(row) * kRowBytes;
      if (stripKeys_[static_cast<std::size_t>(top + row)] != pageKeys_[static_cast<std::size_t>(row)] || std::memcmp(held, now, kRowBytes) != 0) {
        columns = Differing(held, now);
        std::memcpy(held, now, kRowBytes);
        stripKeys_[static_cast<std::size_t>(top + row)] = pageKeys_[static_cast<std::size_t>(row)];
      }
    }
    bool differs = columns.first <= columns.second;
    bool joins = differs && run >= 0 && std::abs(columns.first - first) <= kBandSlack && std::abs(columns.second - last) <= kBandSlack;
    if (run >= 0 && !joins) {
      SendBand(top + run, run, row - run, first, last, out);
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
  bool pageChanged = whole || m.textMemoryChanges != seenTextChanges_ || PageRegistersDiffer(m.crtc.regs, seenRegs_);
  int scan = pc::PresetRowScan(m) & (kCellHeight - 1);
  seenRegs_ = m.crtc.regs;
  if (pageChanged) {
    seenTextChanges_ = m.textMemoryChanges;
    // Drawn in the first half of the blink clocks: a picture sent again at every blink would send
    // while the program only waits for a key. The cursor and blinking text stand still.
    RenderPage(m);
    if (whole || !editing_) {
      SendWhole(scan, out);
      return;
    }
    SendChanges(out);
    placed_ = false;
  }
  if (placed_ && scan == placedScan_ && stripTop_ == placedTop_) return;
  Place(scan, out);
}

void KittyScreen::End(std::string& out) { out += "\x1b_Ga=d,d=A,q=2\x1b\\"; }

}  // namespace qrb
