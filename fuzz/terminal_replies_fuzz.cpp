// The terminal's reply filter on hostile input, the bytes split into reads at times taken from the
// input itself: it never hands on more than it was given, and once answers are no longer awaited
// and every deadline has passed, it holds nothing back. (The sanitizers watch the rest.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontends/terminal/terminal_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qrb::TerminalReplies replies;
  int64_t nowNs = 0;
  std::size_t given = 0;
  std::size_t handed = 0;
  if (size > 0 && (data[0] & 1) != 0) replies.Expect(0);
  std::size_t i = size > 0 ? 1 : 0;
  while (i < size) {
    // Each read: a length and a pause before it (in steps of 10 ms), then its bytes.
    std::size_t length = 1 + data[i] % 64;
    nowNs += static_cast<int64_t>(data[i] >> 6) * 10'000'000;
    ++i;
    std::string_view bytes(reinterpret_cast<const char*>(data + i), std::min(length, size - i));
    i += bytes.size();
    std::string keys;
    int64_t keysNs = 0;
    replies.Expire(nowNs, keys, keysNs);
    std::string fed;
    replies.Feed(bytes, nowNs, fed, keysNs);
    handed += keys.size() + fed.size();
    given += bytes.size();
    if (handed > given) std::abort();
  }
  std::string keys;
  int64_t keysNs = 0;
  replies.Expire(nowNs + qrb::TerminalReplies::kAnswersDueNs, keys, keysNs);
  replies.Expire(nowNs + 2 * qrb::TerminalReplies::kAnswersDueNs, keys, keysNs);
  if (replies.Deadline().has_value() || handed + keys.size() > given) std::abort();
  return 0;
}
