// The one UTF-8 decoder that the packer, the script, the key decoders, the font tables and the
// program's constant texts share: what it takes, what it refuses, and the code page 437 lookup
// that follows it.
#include <gtest/gtest.h>

#include <string>

#include "frontends/common/utf8.h"
#include "platform/cp437.h"

namespace {

TEST(Utf8, AcceptsWellFormedCharactersOnly) {
  struct Row {
    const char* name;
    std::string bytes;
    char32_t want;  // meaningful only when accepted
    bool accepted;
  };
  const Row rows[] = {
      {"ASCII", "A", U'A', true},
      {"NUL is a character", std::string(1, '\0'), 0, true},
      {"the first two-byte character", "\xC2\x80", 0x80, true},
      {"the last two-byte character", "\xDF\xBF", 0x7FF, true},
      {"the first three-byte character", "\xE0\xA0\x80", 0x800, true},
      {"a box-drawing character", "\xE2\x95\x94", 0x2554, true},
      {"the last character before the surrogates", "\xED\x9F\xBF", 0xD7FF, true},
      {"the first character after them", "\xEE\x80\x80", 0xE000, true},
      {"the last three-byte character", "\xEF\xBF\xBF", 0xFFFF, true},
      {"the first four-byte character", "\xF0\x90\x80\x80", 0x10000, true},
      {"the last character there is", "\xF4\x8F\xBF\xBF", 0x10FFFF, true},
      {"a continuation byte alone", "\x80", 0, false},
      {"the last continuation byte alone", "\xBF", 0, false},
      {"overlong two bytes (0xC0)", "\xC0\xAF", 0, false},
      {"overlong two bytes (0xC1)", "\xC1\xBF", 0, false},
      {"overlong three bytes", "\xE0\x9F\xBF", 0, false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, false},
      {"the first surrogate", "\xED\xA0\x80", 0, false},
      {"the last surrogate", "\xED\xBF\xBF", 0, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, false},
      {"a lead byte beyond 0xF4", "\xF5\x80\x80\x80", 0, false},
      {"0xF8, never a lead byte", "\xF8\x88\x80\x80\x80", 0, false},
      {"0xFF", "\xFF", 0, false},
      {"two bytes cut short", "\xC3", 0, false},
      {"three bytes cut short", "\xE2\x94", 0, false},
      {"four bytes cut short", "\xF0\x9F\x98", 0, false},
      {"a second byte that does not continue", "\xC3\x41", 0, false},
      {"a third byte that does not continue", "\xE2\x94\x28", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = "x" + row.bytes + "y";  // a character inside text, not only at its ends
    std::size_t pos = 1;
    char32_t cp = 0x12345;
    bool accepted = qrb::DecodeUtf8(text, pos, cp);
    EXPECT_EQ(accepted, row.accepted);
    if (row.accepted) {
      EXPECT_EQ(cp, row.want);
      EXPECT_EQ(pos, 1 + row.bytes.size()) << "pos moves past the character";
    } else {
      EXPECT_EQ(pos, 1u) << "pos is left at the refused byte";
      EXPECT_EQ(cp, 0x12345u) << "cp is left alone";
    }
    // A sequence cut short by the end of the text is refused however much of it there is.
    for (std::size_t cut = 1; row.accepted && cut < row.bytes.size(); ++cut) {
      std::size_t at = 0;
      EXPECT_FALSE(qrb::DecodeUtf8(std::string_view(row.bytes).substr(0, cut), at, cp)) << "cut at " << cut;
    }
  }
  std::size_t end = 1;
  char32_t cp = 0;
  EXPECT_FALSE(qrb::DecodeUtf8(std::string_view("x"), end, cp)) << "nothing is left at the end";
}

// The same decoder at compile time: the program's constant texts are written as they look.
static_assert([] {
  constexpr char kFrame[] = "\xE2\x95\x94\xC2\xAB";  // ╔«
  std::size_t pos = 0;
  char32_t a = 0;
  char32_t b = 0;
  return DecodeUtf8Bytes(kFrame, 5, pos, a) && DecodeUtf8Bytes(kFrame, 5, pos, b) && a == 0x2554 && b == 0xAB &&
         pos == 5;
}());
static_assert(Cp437String<2>("╔«").chars[0] == 0xC9 && Cp437String<2>("╔«").chars[1] == 0xAE);

TEST(Cp437, TheReverseLookupFindsEveryCharacterAndNothingElse) {
  // Each byte but 0x00, which shows a blank as 0x20 does, is the one answer for its character.
  for (int b = 1; b < 256; ++b) EXPECT_EQ(UnicodeToCp437(kCp437ToUnicode[static_cast<std::size_t>(b)]), b) << b;
  struct Row {
    const char* name;
    char32_t cp;
    int want;
  };
  const Row rows[] = {
      {"a blank is 0x20, never 0x00", U' ', 0x20},
      {"NUL is no character of the PC's", 0, -1},
      {"the smiley, a glyph of the control range", 0x263A, 0x01},
      {"a box-drawing character", 0x2554, 0xC9},
      {"the no-break blank, the lowest above ASCII", 0xA0, 0xFF},
      {"just below it", 0x9F, -1},
      {"the eighth notes, the highest", 0x266B, 0x0E},
      {"just above them", 0x266C, -1},
      {"a Latin-1 letter the PC lacks", 0xC0, -1},
      {"a heavy line between two of the table's", 0x2503, -1},
      {"above every one", 0x10FFFF, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(UnicodeToCp437(row.cp), row.want);
  }
}

}  // namespace
