#include "terminal_replies.h"

namespace qrb {
namespace {

constexpr char kEsc = '\x1b';

}  // namespace

std::string TerminalReplies::Query() {
  return "\x1b_Gi=" + std::to_string(kQueryImage) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
}

void TerminalReplies::Finish() {
  // The answer to the graphics query: ESC _ G i=31 ; OK ESC backslash (or an error text).
  if (held_.size() >= 3 && held_[1] == '_' && held_[2] == 'G') {
    std::string_view body(held_);
    body.remove_prefix(3);
    std::string id = "i=" + std::to_string(kQueryImage);
    std::size_t semicolon = body.find(';');
    if (semicolon != std::string_view::npos && body.substr(0, semicolon).find(id) != std::string_view::npos) {
      graphicsOk_ = body.substr(semicolon + 1, 2) == "OK";
    }
  } else if (held_.size() >= 3 && held_[1] == '[' && held_[2] == '?' && held_.back() == 'c') {
    answered_ = true;
    expecting_ = false;
  }
  held_.clear();
  state_ = State::kGround;
}

void TerminalReplies::Feed(std::string_view bytes, int64_t nowNs, std::string& keys, int64_t& keysNs) {
  keysNs = state_ == State::kGround ? nowNs : heldNs_;
  lastNs_ = nowNs;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char byte = bytes[i];
    if (!expecting_ && state_ == State::kGround) {
      keys.append(bytes.substr(i));
      return;
    }
    switch (state_) {
      case State::kGround:
        if (byte == kEsc) {
          if (keys.empty()) keysNs = nowNs;
          state_ = State::kEscape;
          held_.assign(1, byte);
          heldNs_ = nowNs;
        } else {
          keys += byte;
        }
        continue;
      case State::kEscape:
        held_ += byte;
        if (byte == '_') {
          state_ = State::kCommand;
        } else if (byte == '[') {
          state_ = State::kCsi;
        } else {
          keys += held_;
          held_.clear();
          state_ = State::kGround;
        }
        continue;
      case State::kCsi:
        held_ += byte;
        if (byte == '?') {
          state_ = State::kAttributes;
        } else {
          // A key's sequence (no key starts ESC [ ?): the decoder reads it.
          keys += held_;
          held_.clear();
          state_ = State::kGround;
        }
        continue;
      case State::kAttributes:
        held_ += byte;
        if (byte >= 0x40 && byte <= 0x7E) Finish();
        break;
      case State::kCommand:
        held_ += byte;
        if (byte == kEsc) state_ = State::kCommandEscape;
        if (byte == '\a') Finish();
        break;
      case State::kCommandEscape:
        held_ += byte;
        if (byte == '\\') {
          Finish();
        } else {
          state_ = byte == kEsc ? State::kCommandEscape : State::kCommand;
        }
        break;
    }
    if (held_.size() > kMaxReply) {
      held_.clear();
      state_ = State::kGround;
    }
  }
}

std::optional<int64_t> TerminalReplies::Deadline() const {
  switch (state_) {
    case State::kGround:
      return std::nullopt;
    case State::kEscape:
    case State::kCsi:
      return heldNs_ + kKeyPrefixNs;
    default:
      return lastNs_ + kReplyNs;
  }
}

void TerminalReplies::Expire(int64_t nowNs, std::string& keys, int64_t& keysNs) {
  std::optional<int64_t> deadline = Deadline();
  if (!deadline || nowNs < *deadline) return;
  if (state_ == State::kEscape || state_ == State::kCsi) {
    keys += held_;
    keysNs = heldNs_;
  }
  held_.clear();
  state_ = State::kGround;
}

}  // namespace qrb
