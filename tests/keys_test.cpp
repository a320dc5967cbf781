// The kit's named keys: what a PC's BIOS puts in its buffer for each, and Ctrl-Break as a named
// key of its own that breaks instead.
#include <gtest/gtest.h>

#include "frontends/common/keys.h"
#include "platform/emulated/machine.h"

namespace {

TEST(NamedKeys, EachTypesWhatThePcsBiosBuffersForIt) {
  struct Row {
    const char* name;
    uint16_t buffered;  // the BIOS buffer's word: scan code high, character low
  };
  const Row rows[] = {
      {"Up", 0x4800},   {"Down", 0x5000},   {"Left", 0x4B00},   {"Right", 0x4D00},    {"PgUp", 0x4900},
      {"PgDn", 0x5100}, {"Home", 0x4700},   {"End", 0x4F00},    {"Insert", 0x5200},   {"Delete", 0x5300},
      {"Enter", 0x1C0D}, {"Esc", 0x011B},   {"Tab", 0x0F09},    {"Backspace", 0x0E08}, {"F1", 0x3B00},
      {"F5", 0x3F00},   {"F10", 0x4400},    {"pgdn", 0x5100},  // names are found whatever their case
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const qrb::NamedKey* key = qrb::FindNamedKey(row.name);
    ASSERT_NE(key, nullptr);
    pc::Machine m;
    EXPECT_TRUE(qrb::TypeKey(m, key->Key()));
    EXPECT_FALSE(m.keyboard.breakPending);
    EXPECT_EQ(m.keyboard.ring[m.keyboard.head], row.buffered);
  }
}

TEST(NamedKeys, CtrlBreakIsANamedKeyThatBreaks) {
  const qrb::NamedKey* key = qrb::FindNamedKey("CtrlBreak");
  ASSERT_NE(key, nullptr);
  pc::Machine m;
  qrb::TypeKey(m, qrb::FindNamedKey("Down")->Key());
  EXPECT_TRUE(qrb::TypeKey(m, key->Key()));
  EXPECT_TRUE(m.keyboard.breakPending);
  EXPECT_EQ(m.keyboard.head, m.keyboard.tail) << "the buffer is emptied, as the BIOS does";
  EXPECT_EQ(qrb::FindNamedKey("Ctrl"), nullptr);
}

}  // namespace
