// What closes the terminal's stream when a write was cut short: after it, the terminal must be
// outside every sequence, so that the end's own bytes (the reset, leaving the alternate screen)
// are read as what they are.
#include <gtest/gtest.h>

#include <string>

#include "frontends/terminal/stream_end.h"

namespace {

TEST(StreamEnd, ClosesWhatTheCutLeftOpen) {
  struct Case {
    const char* name;
    std::string written;
    std::string close;
  };
  const Case cases[] = {
      {"nothing written", "", ""},
      {"text and whole sequences", "ab\x1b[0;36;40mcd\x1b[12;4H", ""},
      {"cut in an SGR's parameters", "ab\x1b[0;36", "m"},
      {"cut right after CSI", "ab\x1b[", "m"},
      {"cut after a private marker", "\x1b[?10", "m"},
      {"cut after a lone ESC", "ab\x1b", "\\"},
      {"cut inside a graphics command", "\x1b_Ga=p,i=1;", "\x1b\\"},
      {"cut in the terminator of a command", "\x1b_Ga=p,i=1\x1b", "\\"},
      {"a whole command", "\x1b_Ga=p,i=1\x1b\\", ""},
      {"cut in a chunk with more to come", "\x1b_Ga=t,f=100,i=1,m=1;iVBOR",
       "\x1b\\\x1b_Gm=0;\x1b\\"},
      {"between chunks, more to come", "\x1b_Ga=t,f=100,i=1,m=1;iVBOR\x1b\\\x1b_Gm=1;AAAA\x1b\\",
       "\x1b_Gm=0;\x1b\\"},
      {"after the last chunk", "\x1b_Ga=t,i=1,m=1;AAAA\x1b\\\x1b_Gm=0;AAAA\x1b\\", ""},
      {"a key named m=1 only in the data", "\x1b_Ga=t,i=1;m=1\x1b\\", ""},
      {"a device control string", "\x1bP>|x", "\x1b\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qrb::CloseOpenSequence(c.written), c.close);
  }
}

}  // namespace
