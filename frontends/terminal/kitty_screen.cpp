#include "kitty_screen.h"

#include <zlib.h>

#include <cstring>

#include "platform/pc.h"

namespace qrb {
namespace {

// Two image ids taken in turn: the new picture is placed before the old one is deleted, so the
// terminal never shows the cells without a picture in between.
constexpr int kFirstImage = 1;
constexpr int kPlacement = 1;
// The protocol takes a picture's data in chunks of at most 4096 base64 bytes.
constexpr std::size_t kChunkBytes = 4096;
// Text compresses well at the fastest level; higher levels cost milliseconds a picture for a few
// per cent.
constexpr int kCompression = 1;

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

}  // namespace

std::string KittyScreen::Start() { return LoadFont(kDefaultFontPath, font_); }

// The page from its first row at scan line 0, 26 rows: the picture at Preset Row Scan 0, and the
// 26th row from a second picture started one row further on.
void KittyScreen::RenderPage(pc::Machine& m, uint64_t frame) {
  pc::Crtc saved = m.crtc;
  m.crtc.regs[kCrtcPresetRowScan] = static_cast<uint8_t>(saved.regs[kCrtcPresetRowScan] & ~0x1F);
  RenderFrame(m, frame, font_, top_);
  uint16_t next = static_cast<uint16_t>(pc::StartAddress(m) + pc::RowOffset(m) * 2u);
  m.crtc.regs[kCrtcStartAddressHigh] = static_cast<uint8_t>(next >> 8);
  m.crtc.regs[kCrtcStartAddressLow] = static_cast<uint8_t>(next & 0xFF);
  RenderFrame(m, frame, font_, shifted_);
  m.crtc = saved;

  rgb_.resize(static_cast<std::size_t>(kPictureWidth) * kPictureLines * 3);
  uint8_t* out = rgb_.data();
  auto copyLines = [&out](const Picture& picture, int from, int count) {
    const uint32_t* in = picture.pixels.data() + static_cast<std::size_t>(from) * kPictureWidth;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count) * kPictureWidth; ++i) {
      *out++ = static_cast<uint8_t>(in[i] >> 16);
      *out++ = static_cast<uint8_t>(in[i] >> 8);
      *out++ = static_cast<uint8_t>(in[i]);
    }
  };
  copyLines(top_, 0, kPictureHeight);
  copyLines(shifted_, kPictureHeight - kCellHeight, kPictureLines - kPictureHeight);
}

void KittyScreen::SendPicture(int image, std::string& out) {
  uLongf packedSize = compressBound(static_cast<uLong>(rgb_.size()));
  packed_.resize(packedSize);
  if (compress2(packed_.data(), &packedSize, rgb_.data(), static_cast<uLong>(rgb_.size()), kCompression) != Z_OK) {
    packedSize = 0;
  }
  std::string data;
  data.reserve(packedSize * 4 / 3 + 4);
  AppendBase64(data, packed_.data(), packedSize);
  std::size_t chunks = (data.size() + kChunkBytes - 1) / kChunkBytes;
  for (std::size_t i = 0; i < chunks; ++i) {
    out += "\x1b_G";
    if (i == 0) {
      out += "a=t,f=24,o=z,q=2,s=" + std::to_string(kPictureWidth) + ",v=" + std::to_string(kPictureLines) +
             ",i=" + std::to_string(image) + ",";
    }
    out += i + 1 < chunks ? "m=1;" : "m=0;";
    out.append(data, i * kChunkBytes, kChunkBytes);
    out += "\x1b\\";
  }
  ++picturesSent_;
}

// The picture's scan lines from presetRowScan on, 400 of them, stretched over cells 1..80 of
// rows 1..25; the cursor stays where it is.
void KittyScreen::Place(int image, int presetRowScan, std::string& out) {
  out += "\x1b[H\x1b_Ga=p,q=2,C=1,c=80,r=25,i=" + std::to_string(image) + ",p=" + std::to_string(kPlacement) +
         ",y=" + std::to_string(presetRowScan) + ",w=" + std::to_string(kPictureWidth) +
         ",h=" + std::to_string(kPictureHeight) + "\x1b\\";
}

void KittyScreen::Encode(pc::Machine& m, uint64_t /*frame*/, std::string& out) {
  bool pageChanged = !haveImage_ || m.textMemoryChanges != seenTextChanges_ || PageRegistersDiffer(m.crtc.regs, seenRegs_);
  int scan = pc::PresetRowScan(m) & (kCellHeight - 1);
  if (pageChanged) {
    int old = haveImage_ ? image_ : 0;
    image_ = image_ == kFirstImage ? kFirstImage + 1 : kFirstImage;
    // Drawn in the first half of the blink clocks: a picture sent again at every blink would send
    // while the program only waits for a key. The cursor and blinking text stand still.
    RenderPage(m, 0);
    SendPicture(image_, out);
    Place(image_, scan, out);
    if (old != 0) out += "\x1b_Ga=d,d=I,q=2,i=" + std::to_string(old) + "\x1b\\";
    haveImage_ = true;
    placed_ = true;
    placedScan_ = scan;
    seenTextChanges_ = m.textMemoryChanges;
    seenRegs_ = m.crtc.regs;
    return;
  }
  seenRegs_ = m.crtc.regs;
  if (placed_ && scan == placedScan_) return;
  Place(image_, scan, out);
  placed_ = true;
  placedScan_ = scan;
}

void KittyScreen::End(std::string& out) { out += "\x1b_Ga=d,d=A,q=2\x1b\\"; }

}  // namespace qrb
