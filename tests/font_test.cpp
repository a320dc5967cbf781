// The fonts the pictures are drawn with: .hex and PSF console fonts through their Unicode
// tables, chains of fonts glyph by glyph, what is refused, and the fonts the project installs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontends/common/utf8.h"
#include "frontends/picture/font.h"
#include "picture_support.h"
#include "test_helpers.h"
#include "platform/cp437.h"
#include "program_fixture.h"

namespace {

using qrb::Font;
using qrbtest::Succeeded;

constexpr uint8_t kFullBlock = 0xDB;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string HexGlyph(char32_t cp, const std::string& digits) {
  char key[16];
  std::snprintf(key, sizeof key, "%04X:", static_cast<unsigned>(cp));
  return key + digits + "\n";
}

const std::string kDigitsA = "0000000018242442427E424242420000";
const std::string kDigitsBox = "0000000000001F101714141414141414";

std::array<uint8_t, 16> GlyphOf(const std::string& digits) {
  std::array<uint8_t, 16> glyph{};
  for (std::size_t i = 0; i < 16; ++i) glyph[i] = static_cast<uint8_t>(std::stoi(digits.substr(i * 2, 2), nullptr, 16));
  return glyph;
}

TEST(Fonts, HexFontGlyphsGoToTheBytesThatShowTheirCodePoints) {
  std::string text = HexGlyph(0x41, kDigitsA) + HexGlyph(0x2554, kDigitsBox) +
                     HexGlyph(0x20, std::string(32, '0')) +
                     HexGlyph(0x263A, std::string(64, 'F')) +  // 16 wide: no use in an 8-dot cell
                     HexGlyph(0x4E00, std::string(32, 'F'));  // not in code page 437
  Font font;
  ASSERT_TRUE(Succeeded(qrb::ParseFont(Bytes(text), font)));
  EXPECT_EQ(font.glyphs['A'], GlyphOf(kDigitsA));
  EXPECT_EQ(font.glyphs[0xC9], GlyphOf(kDigitsBox));
  std::vector<uint8_t> missing;
  for (int b = 0; b < 256; ++b) {
    if (b != 'A' && b != 0xC9 && b != ' ' && b != 0x00) missing.push_back(static_cast<uint8_t>(b));
  }
  EXPECT_EQ(font.missing, missing) << "0x00 and 0x20 both show U+0020; U+263A was too wide";
}

// A console font of 256 glyphs whose glyph g is filled with the byte g.
std::vector<uint8_t> GlyphBlock() {
  std::vector<uint8_t> bytes;
  for (int g = 0; g < 256; ++g) bytes.insert(bytes.end(), 16, static_cast<uint8_t>(g));
  return bytes;
}

std::vector<uint8_t> Psf1(bool withTable) {
  std::vector<uint8_t> bytes = {0x36, 0x04, static_cast<uint8_t>(withTable ? 0x02 : 0x00), 16};
  std::vector<uint8_t> glyphs = GlyphBlock();
  bytes.insert(bytes.end(), glyphs.begin(), glyphs.end());
  if (!withTable) return bytes;
  // Glyph g shows the character of byte 255 - g, then a sequence entry that must be skipped.
  auto put16 = [&](uint16_t v) { bytes.insert(bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
  for (int g = 0; g < 256; ++g) {
    put16(static_cast<uint16_t>(kCp437ToUnicode[static_cast<std::size_t>(255 - g)]));
    put16(0xFFFE);
    put16(0x0041);
    put16(0x0301);
    put16(0xFFFF);
  }
  return bytes;
}

std::vector<uint8_t> Psf2(uint32_t width, uint32_t height, bool withTable) {
  std::vector<uint8_t> bytes = {0x72, 0xB5, 0x4A, 0x86};
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(0);
  put32(32);
  put32(withTable ? 1 : 0);
  put32(256);
  put32(16);
  put32(height);
  put32(width);
  std::vector<uint8_t> glyphs = GlyphBlock();
  bytes.insert(bytes.end(), glyphs.begin(), glyphs.end());
  if (!withTable) return bytes;
  for (int g = 0; g < 256; ++g) {
    std::string utf8;
    qrb::AppendUtf8(utf8, kCp437ToUnicode[static_cast<std::size_t>(255 - g)]);
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
    bytes.insert(bytes.end(), {0xFE, 'A', 0xCC, 0x81, 0xFF});  // a sequence: A and a combining acute
  }
  return bytes;
}

std::vector<uint8_t> Gzip(const std::vector<uint8_t>& in) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Byte b's glyph is glyph 255 - b of the file, through the Unicode table. U+0020 is shown by both
// 0x00 and 0x20, and the table gives it to glyph 255 - 0x20 (its entry for byte 0x00 is the
// same code point, met later).
void ExpectReversedThroughTable(const Font& font) {
  for (int b = 1; b < 256; ++b) {
    if (b == ' ') continue;
    ASSERT_EQ(font.glyphs[static_cast<std::size_t>(b)][0], 255 - b) << "byte " << b;
  }
  EXPECT_EQ(font.glyphs[0][0], 255 - 0x20);
  EXPECT_EQ(font.glyphs[' '][0], 255 - 0x20);
  EXPECT_TRUE(font.missing.empty());
}

TEST(Fonts, ConsoleFontsOfEveryKindReadTheSame) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool throughTable;
  };
  const Case cases[] = {
      {"PSF1 without a table, in code page 437 order", Psf1(false), false},
      {"PSF1 with a Unicode table", Psf1(true), true},
      {"PSF2 without a table", Psf2(8, 16, false), false},
      {"PSF2 with a Unicode table", Psf2(8, 16, true), true},
      {"gzip-compressed PSF1, as Debian ships them", Gzip(Psf1(true)), true},
      {"gzip-compressed PSF2", Gzip(Psf2(8, 16, true)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Font font;
    ASSERT_TRUE(Succeeded(qrb::ParseFont(c.bytes, font)));
    if (c.throughTable) {
      ExpectReversedThroughTable(font);
    } else {
      for (int b = 0; b < 256; ++b) ASSERT_EQ(font.glyphs[static_cast<std::size_t>(b)][15], b);
      EXPECT_TRUE(font.missing.empty());
    }
  }
}

// A PSF2 font of 256 glyphs whose table gives glyph 0 `entries` code points U+0041, every other
// glyph none.
std::vector<uint8_t> Psf2GlyphZeroEntries(std::size_t entries) {
  std::vector<uint8_t> bytes = Psf2(8, 16, false);
  bytes[12] = 1;  // the table flag
  bytes.insert(bytes.end(), entries, 'A');
  bytes.insert(bytes.end(), 256, 0xFF);
  return bytes;
}

std::vector<uint8_t> Psf1GlyphZeroEntries(std::size_t entries) {
  std::vector<uint8_t> bytes = Psf1(false);
  bytes[2] = 0x02;  // the table flag
  for (std::size_t i = 0; i < entries; ++i) bytes.insert(bytes.end(), {'A', 0});
  for (int g = 0; g < 256; ++g) bytes.insert(bytes.end(), {0xFF, 0xFF});
  return bytes;
}

// A table is walked as it lies, its entries bounded by the glyphs: a few dozen a glyph are read,
// as many as any console font has, and a table that lists more is refused, compressed or not,
// before it is inflated further.
TEST(Fonts, AUnicodeTableIsBoundedByItsGlyphs) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool read;
  };
  const Case cases[] = {
      {"PSF2: 64 entries for a glyph, read", Psf2GlyphZeroEntries(64), true},
      {"PSF2: 65 entries, refused", Psf2GlyphZeroEntries(65), false},
      {"PSF1: 64 entries, read", Psf1GlyphZeroEntries(64), true},
      {"PSF1: 65 entries, refused", Psf1GlyphZeroEntries(65), false},
      {"PSF2 compressed: 64 entries, read", Gzip(Psf2GlyphZeroEntries(64)), true},
      {"PSF2 compressed: 8 MB of entries from a few KB, refused", Gzip(Psf2GlyphZeroEntries(8u << 20)), false},
      {"PSF1 compressed: 8 MB of entries, refused", Gzip(Psf1GlyphZeroEntries(4u << 20)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Font font;
    qrb::Status read = qrb::ParseFont(c.bytes, font);
    if (c.read) {
      ASSERT_TRUE(read.Ok()) << read.Reason();
      EXPECT_EQ(font.glyphs['A'][0], 0) << "glyph 0 draws A";
      EXPECT_EQ(font.missing.size(), 255u);
    } else {
      ASSERT_FALSE(read.Ok());
      EXPECT_NE(read.Reason().find("Unicode table is longer than its 256 glyphs need (at most 64 entries a glyph"),
                std::string::npos)
          << read.Reason();
    }
  }
}

// The same bound on a font file, before more of it is read than its glyphs can need.
TEST(Fonts, AFontFileIsReadNoFurtherThanItsGlyphsNeed) {
  qrbtest::TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool read;
  };
  const Case cases[] = {
      {"PSF2 of 64 entries for a glyph", Psf2GlyphZeroEntries(64), true},
      {"PSF2 of 8 MB of entries", Psf2GlyphZeroEntries(8u << 20), false},
      {"PSF1 of 8 MB of entries", Psf1GlyphZeroEntries(4u << 20), false},
      {"PSF2 of 8 MB of entries, compressed", Gzip(Psf2GlyphZeroEntries(8u << 20)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path() + "/font.psf";
    qrbtest::WriteFile(path, c.bytes);
    Font font;
    qrb::Status read = qrb::LoadFont(path, font);
    EXPECT_EQ(read.Ok(), c.read) << read.Reason();
    if (!c.read) {
      EXPECT_NE(read.Reason().find("the font file " + path + ": the font's Unicode table is longer than its 256 glyphs"),
                std::string::npos)
          << read.Reason();
    }
  }
}

TEST(Fonts, WhatCannotBeReadIsRefusedWithTheReason) {
  std::vector<uint8_t> psf1Short = Psf1(false);
  psf1Short.resize(1000);
  std::vector<uint8_t> psf2TableShort = Psf2(8, 16, true);
  psf2TableShort.resize(psf2TableShort.size() - 3);
  std::vector<uint8_t> gzipShort = Gzip(Psf1(true));
  gzipShort.resize(gzipShort.size() / 2);
  std::vector<uint8_t> psf1Tall = Psf1(false);
  psf1Tall[3] = 14;
  // The table's last 16-bit entry is left with one byte of its two, in a vector of just that size
  // (so that a read past it is one past the allocation, for the sanitizer tree).
  const std::vector<uint8_t> psf1WithTable = Psf1(true);
  const std::vector<uint8_t> psf1TableHalfEntry(psf1WithTable.begin(), psf1WithTable.end() - 1);
  // Glyph 0's one entry is a UTF-8 continuation byte with no lead.
  std::vector<uint8_t> psf2TableNotUtf8 = Psf2GlyphZeroEntries(1);
  psf2TableNotUtf8[psf2TableNotUtf8.size() - 257] = 0x80;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"an 8x14 PSF1 font", psf1Tall, "8x14"},
      {"a 9x16 PSF2 font", Psf2(9, 16, false), "9x16"},
      {"PSF1 glyphs cut short", psf1Short, "cut short"},
      {"a PSF2 table cut short", psf2TableShort, "Unicode table is cut short"},
      {"a PSF1 table cut short inside an entry", psf1TableHalfEntry, "the PSF1 font's Unicode table is cut short"},
      {"a PSF2 table that is not UTF-8", psf2TableNotUtf8, "the PSF2 font's Unicode table is not UTF-8"},
      {"a gzip stream cut short", gzipShort, "cut short"},
      {"text that is no font", Bytes("hello, world\n"), "line 1 is no .hex glyph"},
      {"a .hex font with a bad third line", Bytes(HexGlyph(0x41, kDigitsA) + "\n0042:12\n"), "line 3 is no .hex glyph"},
      // Read as a font of no glyphs, these would draw every character blank without a word.
      {"an empty file", {}, "the file is empty"},
      {"an empty file, compressed", Gzip({}), "no glyph for any of the 256 characters"},
      {"a .hex font of no code page 437 character", Bytes(HexGlyph(0x4E00, std::string(32, 'F'))),
       "no glyph for any of the 256 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Font font;
    qrb::Status read = qrb::ParseFont(c.bytes, font);
    ASSERT_FALSE(read.Ok());
    EXPECT_NE(read.Reason().find(c.reason), std::string::npos) << read.Reason();
  }
}

TEST(Fonts, AMissingFontFileNamesThePackageToInstall) {
  struct Case {
    const char* name;
    std::string path;
    std::string advice;
  };
  const Case cases[] = {
      {"unifont's file", "/nonexistent/unifont/unifont.hex", "install the Debian package unifont"},
      {"a console font", "/usr/share/consolefonts/NoSuch-Font16.psf.gz", "install the Debian package console-setup-linux"},
      {"unifont's console font", "/usr/share/consolefonts/Unifont-NoSuch8x16.psf.gz", "install the Debian package psf-unifont"},
      {"a file of one's own", "/nonexistent/mine.psf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Font font;
    qrb::Status read = qrb::LoadFont(c.path, font);
    ASSERT_FALSE(read.Ok());
    const std::string& error = read.Reason();
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    if (c.advice.empty()) {
      EXPECT_EQ(error.find("install"), std::string::npos) << error;
    } else {
      EXPECT_NE(error.find(c.advice), std::string::npos) << error;
    }
  }
}

TEST(Fonts, AFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
  qrbtest::TempDir dir;
  const std::string fifo = dir.Path() + "/font.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir.Path(), fifo}) {
    SCOPED_TRACE(path);
    Font font;
    qrb::Status read = qrb::LoadFont(path, font);
    ASSERT_FALSE(read.Ok());
    EXPECT_NE(read.Reason().find(path + " is not a regular file"), std::string::npos) << read.Reason();
  }
}

// A chain of three .hex fonts in a folder: each byte takes the glyph of the first font that has one.
class FontChain : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("first.hex", HexGlyph('A', Digits(0x11)) + HexGlyph('B', Digits(0x12)));
    Write("second.hex", HexGlyph('B', Digits(0x22)) + HexGlyph('C', Digits(0x23)));
    Write("third.hex", HexGlyph('A', Digits(0x31)) + HexGlyph('C', Digits(0x33)) + HexGlyph('D', Digits(0x34)));
  }
  // 32 hex digits: every scan line of the glyph is `byte`.
  static std::string Digits(int byte) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", byte);
    std::string digits;
    for (int i = 0; i < 16; ++i) digits += two;
    return digits;
  }
  void Write(const std::string& name, const std::string& text) { qrbtest::WriteFile(Path(name), text); }
  std::string Path(const std::string& name) const { return dir_.Path() + "/" + name; }
  qrbtest::TempDir dir_;
};

TEST_F(FontChain, EachGlyphComesFromTheFirstFontThatHasIt) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::array<int, 4> wantABCD;  // the byte each scan line of A, B, C, D is; 0 when missing
  };
  const Case cases[] = {
      {"one font alone", {"second.hex"}, {0, 0x22, 0x23, 0}},
      {"first, second, third", {"first.hex", "second.hex", "third.hex"}, {0x11, 0x12, 0x23, 0x34}},
      {"third, second, first", {"third.hex", "second.hex", "first.hex"}, {0x31, 0x22, 0x33, 0x34}},
      {"second, first", {"second.hex", "first.hex"}, {0x11, 0x22, 0x23, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (const std::string& file : c.files) paths.push_back(Path(file));
    Font font;
    ASSERT_TRUE(Succeeded(qrb::LoadFontChain(paths, font)));
    std::vector<uint8_t> wantMissing;
    for (int b = 0; b < 256; ++b) {
      int want = b >= 'A' && b <= 'D' ? c.wantABCD[static_cast<std::size_t>(b - 'A')] : 0;
      if (want == 0) wantMissing.push_back(static_cast<uint8_t>(b));
      std::array<uint8_t, 16> glyph{};
      glyph.fill(static_cast<uint8_t>(want));
      EXPECT_EQ(font.glyphs[static_cast<std::size_t>(b)], glyph) << "byte " << b;
    }
    EXPECT_EQ(font.missing, wantMissing);
  }
}

TEST_F(FontChain, EveryFontThatCannotBeReadIsNamedWithThePackagesToInstall) {
  const std::string console = "/usr/share/consolefonts/NoSuch-VGA16.psf.gz";
  const std::string unifont = "/nonexistent/unifont/unifont.hex";
  Write("empty.hex", "");
  Font font;
  qrb::Status read = qrb::LoadFontChain({console, Path("first.hex"), Path("empty.hex"), unifont, console}, font);
  ASSERT_FALSE(read.Ok());
  const std::string& error = read.Reason();
  EXPECT_NE(error.find("cannot read the font file " + console + ": No such file or directory"), std::string::npos) << error;
  EXPECT_NE(error.find("cannot read the font file " + unifont + ": No such file or directory"), std::string::npos) << error;
  EXPECT_NE(error.find("the font file " + Path("empty.hex") + ": the file is empty"), std::string::npos) << error;
  EXPECT_EQ(error.find(Path("first.hex")), std::string::npos) << "a font that was read is no error: " << error;
  EXPECT_NE(error.find("install the Debian packages console-setup-linux unifont"), std::string::npos) << error;
  EXPECT_EQ(error.find("unifont console-setup-linux"), std::string::npos) << "each package once: " << error;
}

// The fonts the project installs.
TEST(Fonts, TheDefaultChainDrawsTheVgaTypefaceAndUnifontOnlyWhereItHasNoGlyph) {
  Font chain, fullGreek, lat15, unifont;
  ASSERT_TRUE(Succeeded(qrb::LoadFontChain({}, chain))) << "no fonts given: the default chain";
  ASSERT_TRUE(Succeeded(qrb::LoadFont(qrb::kDefaultFontChain[0], fullGreek)));
  ASSERT_TRUE(Succeeded(qrb::LoadFont(qrb::kDefaultFontChain[1], lat15)));
  ASSERT_TRUE(Succeeded(qrb::LoadFont(qrb::kDefaultFontChain[2], unifont)));
  EXPECT_TRUE(chain.missing.empty());
  // What the README says: the VGA fonts lack only the two triangles, which Unifont draws.
  const std::vector<uint8_t> notInFullGreek = {0x10, 0x11, 0x86, 0x8D, 0x8F, 0x95};  // ► ◄ å ì Å ò
  const std::vector<uint8_t> notInLat15 = {0x10, 0x11};
  EXPECT_EQ(fullGreek.missing, notInFullGreek);
  auto in = [](const std::vector<uint8_t>& list, int b) { return std::find(list.begin(), list.end(), b) != list.end(); };
  for (uint8_t b : notInFullGreek) EXPECT_EQ(in(lat15.missing, b), in(notInLat15, b)) << "byte " << int{b};
  for (int b = 0; b < 256; ++b) {
    const Font& from = !in(notInFullGreek, b) ? fullGreek : !in(notInLat15, b) ? lat15 : unifont;
    EXPECT_EQ(chain.glyphs[static_cast<std::size_t>(b)], from.glyphs[static_cast<std::size_t>(b)]) << "byte " << b;
  }
  // The VGA typeface, not Unifont's: its strokes are two dots wide.
  EXPECT_NE(chain.glyphs['A'], unifont.glyphs['A']);
  EXPECT_EQ(chain.glyphs['A'], GlyphOf("00001038" "6CC6C6FE" "C6C6C6C6" "00000000"));
}

TEST(Fonts, UnifontHasEveryCharacterOfTheCodePage) {
  Font font;
  ASSERT_TRUE(Succeeded(qrb::LoadFont(qrb::kUnifontPath, font)));
  EXPECT_TRUE(font.missing.empty());
  EXPECT_EQ(font.glyphs['A'], GlyphOf(kDigitsA));
  EXPECT_EQ(font.glyphs[0xC9], GlyphOf(kDigitsBox));
  EXPECT_EQ(font.glyphs[kFullBlock], GlyphOf(std::string(32, 'F')));
}

TEST(Fonts, UnifontsConsoleFontDrawsWhatItsHexFontDraws) {
  const std::string psf = "/usr/share/consolefonts/Unifont-APL8x16.psf.gz";
  ASSERT_TRUE(std::filesystem::exists(psf)) << psf << " is not installed (Debian package psf-unifont, tools/deps.sh test)";
  Font hex, console;
  ASSERT_TRUE(Succeeded(qrb::LoadFont(qrb::kUnifontPath, hex)));
  ASSERT_TRUE(Succeeded(qrb::LoadFont(psf, console)));
  // The console font is a smaller set, and draws a few symbols its own way; the letters, digits
  // and line-drawing characters are the same glyphs, found through its Unicode table.
  auto expectSame = [&](int from, int to) {
    for (int b = from; b <= to; ++b) {
      EXPECT_EQ(hex.glyphs[static_cast<std::size_t>(b)], console.glyphs[static_cast<std::size_t>(b)]) << "byte " << b;
    }
  };
  expectSame('0', '9');
  expectSame('A', 'Z');
  expectSame('a', 'z');
  expectSame(0xB3, 0xDA);
}

}  // namespace
