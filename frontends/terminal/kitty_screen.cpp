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
// A page of text packs to about 9.5 KB at level 3 in a millisecond; level 1 gives 12 KB in 0.9 ms,
// level 6 7.5 KB in 3.3 ms, and a page moved by a line sends 24 of them.
constexpr int kCompression = 3;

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

// The VGA colours are built of the levels 0x00, 0x55, 0xAA and 0xFF: the top two bits of each
// component tell them apart.
constexpr std::array<uint8_t, 64> kPaletteOfLevels = [] {
  std::array<uint8_t, 64> table{};
  for (std::size_t i = 0; i < kVgaPalette.size(); ++i) {
    uint32_t c = kVgaPalette[i];
    table[((c >> 22) & 3) << 4 | ((c >> 14) & 3) << 2 | ((c >> 6) & 3)] = static_cast<uint8_t>(i);
  }
  return table;
}();

uint8_t PaletteIndex(uint32_t rgb) {
  return kPaletteOfLevels[((rgb >> 22) & 3) << 4 | ((rgb >> 14) & 3) << 2 | ((rgb >> 6) & 3)];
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

Status KittyScreen::Start() { return LoadFontChain({}, font_); }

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

  // PNG scan lines of 4-bit palette indexes, each after its filter byte (0: none).
  constexpr std::size_t kLineBytes = 1 + kPictureWidth / 2;
  lines_.assign(kLineBytes * kPictureLines, 0);
  uint8_t* out = lines_.data();
  auto copyLines = [&out](const Picture& picture, int from, int count) {
    for (int y = from; y < from + count; ++y) {
      const uint32_t* in = picture.pixels.data() + static_cast<std::size_t>(y) * kPictureWidth;
      *out++ = 0;
      for (int x = 0; x < kPictureWidth; x += 2) {
        *out++ = static_cast<uint8_t>(PaletteIndex(in[x]) << 4 | PaletteIndex(in[x + 1]));
      }
    }
  };
  copyLines(top_, 0, kPictureHeight);
  copyLines(shifted_, kPictureHeight - kCellHeight, kPictureLines - kPictureHeight);
}

void KittyScreen::SendPicture(int image, std::string& out) {
  // A PNG of 16 colours: half a byte a dot before compression, so the picture is small and
  // quick to pack.
  uLongf packedSize = compressBound(static_cast<uLong>(lines_.size()));
  std::vector<uint8_t> idat(packedSize);
  if (compress2(idat.data(), &packedSize, lines_.data(), static_cast<uLong>(lines_.size()), kCompression) != Z_OK) {
    packedSize = 0;
  }
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  packed_.assign(std::begin(kSignature), std::end(kSignature));
  auto chunk = [this](const char* type, const uint8_t* data, std::size_t size) {
    auto put32 = [this](uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) packed_.push_back(static_cast<uint8_t>(v >> shift));
    };
    put32(static_cast<uint32_t>(size));
    std::size_t start = packed_.size();
    packed_.insert(packed_.end(), type, type + 4);
    if (size > 0) packed_.insert(packed_.end(), data, data + size);
    put32(static_cast<uint32_t>(crc32(0, packed_.data() + start, static_cast<uInt>(size + 4))));
  };
  const uint8_t header[13] = {0, 0, kPictureWidth >> 8, kPictureWidth & 0xFF, 0, 0, kPictureLines >> 8,
                              kPictureLines & 0xFF, 4, 3, 0, 0, 0};  // 4-bit palette, no interlace
  chunk("IHDR", header, sizeof header);
  uint8_t palette[16 * 3];
  for (std::size_t i = 0; i < 16; ++i) {
    palette[i * 3] = static_cast<uint8_t>(kVgaPalette[i] >> 16);
    palette[i * 3 + 1] = static_cast<uint8_t>(kVgaPalette[i] >> 8);
    palette[i * 3 + 2] = static_cast<uint8_t>(kVgaPalette[i]);
  }
  chunk("PLTE", palette, sizeof palette);
  chunk("IDAT", idat.data(), packedSize);
  chunk("IEND", nullptr, 0);
  packedSize = static_cast<uLongf>(packed_.size());
  std::string data;
  data.reserve(packedSize * 4 / 3 + 4);
  AppendBase64(data, packed_.data(), packedSize);
  std::size_t chunks = (data.size() + kChunkBytes - 1) / kChunkBytes;
  for (std::size_t i = 0; i < chunks; ++i) {
    out += "\x1b_G";
    if (i == 0) {
      out += "a=t,f=100,q=2,i=" + std::to_string(image) + ",";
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

void KittyScreen::Encode(pc::Machine& m, std::string& out) {
  bool pageChanged = !haveImage_ || m.textMemoryChanges != seenTextChanges_ || PageRegistersDiffer(m.crtc.regs, seenRegs_);
  int scan = pc::PresetRowScan(m) & (kCellHeight - 1);
  if (pageChanged) {
    int old = haveImage_ ? image_ : 0;
    image_ = image_ == kFirstImage ? kFirstImage + 1 : kFirstImage;
    // Drawn in the first half of the blink clocks: a picture sent again at every blink would send
    // while the program only waits for a key. The cursor and blinking text stand still.
    RenderPage(m);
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
