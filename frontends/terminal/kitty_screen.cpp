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

  page_.clear();
  AppendIndexedLines(top_, 0, 0, kPictureWidth, kPictureHeight, page_);
  AppendIndexedLines(shifted_, 0, kPictureHeight - kCellHeight, kPictureWidth, kPictureLines - kPictureHeight, page_);
  for (int row = 0; row < kPictureRows; ++row) pageKeys_[row] = RowKey(page_.data() + row * kRowBytes, kRowBytes);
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
    EncodeIndexedPngLines(strip_, kPictureWidth, kCompression, png_);
  } else {
    EncodeIndexedPngLines(page_, kPictureWidth, kCompression, png_);
  }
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

void KittyScreen::SendBand(int stripRow, int pageRow, int rows, std::string& out) {
  const uint8_t* from = page_.data() + static_cast<std::size_t>(pageRow) * kRowBytes;
  lines_.assign(from, from + static_cast<std::size_t>(rows) * kRowBytes);
  EncodeIndexedPngLines(lines_, kPictureWidth, kBandCompression, png_);
  std::string id = std::to_string(image_);
  SendPng("a=f,r=1,X=1,x=0,f=100,q=2,i=" + id + ",y=" + std::to_string(stripRow * kCellHeight), "a=f,r=1,q=2,i=" + id, out);
  ++bandsSent_;
}

// The rows of the page that differ from the strip's where the window goes, sent as bands.
void KittyScreen::SendChanges(std::string& out) {
  int top = ChooseTop();
  if (top != stripTop_) lastMove_ = top > stripTop_ ? 1 : -1;
  int run = -1;  // the first row of the band being gathered
  for (int row = 0; row <= kPictureRows; ++row) {
    bool differs = false;
    if (row < kPictureRows) {
      std::size_t at = static_cast<std::size_t>(top + row);
      differs = stripKeys_[at] != pageKeys_[static_cast<std::size_t>(row)] ||
                std::memcmp(strip_.data() + at * kRowBytes, page_.data() + static_cast<std::size_t>(row) * kRowBytes, kRowBytes) != 0;
      if (differs) {
        std::memcpy(strip_.data() + at * kRowBytes, page_.data() + static_cast<std::size_t>(row) * kRowBytes, kRowBytes);
        stripKeys_[at] = pageKeys_[static_cast<std::size_t>(row)];
      }
    }
    if (differs && run < 0) run = row;
    if (!differs && run >= 0) {
      SendBand(top + run, run, row - run, out);
      run = -1;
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
