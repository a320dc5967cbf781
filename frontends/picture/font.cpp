#include "font.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "frontends/common/host_file.h"
#include "frontends/common/utf8.h"
#include "platform/cp437.h"

namespace qrb {
namespace {

// No font comes near this; a larger stream is a damaged or hostile file, not a font.
constexpr std::size_t kMaxFontBytes = 64u << 20;

constexpr uint8_t kGzipMagic[] = {0x1F, 0x8B};

bool StartsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The owner of a zlib inflate stream: inflateEnd runs however the inflation ends.
class GzipInflater {
 public:
  GzipInflater() { ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
  ~GzipInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  Status Inflate(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    if (!ready_) return Status::Failure("zlib could not start inflating");
    stream_.next_in = const_cast<Bytef*>(in.data());
    stream_.avail_in = static_cast<uInt>(in.size());
    std::array<uint8_t, 16384> chunk{};
    for (;;) {
      stream_.next_out = chunk.data();
      stream_.avail_out = static_cast<uInt>(chunk.size());
      int status = inflate(&stream_, Z_NO_FLUSH);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream_.avail_out));
      if (out.size() > kMaxFontBytes) return Status::Failure("the gzip stream inflates to more than any font");
      if (status == Z_STREAM_END) return {};
      if (status == Z_BUF_ERROR && stream_.avail_in == 0) return Status::Failure("the gzip stream is cut short");
      if (status != Z_OK) {
        return Status::Failure(std::string("the gzip stream is damaged: ") +
                               (stream_.msg != nullptr ? stream_.msg : "zlib error"));
      }
    }
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// Code points wanted, each with the PC byte it draws; U+0020 is wanted twice (0x00 and 0x20).
class Cp437Targets {
 public:
  Cp437Targets() {
    for (int b = 0; b < 256; ++b) targets_.push_back({kCp437ToUnicode[static_cast<std::size_t>(b)], static_cast<uint8_t>(b)});
    std::sort(targets_.begin(), targets_.end());
  }

  // Gives glyph to every byte that shows code point cp and has none yet.
  void Offer(char32_t cp, std::span<const uint8_t> glyph, Font& font) {
    auto it = std::lower_bound(targets_.begin(), targets_.end(), std::pair<char32_t, uint8_t>{cp, 0});
    for (; it != targets_.end() && it->first == cp; ++it) {
      if (found_[it->second]) continue;
      found_[it->second] = true;
      std::copy(glyph.begin(), glyph.end(), font.glyphs[it->second].begin());
    }
  }

  bool Wants(char32_t cp) const {
    auto it = std::lower_bound(targets_.begin(), targets_.end(), std::pair<char32_t, uint8_t>{cp, 0});
    return it != targets_.end() && it->first == cp;
  }

  void ListMissing(Font& font) const {
    font.missing.clear();
    for (int b = 0; b < 256; ++b) {
      if (!found_[static_cast<std::size_t>(b)]) font.missing.push_back(static_cast<uint8_t>(b));
    }
  }

 private:
  std::vector<std::pair<char32_t, uint8_t>> targets_;
  std::array<bool, 256> found_{};
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// GNU Unifont's format: one glyph a line, "XXXX:" and 32 hex digits (8 wide) or 64 (16 wide).
Status ParseHexFont(std::span<const uint8_t> bytes, Font& font) {
  Cp437Targets targets;
  std::size_t pos = 0;
  std::size_t lineNumber = 0;
  while (pos < bytes.size()) {
    std::size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    std::string_view line(reinterpret_cast<const char*>(bytes.data()) + pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;

    std::size_t colon = line.find(':');
    std::string_view key = line.substr(0, colon);
    std::string_view digits = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    bool good = colon != std::string_view::npos && !key.empty() && key.size() <= 6 &&
                (digits.size() == 32 || digits.size() == 64);
    char32_t cp = 0;
    for (char c : key) {
      int d = HexDigit(c);
      good = good && d >= 0;
      cp = cp << 4 | static_cast<char32_t>(d & 0xF);
    }
    for (char c : digits) good = good && HexDigit(c) >= 0;
    if (!good) {
      return Status::Failure("not a PSF console font, and line " + std::to_string(lineNumber) +
             " is no .hex glyph (a code point, ':' and 32 or 64 hex digits)");
    }
    // A 16-wide glyph cannot be drawn in an 8-wide cell: such a character stays missing.
    if (digits.size() != 32 || !targets.Wants(cp)) continue;
    std::array<uint8_t, kGlyphHeight> glyph{};
    for (int row = 0; row < kGlyphHeight; ++row) {
      glyph[static_cast<std::size_t>(row)] =
          static_cast<uint8_t>(HexDigit(digits[static_cast<std::size_t>(row) * 2]) << 4 |
                               HexDigit(digits[static_cast<std::size_t>(row) * 2 + 1]));
    }
    targets.Offer(cp, glyph, font);
  }
  targets.ListMissing(font);
  return {};
}

uint32_t Le32(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

Status SizeRefusal(uint32_t width, uint32_t height) {
  return Status::Failure("the font's glyphs are " + std::to_string(width) + "x" + std::to_string(height) +
                         "; the VGA text mode draws 8x16 characters");
}

// The glyphs, and for each glyph the code points it shows (empty without a Unicode table).
struct ConsoleFont {
  std::span<const uint8_t> glyphBytes;
  std::size_t glyphCount = 0;
  bool hasTable = false;
  std::vector<std::vector<char32_t>> codePoints;
};

Status ParsePsf1(std::span<const uint8_t> bytes, ConsoleFont& out) {
  if (bytes.size() < 4) return Status::Failure("the PSF1 header is cut short");
  uint8_t mode = bytes[2];
  uint8_t height = bytes[3];
  if (height != kGlyphHeight) return SizeRefusal(8, height);
  out.glyphCount = (mode & 0x01) != 0 ? 512 : 256;
  out.hasTable = (mode & 0x06) != 0;
  std::size_t glyphEnd = 4 + out.glyphCount * kGlyphHeight;
  if (bytes.size() < glyphEnd) return Status::Failure("the PSF1 font's glyphs are cut short");
  out.glyphBytes = bytes.subspan(4, out.glyphCount * kGlyphHeight);
  if (!out.hasTable) return {};
  // Per glyph: 16-bit code points up to 0xFFFF; 0xFFFE begins the sequences, which are skipped.
  std::size_t at = glyphEnd;
  out.codePoints.resize(out.glyphCount);
  for (std::size_t g = 0; g < out.glyphCount; ++g) {
    bool inSequences = false;
    for (;;) {
      if (at + 2 > bytes.size()) return Status::Failure("the PSF1 font's Unicode table is cut short");
      auto value = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
      at += 2;
      if (value == 0xFFFF) break;
      if (value == 0xFFFE) inSequences = true;
      if (!inSequences) out.codePoints[g].push_back(value);
    }
  }
  return {};
}

Status ParsePsf2(std::span<const uint8_t> bytes, ConsoleFont& out) {
  if (bytes.size() < 32) return Status::Failure("the PSF2 header is cut short");
  uint32_t headerSize = Le32(bytes, 8);
  uint32_t flags = Le32(bytes, 12);
  uint32_t length = Le32(bytes, 16);
  uint32_t charSize = Le32(bytes, 20);
  uint32_t height = Le32(bytes, 24);
  uint32_t width = Le32(bytes, 28);
  if (width != kGlyphWidth || height != kGlyphHeight) return SizeRefusal(width, height);
  if (charSize != kGlyphHeight) return Status::Failure("the PSF2 font's glyph size does not match its 8x16 glyphs");
  if (length == 0 || length > 65536) return Status::Failure("the PSF2 font claims " + std::to_string(length) + " glyphs");
  uint64_t glyphEnd = static_cast<uint64_t>(headerSize) + static_cast<uint64_t>(length) * charSize;
  if (headerSize < 32 || glyphEnd > bytes.size()) return Status::Failure("the PSF2 font's glyphs are cut short");
  out.glyphCount = length;
  out.glyphBytes = bytes.subspan(headerSize, static_cast<std::size_t>(length) * charSize);
  out.hasTable = (flags & 0x01) != 0;
  if (!out.hasTable) return {};
  // Per glyph: UTF-8 code points up to 0xFF; 0xFE begins the sequences, which are skipped.
  std::size_t at = static_cast<std::size_t>(glyphEnd);
  out.codePoints.resize(out.glyphCount);
  for (std::size_t g = 0; g < out.glyphCount; ++g) {
    bool inSequences = false;
    for (;;) {
      if (at >= bytes.size()) return Status::Failure("the PSF2 font's Unicode table is cut short");
      uint8_t lead = bytes[at];
      if (lead == 0xFF) {
        ++at;
        break;
      }
      if (lead == 0xFE) {
        inSequences = true;
        ++at;
        continue;
      }
      char32_t cp = 0;
      if (!DecodeUtf8(bytes, at, cp)) return Status::Failure("the PSF2 font's Unicode table is not UTF-8");
      if (!inSequences) out.codePoints[g].push_back(cp);
    }
  }
  return {};
}

Status ParseConsoleFont(std::span<const uint8_t> bytes, Font& font) {
  ConsoleFont console;
  Status read = StartsWith(bytes, kPsf1Magic) ? ParsePsf1(bytes, console) : ParsePsf2(bytes, console);
  if (!read) return read;
  auto glyph = [&](std::size_t g) { return console.glyphBytes.subspan(g * kGlyphHeight, kGlyphHeight); };
  if (!console.hasTable) {
    if (console.glyphCount < 256) return Status::Failure("the font has fewer than 256 glyphs and no Unicode table");
    for (std::size_t b = 0; b < 256; ++b) std::copy_n(glyph(b).begin(), kGlyphHeight, font.glyphs[b].begin());
    font.missing.clear();
    return {};
  }
  Cp437Targets targets;
  for (std::size_t g = 0; g < console.glyphCount; ++g) {
    for (char32_t cp : console.codePoints[g]) targets.Offer(cp, glyph(g), font);
  }
  targets.ListMissing(font);
  return {};
}

Status ParseFontLevel(std::span<const uint8_t> bytes, Font& font, bool mayInflate) {
  font = Font{};
  if (StartsWith(bytes, kGzipMagic)) {
    if (!mayInflate) return Status::Failure("the font is compressed twice");
    std::vector<uint8_t> inflated;
    GzipInflater inflater;
    Status inflate = inflater.Inflate(bytes, inflated);
    if (!inflate) return inflate;
    return ParseFontLevel(inflated, font, false);
  }
  if (StartsWith(bytes, kPsf1Magic) || StartsWith(bytes, kPsf2Magic)) return ParseConsoleFont(bytes, font);
  return ParseHexFont(bytes, font);
}

}  // namespace

Status ParseFont(std::span<const uint8_t> bytes, Font& font) {
  if (bytes.empty()) return Status::Failure("the file is empty");
  Status read = ParseFontLevel(bytes, font, true);
  if (read && font.missing.size() == 256) {
    return Status::Failure("the font has no glyph for any of the 256 characters of code page 437");
  }
  return read;
}

std::vector<std::string> DefaultFontChain() { return {kDefaultFontChain.begin(), kDefaultFontChain.end()}; }

std::string FontPackageFor(const std::string& path) {
  std::string name = SplitPath(path).name;
  if (name == "unifont.hex") return "unifont";
  if (path.rfind("/usr/share/consolefonts/", 0) == 0) {
    return name.rfind("Unifont", 0) == 0 ? "psf-unifont" : "console-setup-linux";
  }
  return "";
}

namespace {

// Reads one font file; a file that cannot be opened also gives the package that provides it.
Status ReadFontFile(const std::string& path, Font& font, std::string& package) {
  package.clear();
  // The kind of file is looked at first only for the message; ReadRegularFile checks it again on
  // the open file, without blocking on a FIFO.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    std::string why = std::strerror(errno);
    package = FontPackageFor(path);
    return Status::Failure("cannot read the font file " + path + ": " + why);
  }
  if (!S_ISREG(info.st_mode)) return Status::Failure("the font file " + path + " is not a regular file");
  std::string text;
  if (Status read = ReadRegularFile(path, kMaxFontBytes, text); !read) {
    return Status::Failure("cannot read the font file " + path + ": " + read.Reason());
  }
  Status parsed = ParseFont({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, font);
  if (!parsed) return Status::Failure("the font file " + path + ": " + parsed.Reason());
  return {};
}

std::string InstallAdvice(const std::vector<std::string>& packages) {
  if (packages.empty()) return "";
  std::string advice = packages.size() == 1 ? "; install the Debian package " : "; install the Debian packages ";
  for (std::size_t i = 0; i < packages.size(); ++i) advice += (i == 0 ? "" : " ") + packages[i];
  return advice;
}

}  // namespace

Status LoadFont(const std::string& path, Font& font) {
  std::string package;
  Status read = ReadFontFile(path, font, package);
  if (read || package.empty()) return read;
  return Status::Failure(read.Reason() + InstallAdvice({package}));
}

Status LoadFontChain(const std::vector<std::string>& paths, Font& font) {
  const std::vector<std::string> chain = paths.empty() ? DefaultFontChain() : paths;
  font = Font{};
  std::array<bool, 256> found{};
  std::string reasons;
  std::vector<std::string> packages;
  for (const std::string& path : chain) {
    Font next;
    std::string package;
    Status read = ReadFontFile(path, next, package);
    if (!read) {
      // Every font of the chain is tried, so that one message names all that need installing.
      reasons += (reasons.empty() ? "" : "; ") + read.Reason();
      if (!package.empty() && std::find(packages.begin(), packages.end(), package) == packages.end()) {
        packages.push_back(package);
      }
      continue;
    }
    std::array<bool, 256> inNext{};
    inNext.fill(true);
    for (uint8_t b : next.missing) inNext[b] = false;
    for (std::size_t b = 0; b < 256; ++b) {
      if (found[b] || !inNext[b]) continue;
      font.glyphs[b] = next.glyphs[b];
      found[b] = true;
    }
  }
  if (!reasons.empty()) return Status::Failure(reasons + InstallAdvice(packages));
  font.missing.clear();
  for (std::size_t b = 0; b < 256; ++b) {
    if (!found[b]) font.missing.push_back(static_cast<uint8_t>(b));
  }
  return {};
}

}  // namespace qrb
