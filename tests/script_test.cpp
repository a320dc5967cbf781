// The scripted runner's key script.
#include <gtest/gtest.h>

#include "frontends/replay/script.h"
#include "platform/emulated/machine.h"

namespace {

// A script's steps written back compactly: keys as c/s codes, groups in brackets, S for Snap.
std::string Shape(const qrb::ScriptParse& p) {
  std::string out;
  // The break flag is tested first, so a Ctrl-Break key prints as ^B whatever its codes are. A key
  // with character 0 prints its scan code, so Down gives #80, while Enter and Esc give their raw
  // control bytes, \r and \x1b.
  auto key = [](const qrb::PcKey& k) {
    if (k.ctrlBreak) return std::string("^B");
    return k.character != 0 ? std::string(1, static_cast<char>(k.character)) : "#" + std::to_string(k.scanCode);
  };
  for (const qrb::ScriptStep& step : p.steps) {
    if (!out.empty()) out += ' ';
    if (step.snap) {
      // A typed capital S would print the same as a dump, so a row that has to tell them apart
      // must type another letter.
      out += 'S';
    } else if (step.keys.size() == 1) {
      out += key(step.keys[0]);
    } else {
      // The keys of a group follow each other without blanks: [PgDn Down 'x'] gives [#81#80x]. A
      // group of one key takes the branch above and prints like a lone key.
      out += '[';
      for (const auto& k : step.keys) out += key(k);
      out += ']';
    }
  }
  return out;
}

TEST(Script, Parses) {
  struct Row {
    const char* name;
    const char* script;
    // Steps are parted by one blank and a typed blank prints as itself, so ' ' '[' ']' gives two
    // blanks, [, a blank and ].
    const char* want;
  };
  const Row rows[] = {
      {"names and characters", "Down 'H' Enter Esc", "#80 H \r \x1b"},
      {"names ignore case", "pgdn PGUP", "#81 #73"},
      {"repeat as a word", "Down x3", "#80 #80 #80"},
      {"repeat attached", "Upx2 'p'x2", "#72 #72 p p"},
      {"a group", "[PgDn Down 'x'] Snap", "[#81#80x] S"},
      {"a repeated group", "[Up Down] x2", "[#72#80] [#72#80]"},
      {"a blank and brackets as characters", "' ' '[' ']'", "  [ ]"},
      {"an escaped quote", "'\\''", "'"},
      {"comments", "Down # then up\nUp", "#80 #72"},
      {"Ctrl-Break and function keys", "CtrlBreak F10", "^B #68"},
      {"code page 437 characters", "'é'", "\x82"},
      {"empty", "  ", ""},
      // xN types it N times in all, so x0 leaves out the one thing before it.
      {"x0 leaves out the key before it", "Down Up x0 Home", "#80 #71"},
      {"x0 attached leaves out that key", "Downx0 Up", "#72"},
      {"x0 inside a group leaves out one key", "[Up Down x0 Left]", "[#72#75]"},
      {"x0 after a group leaves out the group", "Up [Down Left] x0", "#72"},
      {"x0 after Snap leaves out the dump", "Up Snap x0", "#72"},
      {"x1 changes nothing", "Up x1 Downx1", "#72 #80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qrb::ScriptParse p = qrb::ParseScript(row.script);
    // Compared as text rather than through Ok(), so a row that fails prints the parser's reason.
    EXPECT_EQ(p.status.Reason(), "");
    EXPECT_EQ(Shape(p), row.want);
  }
}

TEST(Script, RefusesWithAReason) {
  struct Row {
    const char* script;
    // A part of the reason, looked for anywhere in it; the wording around it is free to change.
    const char* mentions;
  };
  const Row rows[] = {
      {"Dwon", "unknown key 'Dwon'"},
      {"x3", "follows no key"},
      {"[Down", "'[' without ']'"},
      {"Down]", "']' without '['"},
      {"[[Down]]", "do not nest"},
      {"[Snap]", "Snap cannot stand inside a group"},
      {"'ab'", "one character between quotes"},
      {"'", "unterminated"},
      {"'€'", "no character of the PC"},
      {"Down x999999999", "the repeat count in 'x999999999' is over the limit of 100000"},
      {"Downx100001", "the repeat count in 'Downx100001' is over the limit of 100000"},
      {"'a'x999999999999999999999", "is over the limit of 100000"},
      // Counted out, these would be 10^10 keys: refused before they take memory.
      {"[ Down x100000 ] x100000", "more than 1000000 keys once its repeats are counted out"},
      {"[ Down x100000 ] x11", "more than 1000000 keys"},
      {"Snap x100000 Snap x100000 Up x100000 [Up x100000] x8", "more than 1000000 keys"},
      {"Down x0 x3", "follows no key"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    qrb::ScriptParse p = qrb::ParseScript(row.script);
    EXPECT_FALSE(p.status.Ok());
    EXPECT_NE(p.status.Reason().find(row.mentions), std::string::npos) << p.status.Reason();
    // A refusal hands back no steps, even when the script starts with a key that could be typed,
    // as in "Down]".
    EXPECT_TRUE(p.steps.empty());
  }
}

TEST(Script, TheLimitCountsEveryKeyAndSnapOnceRepeatsAreCountedOut) {
  // 300000 single steps and 7 groups of 100000 keys make 1000000, exactly the limit; the same
  // script with x8 is refused above. A group is one step for each repeat however many keys it
  // holds, hence 300000 + 7 steps.
  qrb::ScriptParse atLimit = qrb::ParseScript("Snap x100000 Snap x100000 Up x100000 [Up x100000] x7");
  EXPECT_TRUE(atLimit.status.Ok()) << atLimit.status.Reason();
  EXPECT_EQ(atLimit.steps.size(), 300000u + 7u);
  qrb::ScriptParse leftOut = qrb::ParseScript("Down x0 [Up x100000] x10");
  EXPECT_TRUE(leftOut.status.Ok()) << "a key left out by x0 does not count: " << leftOut.status.Reason();
  // One key over the limit: 1 + 10 x 100000 = 1000001.
  qrb::ScriptParse over = qrb::ParseScript("Down [Up x100000] x10");
  EXPECT_FALSE(over.status.Ok());
}

// The routine the script host and the terminal both type keys with.
TEST(TypeKey, BuffersKeysDropsThemWhenFullAndBreaksWithCtrlBreak) {
  pc::Machine m;
  EXPECT_TRUE(qrb::TypeKey(m, {0, 80, false}));
  EXPECT_EQ(m.keyboard.ring[m.keyboard.head], 80 << 8) << "an extended key: character 0, its scan code";
  // With the extended key before them, these fourteen make the fifteen keys the buffer can hold.
  for (int i = 1; i < 15; ++i) EXPECT_TRUE(qrb::TypeKey(m, {'a', 30, false}));
  EXPECT_FALSE(qrb::TypeKey(m, {'b', 48, false})) << "the sixteenth key finds the buffer full";
  EXPECT_EQ(m.keyboard.dropped, 1u);

  // The buffer is still full from the loop above, so this key would be refused if it were handled
  // like 'b'.
  EXPECT_TRUE(qrb::TypeKey(m, {'c', 46, true})) << "Ctrl-Break is never dropped";
  EXPECT_TRUE(m.keyboard.breakPending);
  EXPECT_EQ(m.keyboard.head, m.keyboard.tail) << "the BIOS empties the buffer on Ctrl-Break";
}

// The routine the window and the web page type their hosts' text with.
TEST(TypeText, TypesEachPcCharacterAsItsCp437ByteAndStopsAtBadUtf8) {
  struct Row {
    const char* name;
    std::string_view utf8;
    // Whole 16-bit entries are compared, so these values also say that typed text has scan code 0
    // in the high byte.
    std::vector<uint16_t> keys;  // what the BIOS buffer holds, scan code high
  };
  // In the last row 0xC3 opens a two-byte sequence that 'z' cannot continue, and the z itself is
  // not typed either.
  const Row rows[] = {
      {"plain and code page 437 letters", "a\u00e9\u2591", {'a', 0x82, 0xB0}},
      {"a character the PC lacks is dropped", "x\u20acy", {'x', 'y'}},
      {"typing stops where the UTF-8 goes bad", "ab\xC3z", {'a', 'b'}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pc::Machine m;
    qrb::TypeText(m, row.utf8);
    std::vector<uint16_t> typed;
    // Reads the ring in typing order without taking keys out; the index wraps at the ring's end,
    // and head equal to tail means empty.
    for (std::size_t i = m.keyboard.head; i != m.keyboard.tail; i = (i + 1) % m.keyboard.ring.size()) {
      typed.push_back(m.keyboard.ring[i]);
    }
    EXPECT_EQ(typed, row.keys);
  }
}

}  // namespace
