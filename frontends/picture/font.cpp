#include "font.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "frontends/common/host_file.h"
#include "frontends/common/no_copy.h"
#include "frontends/common/utf8.h"
#include "platform/cp437.h"

namespace qrb {
namespace {

// No font comes near this; a larger stream is a damaged or hostile file, not a font.
constexpr std::size_t kMaxFontBytes = 64u << 20;

constexpr uint8_t kGzipMagic[] = {0x1F, 0x8B};
// inflateInit2's window bits for a gzip stream: zlib's largest window, plus 16 for the gzip header.
constexpr int kGzipWindowBits = 16 + MAX_WBITS;
constexpr std::size_t kInflateChunkBytes = 16384;

constexpr std::size_t kCodePage437Glyphs = 256;

// PSF1: magic, mode, glyph height; then 256 or 512 glyphs; then the Unicode table, 16-bit entries.
constexpr std::size_t kPsf1HeaderBytes = 4;
constexpr std::size_t kPsf1ModeAt = 2;
constexpr std::size_t kPsf1HeightAt = 3;
constexpr uint8_t kPsf1Mode512 = 0x01;
constexpr uint8_t kPsf1ModeHasTable = 0x06;  // either table flag
constexpr std::size_t kPsf1MaxGlyphs = 512;
constexpr uint16_t kPsf1EndOfGlyph = 0xFFFF;
constexpr uint16_t kPsf1StartOfSequences = 0xFFFE;
// PSF2: a header of 32-bit little-endian fields; the Unicode table in UTF-8.
constexpr std::size_t kPsf2HeaderBytes = 32;
constexpr std::size_t kPsf2HeaderSizeAt = 8;
constexpr std::size_t kPsf2FlagsAt = 12;
constexpr std::size_t kPsf2LengthAt = 16;
constexpr std::size_t kPsf2CharSizeAt = 20;
constexpr std::size_t kPsf2HeightAt = 24;
constexpr std::size_t kPsf2WidthAt = 28;
constexpr uint32_t kPsf2FlagHasTable = 0x01;
constexpr uint32_t kPsf2MaxGlyphs = 65536;
constexpr uint8_t kPsf2EndOfGlyph = 0xFF;
constexpr uint8_t kPsf2StartOfSequences = 0xFE;
constexpr std::size_t kMaxUtf8Bytes = 4;

// Entries of a Unicode table a glyph may have: no console font comes near it (the most found
// among Debian's is a few dozen bytes a glyph), and the table is then bounded by the glyphs, not
// by what a damaged or hostile file claims.
constexpr std::size_t kMaxEntriesPerGlyph = 64;

Status TableTooLong(std::size_t glyphs) {
  return Status::Failure("the font's Unicode table is longer than its " + std::to_string(glyphs) +
                         " glyphs need (at most " + std::to_string(kMaxEntriesPerGlyph) +
                         " entries a glyph are read), and is refused");
}

uint32_t Le32(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

bool StartsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The most bytes a console font can need once its header is known: its glyphs, and a table of
// kMaxEntriesPerGlyph entries a glyph. Anything else may be as large as any font.
std::size_t Psf1Glyphs(std::span<const uint8_t> header) {
  return (header[kPsf1ModeAt] & kPsf1Mode512) != 0 ? kPsf1MaxGlyphs : kCodePage437Glyphs;
}

std::size_t InflatedLimit(std::span<const uint8_t> soFar) {
  if (StartsWith(soFar, kPsf1Magic) && soFar.size() >= kPsf1HeaderBytes) {
    return kPsf1HeaderBytes + Psf1Glyphs(soFar) * (kGlyphHeight + (kMaxEntriesPerGlyph + 1) * sizeof(uint16_t));
  }
  if (StartsWith(soFar, kPsf2Magic) && soFar.size() >= kPsf2HeaderBytes) {
    uint64_t glyphs = std::min<uint64_t>(Le32(soFar, kPsf2LengthAt), kPsf2MaxGlyphs);
    uint64_t limit = Le32(soFar, kPsf2HeaderSizeAt) + glyphs * Le32(soFar, kPsf2CharSizeAt) +
                     glyphs * (kMaxEntriesPerGlyph * kMaxUtf8Bytes + 1);
    return static_cast<std::size_t>(std::min<uint64_t>(limit, kMaxFontBytes));
  }
  return kMaxFontBytes;
}

// The owner of a zlib inflate stream: inflateEnd runs however the inflation ends.
class GzipInflater : NoCopy {
 public:
  GzipInflater() { ready_ = inflateInit2(&stream_, kGzipWindowBits) == Z_OK; }
  ~GzipInflater() {
    if (ready_) inflateEnd(&stream_);
  }

  Status Inflate(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    if (!ready_) return Status::Failure("zlib could not start inflating");
    stream_.next_in = const_cast<Bytef*>(in.data());
    stream_.avail_in = static_cast<uInt>(in.size());
    std::array<uint8_t, kInflateChunkBytes> chunk{};
    for (;;) {
      stream_.next_out = chunk.data();
      stream_.avail_out = static_cast<uInt>(chunk.size());
      int status = inflate(&stream_, Z_NO_FLUSH);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream_.avail_out));
      if (out.size() > InflatedLimit(out)) {
        if (StartsWith(out, kPsf1Magic) || StartsWith(out, kPsf2Magic)) {
          return TableTooLong(StartsWith(out, kPsf1Magic) ? Psf1Glyphs(out) : Le32(out, kPsf2LengthAt));
        }
        return Status::Failure("the gzip stream inflates to more than any font");
      }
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
    for (std::size_t b = 0; b < kCodePage437Glyphs; ++b) targets_.push_back({kCp437ToUnicode[b], static_cast<uint8_t>(b)});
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
    for (std::size_t b = 0; b < kCodePage437Glyphs; ++b) {
      if (!found_[b]) font.missing.push_back(static_cast<uint8_t>(b));
    }
  }

 private:
  std::vector<std::pair<char32_t, uint8_t>> targets_;
  std::array<bool, kCodePage437Glyphs> found_{};
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// GNU Unifont's format: one glyph a line, "XXXX:" and 32 hex digits (8 wide) or 64 (16 wide).
constexpr std::size_t kHexNarrowDigits = 32;
constexpr std::size_t kHexWideDigits = 64;
constexpr std::size_t kHexMaxKeyDigits = 6;  // code points go up to U+10FFFF
constexpr int kHexDigitBits = 4;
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
    bool good = colon != std::string_view::npos && !key.empty() && key.size() <= kHexMaxKeyDigits &&
                (digits.size() == kHexNarrowDigits || digits.size() == kHexWideDigits);
    char32_t cp = 0;
    for (char c : key) {
      int d = HexDigit(c);
      good = good && d >= 0;
      cp = cp << kHexDigitBits | static_cast<char32_t>(d & 0xF);
    }
    for (char c : digits) good = good && HexDigit(c) >= 0;
    if (!good) {
      return Status::Failure("not a PSF console font, and line " + std::to_string(lineNumber) +
             " is no .hex glyph (a code point, ':' and 32 or 64 hex digits)");
    }
    // A 16-wide glyph cannot be drawn in an 8-wide cell: such a character stays missing.
    if (digits.size() != kHexNarrowDigits || !targets.Wants(cp)) continue;
    std::array<uint8_t, kGlyphHeight> glyph{};
    for (int row = 0; row < kGlyphHeight; ++row) {
      glyph[static_cast<std::size_t>(row)] =
          static_cast<uint8_t>(HexDigit(digits[static_cast<std::size_t>(row) * 2]) << kHexDigitBits |
                               HexDigit(digits[static_cast<std::size_t>(row) * 2 + 1]));
    }
    targets.Offer(cp, glyph, font);
  }
  targets.ListMissing(font);
  return {};
}

Status SizeRefusal(uint32_t width, uint32_t height) {
  return Status::Failure("the font's glyphs are " + std::to_string(width) + "x" + std::to_string(height) +
                         "; the VGA text mode draws 8x16 characters");
}

// A console font's glyphs; its Unicode table, if any, is walked where it lies.
struct ConsoleFont {
  std::span<const uint8_t> glyphBytes;
  std::size_t glyphCount = 0;
  bool hasTable = false;
  std::size_t tableAt = 0;
  std::span<const uint8_t> Glyph(std::size_t g) const { return glyphBytes.subspan(g * kGlyphHeight, kGlyphHeight); }
};

Status ParsePsf1(std::span<const uint8_t> bytes, ConsoleFont& out) {
  if (bytes.size() < kPsf1HeaderBytes) return Status::Failure("the PSF1 header is cut short");
  uint8_t mode = bytes[kPsf1ModeAt];
  uint8_t height = bytes[kPsf1HeightAt];
  if (height != kGlyphHeight) return SizeRefusal(kGlyphWidth, height);
  out.glyphCount = Psf1Glyphs(bytes);
  out.hasTable = (mode & kPsf1ModeHasTable) != 0;
  std::size_t glyphEnd = kPsf1HeaderBytes + out.glyphCount * kGlyphHeight;
  if (bytes.size() < glyphEnd) return Status::Failure("the PSF1 font's glyphs are cut short");
  out.glyphBytes = bytes.subspan(kPsf1HeaderBytes, out.glyphCount * kGlyphHeight);
  out.tableAt = glyphEnd;
  return {};
}

Status ParsePsf2(std::span<const uint8_t> bytes, ConsoleFont& out) {
  if (bytes.size() < kPsf2HeaderBytes) return Status::Failure("the PSF2 header is cut short");
  uint32_t headerSize = Le32(bytes, kPsf2HeaderSizeAt);
  uint32_t length = Le32(bytes, kPsf2LengthAt);
  uint32_t charSize = Le32(bytes, kPsf2CharSizeAt);
  uint32_t height = Le32(bytes, kPsf2HeightAt);
  uint32_t width = Le32(bytes, kPsf2WidthAt);
  if (width != kGlyphWidth || height != kGlyphHeight) return SizeRefusal(width, height);
  if (charSize != kGlyphHeight) return Status::Failure("the PSF2 font's glyph size does not match its 8x16 glyphs");
  if (length == 0 || length > kPsf2MaxGlyphs) {
    return Status::Failure("the PSF2 font claims " + std::to_string(length) + " glyphs");
  }
  uint64_t glyphEnd = static_cast<uint64_t>(headerSize) + static_cast<uint64_t>(length) * charSize;
  if (headerSize < kPsf2HeaderBytes || glyphEnd > bytes.size()) {
    return Status::Failure("the PSF2 font's glyphs are cut short");
  }
  out.glyphCount = length;
  out.glyphBytes = bytes.subspan(headerSize, static_cast<std::size_t>(length) * charSize);
  out.hasTable = (Le32(bytes, kPsf2FlagsAt) & kPsf2FlagHasTable) != 0;
  out.tableAt = static_cast<std::size_t>(glyphEnd);
  return {};
}

// One entry of a glyph's list in a Unicode table: a code point, or one of the two marks.
enum class TableEntry : uint8_t { kCodePoint, kStartOfSequences, kEndOfGlyph, kUnreadable };

// PSF1, per glyph: 16-bit code points up to 0xFFFF; 0xFFFE begins the sequences.
TableEntry ReadPsf1Entry(std::span<const uint8_t> bytes, std::size_t& at, char32_t& cp) {
  auto value = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
  at += sizeof(uint16_t);
  if (value == kPsf1EndOfGlyph) return TableEntry::kEndOfGlyph;
  if (value == kPsf1StartOfSequences) return TableEntry::kStartOfSequences;
  cp = value;
  return TableEntry::kCodePoint;
}

// PSF2, per glyph: UTF-8 code points up to 0xFF; 0xFE begins the sequences.
TableEntry ReadPsf2Entry(std::span<const uint8_t> bytes, std::size_t& at, char32_t& cp) {
  uint8_t lead = bytes[at];
  if (lead == kPsf2EndOfGlyph || lead == kPsf2StartOfSequences) {
    ++at;
    return lead == kPsf2EndOfGlyph ? TableEntry::kEndOfGlyph : TableEntry::kStartOfSequences;
  }
  return DecodeUtf8(bytes, at, cp) ? TableEntry::kCodePoint : TableEntry::kUnreadable;
}

struct TableFormat {
  std::size_t leastEntryBytes;  // an entry is cut short with fewer bytes left than this
  TableEntry (*read)(std::span<const uint8_t> bytes, std::size_t& at, char32_t& cp);
  const char* cutShort;
  const char* unreadable;
};

constexpr TableFormat kPsf1Table = {sizeof(uint16_t), ReadPsf1Entry, "the PSF1 font's Unicode table is cut short", ""};
constexpr TableFormat kPsf2Table = {1, ReadPsf2Entry, "the PSF2 font's Unicode table is cut short",
                                    "the PSF2 font's Unicode table is not UTF-8"};

// The sequences that follow a glyph's own code points are skipped. Each code point is offered as
// it is met, so the table takes no memory of its own.
Status WalkTable(std::span<const uint8_t> bytes, const ConsoleFont& console, const TableFormat& format,
                 Cp437Targets& targets, Font& font) {
  std::size_t at = console.tableAt;
  for (std::size_t g = 0; g < console.glyphCount; ++g) {
    bool inSequences = false;
    for (std::size_t entries = 0;; ++entries) {
      if (at + format.leastEntryBytes > bytes.size()) return Status::Failure(format.cutShort);
      if (entries > kMaxEntriesPerGlyph) return TableTooLong(console.glyphCount);
      char32_t cp = 0;
      TableEntry entry = format.read(bytes, at, cp);
      if (entry == TableEntry::kEndOfGlyph) break;
      if (entry == TableEntry::kUnreadable) return Status::Failure(format.unreadable);
      if (entry == TableEntry::kStartOfSequences) inSequences = true;
      if (!inSequences) targets.Offer(cp, console.Glyph(g), font);
    }
  }
  return {};
}

Status ParseConsoleFont(std::span<const uint8_t> bytes, Font& font) {
  ConsoleFont console;
  bool psf1 = StartsWith(bytes, kPsf1Magic);
  Status read = psf1 ? ParsePsf1(bytes, console) : ParsePsf2(bytes, console);
  if (!read) return read;
  if (!console.hasTable) {
    if (console.glyphCount < kCodePage437Glyphs) {
      return Status::Failure("the font has fewer than 256 glyphs and no Unicode table");
    }
    for (std::size_t b = 0; b < kCodePage437Glyphs; ++b) {
      std::copy_n(console.Glyph(b).begin(), kGlyphHeight, font.glyphs[b].begin());
    }
    font.missing.clear();
    return {};
  }
  Cp437Targets targets;
  Status walked = WalkTable(bytes, console, psf1 ? kPsf1Table : kPsf2Table, targets, font);
  if (!walked) return walked;
  targets.ListMissing(font);
  return {};
}

// A gzip stream inside a gzip stream is no font of Debian's, and would multiply what is read.
enum class Inflate : uint8_t { kAllowed, kRefused };

Status ParseFontLevel(std::span<const uint8_t> bytes, Font& font, Inflate inflate) {
  font = Font{};
  if (StartsWith(bytes, kGzipMagic)) {
    if (inflate == Inflate::kRefused) return Status::Failure("the font is compressed twice");
    std::vector<uint8_t> inflated;
    GzipInflater inflater;
    Status inflated_ = inflater.Inflate(bytes, inflated);
    if (!inflated_) return inflated_;
    return ParseFontLevel(inflated, font, Inflate::kRefused);
  }
  if (StartsWith(bytes, kPsf1Magic) || StartsWith(bytes, kPsf2Magic)) return ParseConsoleFont(bytes, font);
  return ParseHexFont(bytes, font);
}

}  // namespace

Status ParseFont(std::span<const uint8_t> bytes, Font& font) {
  if (bytes.empty()) return Status::Failure("the file is empty");
  Status read = ParseFontLevel(bytes, font, Inflate::kAllowed);
  if (read && font.missing.size() == kCodePage437Glyphs) {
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

// The most bytes the font file at path can need, from its first bytes, and the glyphs a console
// font says it has (any font's limit where they cannot be read: the read that follows says why).
std::size_t FontFileLimit(const std::string& path, std::size_t& glyphs) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  std::array<uint8_t, kPsf2HeaderBytes> header{};
  ssize_t got = fd.Valid() ? ::read(fd.Get(), header.data(), header.size()) : -1;
  if (got <= 0) return kMaxFontBytes;
  auto bytes = std::span<const uint8_t>(header.data(), static_cast<std::size_t>(got));
  std::size_t limit = InflatedLimit(bytes);
  if (limit < kMaxFontBytes) glyphs = StartsWith(bytes, kPsf1Magic) ? Psf1Glyphs(bytes) : Le32(bytes, kPsf2LengthAt);
  return limit;
}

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
  // A console font is read no further than its glyphs can need, as when it is inflated.
  std::size_t glyphs = 0;
  std::size_t limit = FontFileLimit(path, glyphs);
  if (static_cast<uint64_t>(info.st_size) > limit && limit < kMaxFontBytes) {
    return Status::Failure("the font file " + path + ": " + TableTooLong(glyphs).Reason());
  }
  std::string text;
  if (Status read = ReadRegularFile(path, limit, text); !read) {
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
  std::array<bool, kCodePage437Glyphs> found{};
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
    std::array<bool, kCodePage437Glyphs> inNext{};
    inNext.fill(true);
    for (uint8_t b : next.missing) inNext[b] = false;
    for (std::size_t b = 0; b < kCodePage437Glyphs; ++b) {
      if (found[b] || !inNext[b]) continue;
      font.glyphs[b] = next.glyphs[b];
      found[b] = true;
    }
  }
  if (!reasons.empty()) return Status::Failure(reasons + InstallAdvice(packages));
  font.missing.clear();
  for (std::size_t b = 0; b < kCodePage437Glyphs; ++b) {
    if (!found[b]) font.missing.push_back(static_cast<uint8_t>(b));
  }
  return {};
}

}  // namespace qrb
