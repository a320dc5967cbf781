// The terminal's key decoder: the bytes terminals send, as plain strings, against the keys of the
// key script's names. Times are given, not waited for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontends/common/keys.h"
#include "frontends/terminal/terminal_keys.h"

namespace {

using qrb::PcKey;
using qrb::TerminalKeyDecoder;

// Nanoseconds in a millisecond: the rows give their times in milliseconds, the decoder takes
// nanoseconds.
constexpr int64_t kMs = 1'000'000;

// Keys as the key script writes them: names, 'c' for printable ASCII, 0xNN for other codes.
std::string Describe(const std::vector<PcKey>& keys) {
  std::string out;
  for (const PcKey& key : keys) {
    if (!out.empty()) out += ' ';
    // The flag decides alone, before the character and scan code are looked at.
    if (key.ctrlBreak) {
      out += "CtrlBreak";
      continue;
    }
    // Names are looked up before the printable range and the raw codes, and both character and
    // scan code must match. Enter thus reads as its name and not as a code.
    const qrb::NamedKey* named = nullptr;
    for (const qrb::NamedKey& k : qrb::kNamedKeys) {
      if (k.character == key.character && k.scanCode == key.scanCode) named = &k;
    }
    if (named != nullptr) {
      out += named->name;
    } else if (key.scanCode == 0 && key.character >= 0x20 && key.character < 0x7F) {
      out += '\'';
      out += static_cast<char>(key.character);
      out += '\'';
    } else {
      char code[16];
      // The character in hex, then the scan code in decimal: Ctrl-Z gives 0x1a/0.
      std::snprintf(code, sizeof code, "0x%02x/%u", key.character, key.scanCode);
      out += code;
    }
  }
  return out;
}

struct Chunk {
  int64_t atMs;
  std::string bytes;
};

struct Row {
  const char* name;
  std::vector<Chunk> input;  // bytes as read, with the time of each read
  std::string keys;
};

// Feeds the chunks, then lets a second pass without input, so whatever is still open settles.
std::string Decode(const std::vector<Chunk>& input) {
  // A new decoder for each row, so that nothing left open in one row can leak into the next.
  TerminalKeyDecoder decoder;
  std::vector<PcKey> keys;
  int64_t last = 0;
  for (const Chunk& chunk : input) {
    last = chunk.atMs * kMs;
    decoder.Feed(chunk.bytes, last, keys);
  }
  // A second is far beyond the quiet time, which the deadline test holds to 50 ms at most. For a
  // last chunk at 50 ms this expires at 1050 ms.
  decoder.Expire(last + 1000 * kMs, keys);
  return Describe(keys);
}

void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Decode(row.input), row.keys);
  }
}

// One key has several spellings, and all must give the same name: the numbers 1 and 7 are both
// Home, 4 and 8 both End. A second parameter, the modifier, must not change the key.
TEST(TerminalKeys, CursorAndEditingKeysInEachTerminalsForm) {
  ExpectRows({
      {"arrows, normal cursor mode", {{0, "\x1b[A\x1b[B\x1b[C\x1b[D"}}, "Up Down Right Left"},
      {"arrows, application cursor mode", {{0, "\x1bOA\x1bOB\x1bOC\x1bOD"}}, "Up Down Right Left"},
      {"arrows with Ctrl or Shift are still arrows", {{0, "\x1b[1;5A\x1b[1;2B"}}, "Up Down"},
      {"Home and End as final letters", {{0, "\x1b[H\x1b[F\x1bOH\x1bOF"}}, "Home End Home End"},
      {"Home and End as numbers (vt220, rxvt)", {{0, "\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}}, "Home End Home End"},
      {"Insert, Delete, PgUp, PgDn", {{0, "\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}}, "Insert Delete PgUp PgDn"},
      {"PgDn with a modifier", {{0, "\x1b[6;5~"}}, "PgDn"},
      {"keypad Enter in application mode", {{0, "\x1bOM"}}, "Enter"},
  });
}

// The numbers have gaps, so they cannot be turned into keys by one subtraction: 15 is F5 but 17 is
// F6. In the Linux console's form the second bracket belongs to the sequence; taken as its final
// byte, it would leave the letter behind as typed text.
TEST(TerminalKeys, FunctionKeysInEachTerminalsForm) {
  ExpectRows({
      {"F1-F4 as SS3 letters", {{0, "\x1bOP\x1bOQ\x1bOR\x1bOS"}}, "F1 F2 F3 F4"},
      {"F1-F4 as CSI letters with a modifier", {{0, "\x1b[1;2P\x1b[1;5S"}}, "F1 F4"},
      {"F1-F5 as numbers", {{0, "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}}, "F1 F2 F3 F4 F5"},
      {"F6-F10 skip 16", {{0, "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"}}, "F6 F7 F8 F9 F10"},
      {"Linux console F1-F5", {{0, "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}}, "F1 F2 F3 F4 F5"},
      {"F11 and F12 are no keys of the reader's PC", {{0, "\x1b[23~\x1b[24~x"}}, "'x'"},
  });
}

// The plain letter after a sequence shows where decoding resumes: swallowing a byte too many loses
// it, and stopping too early puts stray characters before it. The long numbers guard against
// overflow: 4294967301 is 2^32 + 5, which cut to 32 bits would be the 5 of PgUp. Length alone must
// not decide, as twenty digits that are zeros up to a final 5 still mean PgUp.
TEST(TerminalKeys, SequencesThatAreNoKeysLeaveNothingBehind) {
  ExpectRows({
      {"mouse report and device attributes", {{0, "\x1b[<0;10;5M\x1b[?1;2cq"}}, "'q'"},
      {"unknown final byte", {{0, "\x1b[5zq"}}, "'q'"},
      {"a sequence too long to keep is still swallowed whole", {{0, "\x1b[" + std::string(40, '1') + "~z"}}, "'z'"},
      {"a control byte cuts a sequence short and counts", {{0, "\x1b[1\r"}}, "Enter"},
      {"an ESC cuts a sequence short and starts the next", {{0, "\x1b[1\x1b[B"}}, "Down"},
      {"a CSI left open is dropped when it settles", {{0, "\x1b[1"}, {50, "x"}}, "'x'"},
      {"an over-long number is no key", {{0, "\x1b[99999999999999999999~q"}}, "'q'"},
      {"a number past a signed int is no key", {{0, "\x1b[2147483648~q"}}, "'q'"},
      {"a number that wraps 32 bits round to 5 is no PgUp", {{0, "\x1b[4294967301~q"}}, "'q'"},
      {"a number of five digits is no key", {{0, "\x1b[10005~q"}}, "'q'"},
      {"leading zeros do not make a number long", {{0, "\x1b[00000000000000000005~"}}, "PgUp"},
  });
}

// The bad encodings are chosen so that a lax decoder would show itself: E0 80 A1 decoded without a
// check for overlong forms gives 0x21, a typed '!'. F4 90 80 80 would be U+110000, one past the
// last code point, and the character after it must still come through. The NUL row gives its
// length, since a C string would end at the first byte.
TEST(TerminalKeys, ControlBytesAndCharacters) {
  ExpectRows({
      {"Enter as CR and as LF", {{0, "\r\n"}}, "Enter Enter"},
      {"Tab; Backspace as BS and as DEL", {{0, "\t\b\x7f"}}, "Tab Backspace Backspace"},
      {"Ctrl-C is Ctrl-Break", {{0, "\x03"}}, "CtrlBreak"},
      {"printable ASCII as itself", {{0, "aZ 9~HP"}}, "'a' 'Z' ' ' '9' '~' 'H' 'P'"},
      {"other Ctrl letters as the PC's codes", {{0, "\x01\x1a"}}, "0x01/0 0x1a/0"},
      {"NUL is dropped", {{0, std::string("\0x", 2)}}, "'x'"},
      {"UTF-8 as code page 437", {{0, "\xc3\xa9\xe2\x95\x94\xe2\x96\x91\xc2\xa0"}}, "0x82/0 0xc9/0 0xb0/0 0xff/0"},
      {"UTF-8 of a PC glyph in the control range", {{0, "\xe2\x98\xba"}}, "0x01/0"},
      {"a character the PC has not is dropped", {{0, "\xe2\x82\xacx"}}, "'x'"},
      {"UTF-8 split between two reads", {{0, "\xc3"}, {5, "\xa9"}}, "0x82/0"},
      {"stray continuation and invalid lead bytes", {{0, "\x80\xff\xc0\x81x"}}, "'x'"},
      {"a lead byte cut off by ASCII", {{0, "\xc3x"}}, "'x'"},
      {"overlong and surrogate encodings", {{0, "\xe0\x80\xa1\xed\xa0\x80y"}}, "'y'"},
      {"four-byte characters: the PC has none", {{0, "\xf0\x9f\x98\x80y"}}, "'y'"},
      {"past U+10FFFF, then a character", {{0, "\xf4\x90\x80\x80\xc3\xa9"}}, "0x82/0"},
      {"a three-byte character split into three reads", {{0, "\xe2"}, {5, "\x95"}, {10, "\x94"}}, "0xc9/0"},
      {"a character left incomplete is dropped when it settles", {{0, "\xe2\x95"}, {50, "x"}}, "'x'"},
  });
}

// An ESC may be the key itself or the start of a sequence, and just the wait decides. Gaps of 10
// and 20 ms must still join while 40 ms must not, so the timeout has to lie between 20 and 40 ms.
// ESC O that never completes comes out as two keys, unlike an unfinished CSI with parameters,
// which is dropped.
TEST(TerminalKeys, LoneEscIsToldApartFromSequencesByTime) {
  ExpectRows({
      {"lone ESC becomes Esc when it settles", {{0, "\x1b"}}, "Esc"},
      {"ESC then a letter in one read: Esc and the letter (Alt-x)", {{0, "\x1bx"}}, "Esc 'x'"},
      {"two ESCs", {{0, "\x1b\x1b"}}, "Esc Esc"},
      {"Esc right before a sequence", {{0, "\x1b\x1b[B"}}, "Esc Down"},
      {"Esc then Enter", {{0, "\x1b\r"}}, "Esc Enter"},
      {"a sequence split between reads inside the quiet time", {{0, "\x1b"}, {10, "[B"}}, "Down"},
      {"split after its parameters", {{0, "\x1b[6"}, {20, "~"}}, "PgDn"},
      {"ESC, then [B after the quiet time: typed characters", {{0, "\x1b"}, {40, "[B"}}, "Esc '[' 'B'"},
      {"ESC O left alone: Esc and the letter", {{0, "\x1bO"}}, "Esc 'O'"},
  });
}

TEST(TerminalKeys, DeadlineIsWhenAnOpenEscSettles) {
  TerminalKeyDecoder decoder;
  std::vector<PcKey> keys;
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed("\x1b", 100 * kMs, keys);
  // An ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_EQ(*decoder.Deadline(), 100 * kMs + TerminalKeyDecoder::kEscapeTimeoutNs);
  // Too short a wait would break up sequences that arrive in two reads; too long a one would hold
  // back the Esc key.
  EXPECT_GE(TerminalKeyDecoder::kEscapeTimeoutNs, 25 * kMs);
  EXPECT_LE(TerminalKeyDecoder::kEscapeTimeoutNs, 50 * kMs);

  // The deadline itself counts as expired: one nanosecond earlier gives nothing, the exact time
  // gives Esc.
  decoder.Expire(*decoder.Deadline() - 1, keys);
  EXPECT_EQ(Describe(keys), "");
  decoder.Expire(*decoder.Deadline(), keys);
  EXPECT_EQ(Describe(keys), "Esc");
  EXPECT_FALSE(decoder.Deadline().has_value());

  // Every byte of a sequence moves the deadline on: it is a quiet time, not a limit on the whole.
  keys.clear();
  // The final byte comes 50 ms after the ESC, but no gap is longer than 25 ms, so the whole still
  // reads as Insert.
  decoder.Feed("\x1b[", 200 * kMs, keys);
  decoder.Feed("2", 225 * kMs, keys);
  EXPECT_EQ(*decoder.Deadline(), 225 * kMs + TerminalKeyDecoder::kEscapeTimeoutNs);
  decoder.Feed("~", 250 * kMs, keys);
  EXPECT_EQ(Describe(keys), "Insert");
  // A finished sequence leaves nothing to wait for, so the deadline goes without a call to Expire.
  EXPECT_FALSE(decoder.Deadline().has_value());
}

}  // namespace
