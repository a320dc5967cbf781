// The terminal's answers to what qrb asks it at start-up (does it draw kitty graphics? the primary
// device attributes that every terminal answers), taken out of the input before the key decoder
// sees them. Only while an answer is awaited: afterwards every byte goes to the keys untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frontends/terminal/terminal_keys.h"

namespace qrb {

class TerminalReplies {
 public:
  // The image id of the graphics query; the answer names it.
  static constexpr int kQueryImage = 31;
  // A key's escape sequence comes in one burst: an ESC or ESC [ alone this long is a key.
  static constexpr int64_t kKeyPrefixNs = TerminalKeyDecoder::kEscapeTimeoutNs;
  // An answer comes in one burst too, but over a slow link it may straggle.
  static constexpr int64_t kReplyNs = 500'000'000;
  static constexpr std::size_t kMaxReply = 512;

  // What to send to ask: the graphics query (a 1x1 picture that is only checked, never kept),
  // then the device attributes request, which every terminal answers after the first.
  static std::string Query();

  // From now on, answers are looked for.
  void Expect() { expecting_ = true; }
  bool Expecting() const { return expecting_; }
  // The device attributes came: every answer the terminal gives has been given.
  bool Answered() const { return answered_; }
  // The terminal said yes to the graphics query.
  bool GraphicsOk() const { return graphicsOk_; }

  // Takes answers out of bytes read at nowNs; what is left (keys) is appended to keys, with the
  // time they were read: heldNs for bytes held back from an earlier read, else nowNs.
  void Feed(std::string_view bytes, int64_t nowNs, std::string& keys, int64_t& keysNs);
  // When bytes held back are settled without more input.
  std::optional<int64_t> Deadline() const;
  // Past the deadline: an ESC or ESC [ held back goes to the keys (with the time it was read), a
  // part of an answer is dropped.
  void Expire(int64_t nowNs, std::string& keys, int64_t& keysNs);

 private:
  enum class State : uint8_t { kGround, kEscape, kCsi, kAttributes, kCommand, kCommandEscape };
  void Finish();

  bool expecting_ = false;
  bool answered_ = false;
  bool graphicsOk_ = false;
  State state_ = State::kGround;
  std::string held_;
  int64_t heldNs_ = 0;
  int64_t lastNs_ = 0;
};

}  // namespace qrb
