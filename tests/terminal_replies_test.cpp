// The terminal's answers to qrb's start-up questions, taken out of the input: what is left must
// be the keys, with the times they were typed; what is taken must be the answer it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/terminal/terminal_replies.h"

namespace {

using qrb::TerminalReplies;

constexpr int64_t kMs = 1'000'000;

struct Read {
  std::string bytes;
  int64_t atMs;
};

struct Case {
  const char* name;
  std::vector<Read> reads;
  int64_t settleAtMs;  // Expire is called then
  std::string keys;  // what goes to the key decoder
  bool answered;
  bool graphics;
};

TEST(TerminalReplies, TakesTheAnswersOutAndLeavesTheKeys) {
  const Case cases[] = {
      {"kitty: graphics and attributes", {{"\x1b_Gi=31;OK\x1b\\\x1b[?62;c", 5}}, 1000, "", true, true},
      {"no graphics: attributes alone", {{"\x1b[?1;2c", 5}}, 1000, "", true, false},
      {"graphics refused", {{"\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;c", 5}}, 1000, "", true, false},
      {"another image's answer", {{"\x1b_Gi=7;OK\x1b\\\x1b[?62;c", 5}}, 1000, "", true, false},
      {"keys around the answers",
       {{"a\x1b[A", 1}, {"\x1b_Gi=31;OK\x1b\\", 2}, {"b\x1b[?62;c\x1b[6~", 3}}, 1000, "a\x1b[Ab\x1b[6~", true, true},
      {"an answer split over reads", {{"\x1b_Gi=3", 1}, {"1;OK\x1b", 2}, {"\\\x1b[?6", 3}, {"2;c", 4}}, 1000, "", true,
       true},
      {"a lone Esc is a key", {{"\x1b", 1}}, 1000, "\x1b", false, false},
      {"Esc [ alone is a key", {{"\x1b[", 1}}, 1000, "\x1b[", false, false},
      {"Alt-x is a key", {{"\x1bx", 1}}, 1000, "\x1bx", false, false},
      {"an answer never ended is dropped", {{"\x1b_Gi=31;O", 1}}, 1000, "", false, false},
      {"after the attributes every byte is a key",
       {{"\x1b[?62;c", 1}, {"\x1b_Gi=31;OK\x1b\\", 2}}, 1000, "\x1b_Gi=31;OK\x1b\\", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalReplies replies;
    replies.Expect();
    std::string keys;
    for (const Read& read : c.reads) {
      int64_t keysNs = 0;
      replies.Feed(read.bytes, read.atMs * kMs, keys, keysNs);
    }
    int64_t keysNs = 0;
    replies.Expire(c.settleAtMs * kMs, keys, keysNs);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(replies.Answered(), c.answered);
    EXPECT_EQ(replies.GraphicsOk(), c.graphics);
  }
}

// An Esc held back to see whether an answer follows reaches the decoder with the time it was
// typed, so the decoder's own wait for a lone Esc is not added to the filter's.
TEST(TerminalReplies, AHeldEscKeepsItsTime) {
  TerminalReplies replies;
  replies.Expect();
  std::string keys;
  int64_t keysNs = 0;
  replies.Feed("\x1b", 10 * kMs, keys, keysNs);
  EXPECT_EQ(keys, "");
  ASSERT_TRUE(replies.Deadline().has_value());
  EXPECT_EQ(*replies.Deadline(), 10 * kMs + TerminalReplies::kKeyPrefixNs);
  replies.Expire(20 * kMs, keys, keysNs);
  EXPECT_EQ(keys, "") << "settled before its deadline";
  replies.Expire(*replies.Deadline(), keys, keysNs);
  EXPECT_EQ(keys, "\x1b");
  EXPECT_EQ(keysNs, 10 * kMs);
}

TEST(TerminalReplies, NotExpectingPassesEverything) {
  TerminalReplies replies;
  std::string keys;
  int64_t keysNs = 0;
  replies.Feed("\x1b[?62;c\x1b", 1 * kMs, keys, keysNs);
  EXPECT_EQ(keys, "\x1b[?62;c\x1b");
  EXPECT_FALSE(replies.Deadline().has_value());
}

}  // namespace
