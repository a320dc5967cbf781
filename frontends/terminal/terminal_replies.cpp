#include "terminal_replies.h"

#include <cstring>

namespace qrb {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBell = '\a';
constexpr char kStringTerminator = '\\';  // ESC \ ends a command string
constexpr char kCommandIntroducer = '_';  // ESC _ starts an application program command
constexpr char kCsiIntroducer = '[';
constexpr char kPrivateMarker = '?';
constexpr char kAttributesFinal = 'c';

// A byte that no answer holds: the C0 controls but ESC, DEL, and everything above ASCII. Inside an
// answer it is a key the user typed meanwhile, as a terminal acts on a control inside a sequence.
bool KeyInsideAnswer(char byte) {
  auto b = static_cast<unsigned char>(byte);
  return (b < 0x20 && byte != kEsc) || b >= 0x7F;
}

// "Gi=31,p=2;OK": whether the control data before ';' has the key i=image, and what follows ';'.
bool AnswerFor(std::string_view body, int image, std::string_view& message) {
  std::size_t semicolon = body.find(';');
  if (body.empty() || body[0] != 'G' || semicolon == std::string_view::npos) return false;
  std::string_view control = body.substr(1, semicolon - 1);
  message = body.substr(semicolon + 1);
  std::string want = "i=" + std::to_string(image);
  while (!control.empty()) {
    std::size_t comma = control.find(',');
    if (control.substr(0, comma) == want) return true;
    if (comma == std::string_view::npos) break;
    control.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::string TerminalReplies::Query() {
  return "\x1b_Gi=" + std::to_string(kQueryImage) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\" +
         std::string(kAttributesRequest);
}

void TerminalReplies::Expect(int64_t nowNs) {
  expecting_ = true;
  answered_ = false;
  answersDueNs_ = nowNs + kAnswersDueNs;
}

std::vector<std::string> TerminalReplies::TakeGraphicsAnswers() {
  std::vector<std::string> answers;
  answers.swap(graphicsAnswers_);
  return answers;
}

void TerminalReplies::Feed(std::string_view bytes, int64_t nowNs, std::string& keys, int64_t& keysNs) {
  keysNs = state_ == State::kEscape || state_ == State::kCsi ? heldNs_ : nowNs;
  lastNs_ = nowNs;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (state_ == State::kGround) {
      // Keys up to the next ESC go through as they are.
      const void* esc = std::memchr(bytes.data() + i, kEsc, bytes.size() - i);
      std::size_t end = esc == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const char*>(esc) - bytes.data());
      keys.append(bytes.substr(i, end - i));
      i = end;
      if (i == bytes.size()) break;
      if (keys.empty()) keysNs = nowNs;
      heldNs_ = nowNs;
    }
    Byte(bytes[i++], keys);
  }
}

void TerminalReplies::Byte(char byte, std::string& keys) {
  switch (state_) {
    case State::kGround: return Ground(byte, keys);
    case State::kEscape: return Escape(byte, keys);
    case State::kCsi: return Csi(byte, keys);
    case State::kReport: return Report(byte, keys);
    case State::kCommand: return Command(byte, keys);
    case State::kCommandEscape: return CommandEscape(byte, keys);
  }
}

void TerminalReplies::Ground(char byte, std::string& keys) {
  if (byte != kEsc) {
    keys += byte;
    return;
  }
  held_.assign(1, byte);
  overlong_ = false;
  state_ = State::kEscape;
}

void TerminalReplies::Escape(char byte, std::string& keys) {
  if (byte == kEsc) {
    Restart(keys);
  } else if (byte == kCommandIntroducer) {
    Open(State::kCommand, byte);
  } else if (byte == kCsiIntroducer) {
    Open(State::kCsi, byte);
  } else {
    PassOn(byte, keys);  // a key's sequence, or Esc and a key
  }
}

void TerminalReplies::Csi(char byte, std::string& keys) {
  if (byte == kEsc) {
    Restart(keys);
  } else if (byte == kPrivateMarker) {
    Open(State::kReport, byte);
  } else {
    PassOn(byte, keys);
  }
}

void TerminalReplies::Report(char byte, std::string& keys) {
  if (byte == kEsc) {
    Restart(keys);
  } else if (KeyInsideAnswer(byte)) {
    keys += byte;
  } else {
    Hold(byte);
    // Parameters and intermediates (0x20-0x3F) go on; anything else is the final byte.
    if (static_cast<unsigned char>(byte) >= 0x40) {
      if (byte == kAttributesFinal && !overlong_) {
        answered_ = true;
        expecting_ = false;
      }
      Drop();
    }
  }
}

void TerminalReplies::Command(char byte, std::string& keys) {
  if (byte == kEsc) {
    state_ = State::kCommandEscape;
  } else if (byte == kBell) {
    Finish();
  } else if (KeyInsideAnswer(byte)) {
    keys += byte;
  } else {
    Hold(byte);
  }
}

void TerminalReplies::CommandEscape(char byte, std::string& keys) {
  if (byte == kStringTerminator) {
    Finish();
    return;
  }
  // The command was cut off by the start of something else: its ESC starts anew.
  Restart(keys);
  Escape(byte, keys);
}

void TerminalReplies::Restart(std::string& keys) {
  // What was held is a key's start (ESC, ESC [) or a part of an answer: the one goes on as keys,
  // the other is dropped.
  if (state_ == State::kEscape || state_ == State::kCsi) keys += held_;
  Drop();
  held_.assign(1, kEsc);
  state_ = State::kEscape;
  heldNs_ = lastNs_;
}

void TerminalReplies::Hold(char byte) {
  if (held_.size() < kMaxReply) {
    held_ += byte;
  } else {
    overlong_ = true;
  }
}

void TerminalReplies::Open(State state, char byte) {
  Hold(byte);
  state_ = state;
}

void TerminalReplies::PassOn(char byte, std::string& keys) {
  keys += held_;
  keys += byte;
  Drop();
}

void TerminalReplies::Finish() {
  // held_ is ESC _ and the command's text.
  if (!overlong_ && held_.size() > 2) {
    std::string body = held_.substr(2);
    std::string_view message;
    if (AnswerFor(body, kQueryImage, message)) graphicsOk_ = message.substr(0, 2) == "OK";
    if (body[0] == 'G') {
      if (graphicsAnswers_.size() == kMaxAnswersHeld) graphicsAnswers_.erase(graphicsAnswers_.begin());
      graphicsAnswers_.push_back(std::move(body));
    }
  }
  Drop();
}

void TerminalReplies::Drop() {
  held_.clear();
  overlong_ = false;
  state_ = State::kGround;
}

std::optional<int64_t> TerminalReplies::Deadline() const {
  switch (state_) {
    case State::kGround:
      return std::nullopt;
    case State::kEscape:
    case State::kCsi:
      return heldNs_ + (expecting_ ? kReplyNs : kKeyPrefixNs);
    default:
      return lastNs_ + kReplyNs;
  }
}

void TerminalReplies::Expire(int64_t nowNs, std::string& keys, int64_t& keysNs) {
  if (expecting_ && nowNs >= answersDueNs_) expecting_ = false;
  std::optional<int64_t> deadline = Deadline();
  if (!deadline || nowNs < *deadline) return;
  if (state_ == State::kEscape || state_ == State::kCsi) {
    if (keys.empty()) keysNs = heldNs_;
    keys += held_;
  }
  Drop();
}

}  // namespace qrb
