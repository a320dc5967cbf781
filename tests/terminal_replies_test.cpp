// The terminal's answers to qrb's questions, taken out of the input: what is left must be the
// keys, with the times they were typed; what is taken must be the answer it is. No key begins
// with ESC _ or ESC [ ?, whenever such a sequence comes and however long it is.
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
  std::vector<std::string> answers;  // the graphics answers handed on
};

const std::string kOk = "\x1b_Gi=31;OK\x1b\\";
const std::string kAttributes = "\x1b[?62;c";
const std::string kPgDn = "\x1b[6~";

// Runs the reads through a filter that expects answers from time 0; checks what came out.
void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  TerminalReplies replies;
  replies.Expect(0);
  std::string keys;
  for (const Read& read : c.reads) {
    int64_t keysNs = 0;
    // Between reads the host settles what is due, as it does before each wait.
    replies.Expire(read.atMs * kMs, keys, keysNs);
    replies.Feed(read.bytes, read.atMs * kMs, keys, keysNs);
  }
  int64_t keysNs = 0;
  replies.Expire(c.settleAtMs * kMs, keys, keysNs);
  EXPECT_EQ(keys, c.keys);
  EXPECT_EQ(replies.Answered(), c.answered);
  EXPECT_EQ(replies.GraphicsOk(), c.graphics);
  EXPECT_EQ(replies.TakeGraphicsAnswers(), c.answers);
}

TEST(TerminalReplies, TakesTheAnswersOutAndLeavesTheKeys) {
  const Case cases[] = {
      {"kitty: graphics and attributes", {{kOk + kAttributes, 5}}, 1000, "", true, true, {"Gi=31;OK"}},
      {"no graphics: attributes alone", {{"\x1b[?1;2c", 5}}, 1000, "", true, false, {}},
      {"graphics refused", {{"\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\" + kAttributes, 5}}, 1000, "", true, false,
       {"Gi=31;ENOTSUPPORTED:no"}},
      {"another image's answer", {{"\x1b_Gi=7;OK\x1b\\" + kAttributes, 5}}, 1000, "", true, false, {"Gi=7;OK"}},
      {"an image id that only starts with the query's", {{"\x1b_Gi=310;OK\x1b\\", 5}}, 1000, "", false, false,
       {"Gi=310;OK"}},
      {"an answer ended by BEL", {{"\x1b_Gi=31;OK\a", 5}}, 1000, "", false, true, {"Gi=31;OK"}},
      {"keys around the answers",
       {{"a\x1b[A", 1}, {kOk, 2}, {"b" + kAttributes + kPgDn, 3}}, 1000, "a\x1b[Ab" + kPgDn, true, true,
       {"Gi=31;OK"}},
      {"an answer split over reads", {{"\x1b_Gi=3", 1}, {"1;OK\x1b", 2}, {"\\\x1b[?6", 3}, {"2;c", 4}}, 1000, "", true,
       true, {"Gi=31;OK"}},
      {"a lone Esc is a key", {{"\x1b", 1}}, 1000, "\x1b", false, false, {}},
      {"Esc [ alone is a key", {{"\x1b[", 1}}, 1000, "\x1b[", false, false, {}},
      {"Alt-x is a key", {{"\x1bx", 1}}, 1000, "\x1bx", false, false, {}},
      {"an answer never ended is dropped", {{"\x1b_Gi=31;O", 1}}, 1000, "", false, false, {}},
  };
  for (const Case& c : cases) Check(c);
}

// The ways a hostile or slow terminal made answers into keys, or keys into answers.
TEST(TerminalReplies, NoKeyBeginsWithAnAnswersStart) {
  const std::string millionDigits = "\x1b[?" + std::string(1'000'000, '1');
  const std::string longCommand = "\x1b_G" + std::string(2000, 'x') + "\x1b\\";
  const Case cases[] = {
      {"a graphics answer after the attributes is dropped, not typed",
       {{kAttributes, 1}, {kOk, 2}}, 1000, "", true, true, {"Gi=31;OK"}},
      {"an answer after the attributes, then a key", {{kAttributes, 1}, {kOk + kPgDn, 2}}, 1000, kPgDn, true, true,
       {"Gi=31;OK"}},
      {"Esc, then the answers: the second ESC starts afresh", {{"\x1b" + kOk + kAttributes, 1}}, 1000, "\x1b", true,
       true, {"Gi=31;OK"}},
      {"Esc held, then the answers in the next read", {{"\x1b", 1}, {kOk + kAttributes, 2}}, 1000, "\x1b", true, true,
       {"Gi=31;OK"}},
      {"Esc [ held, then an answer", {{"\x1b[", 1}, {kOk, 2}}, 1000, "\x1b[", false, true, {"Gi=31;OK"}},
      {"a report with a million digits is read to its end", {{millionDigits + "c", 1}, {kPgDn, 2}}, 1000, kPgDn,
       false, false, {}},
      {"a report with a million digits and no end is dropped at the time-out",
       {{millionDigits, 1}, {kPgDn, 700}}, 1000, kPgDn, false, false, {}},
      {"a 2000-byte command is dropped, the PgDn after it kept", {{longCommand + kPgDn, 1}}, 1000, kPgDn, false,
       false, {}},
      {"a key's ESC cuts an answer off", {{"\x1b_Gi=31;O", 1}, {"\x1b[B", 100}}, 1000, "\x1b[B", false, false, {}},
      {"Enter typed inside a slow answer", {{"\x1b_Gi=31;O", 1}, {"\r", 100}, {"K\x1b\\", 200}}, 1000, "\r", false,
       true, {"Gi=31;OK"}},
      {"Ctrl-C typed inside a slow report", {{"\x1b[?6", 1}, {"\x03", 100}, {"2;c", 200}}, 1000, "\x03", true, false,
       {}},
      {"an ESC 50 ms ahead of the rest of its report", {{"\x1b", 1}, {"[?62;c", 51}}, 1000, "", true, false, {}},
      {"an ESC 50 ms ahead of the rest of its command", {{"\x1b", 1}, {"_Gi=31;OK\x1b\\", 51}}, 1000, "", false, true,
       {"Gi=31;OK"}},
      {"the terminator's ESC 50 ms behind", {{"\x1b_Gi=31;OK", 1}, {"\x1b", 51}, {"\\", 101}}, 1000, "", false, true,
       {"Gi=31;OK"}},
      {"a report cut off by a new report", {{"\x1b[?6\x1b[?62;c", 1}}, 1000, "", true, false, {}},
  };
  for (const Case& c : cases) Check(c);
}

// An Esc held back to see whether an answer follows reaches the decoder with the time it was
// typed, so the decoder's own wait for a lone Esc is not added to the filter's. While answers
// are on their way the filter holds it as long as an answer may straggle; otherwise only as long
// as a key's sequence may.
TEST(TerminalReplies, AHeldEscKeepsItsTime) {
  struct Hold {
    const char* name;
    bool expecting;
    int64_t holdNs;
  };
  const Hold holds[] = {
      {"answers on their way", true, TerminalReplies::kReplyNs},
      {"no answers awaited", false, TerminalReplies::kKeyPrefixNs},
  };
  for (const Hold& hold : holds) {
    SCOPED_TRACE(hold.name);
    TerminalReplies replies;
    if (hold.expecting) replies.Expect(0);
    std::string keys;
    int64_t keysNs = 0;
    replies.Feed("\x1b", 10 * kMs, keys, keysNs);
    EXPECT_EQ(keys, "");
    ASSERT_TRUE(replies.Deadline().has_value());
    EXPECT_EQ(*replies.Deadline(), 10 * kMs + hold.holdNs);
    replies.Expire(20 * kMs, keys, keysNs);
    EXPECT_EQ(keys, "") << "settled before its deadline";
    replies.Expire(*replies.Deadline(), keys, keysNs);
    EXPECT_EQ(keys, "\x1b");
    EXPECT_EQ(keysNs, 10 * kMs);
  }
}

// Unasked, answers are still no keys; everything else goes through as it came.
TEST(TerminalReplies, NotExpectingPassesTheKeys) {
  TerminalReplies replies;
  std::string keys;
  int64_t keysNs = 0;
  replies.Feed("ab\x1b[?62;c\x1b[Ac\x1b", 1 * kMs, keys, keysNs);
  EXPECT_EQ(keys, "ab\x1b[Ac");
  ASSERT_TRUE(replies.Deadline().has_value());
  replies.Expire(*replies.Deadline(), keys, keysNs);
  EXPECT_EQ(keys, "ab\x1b[Ac\x1b");
}

// A terminal that never answers the attributes request is not waited on for ever: a lone Esc is
// soon a key again.
TEST(TerminalReplies, AnAnswerNeverGivenStopsBeingAwaited) {
  TerminalReplies replies;
  replies.Expect(0);
  std::string keys;
  int64_t keysNs = 0;
  replies.Expire(TerminalReplies::kAnswersDueNs, keys, keysNs);
  EXPECT_FALSE(replies.Expecting());
  replies.Feed("\x1b", TerminalReplies::kAnswersDueNs, keys, keysNs);
  EXPECT_EQ(*replies.Deadline(), TerminalReplies::kAnswersDueNs + TerminalReplies::kKeyPrefixNs);
}

}  // namespace
