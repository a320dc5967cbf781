// The terminal's answers to what qrb asks it (does it draw kitty graphics? the primary device
// attributes that every terminal answers), taken out of the input before the key decoder sees
// them. No key begins with ESC _ (an application program command, as the graphics answers come)
// or ESC [ ? (a private report, as the device attributes come): such sequences are dropped
// whenever they come, asked for or not, and one too long to keep is thrown away to its end.
// A control byte inside one (Enter, Tab, Ctrl-C) is the user's key, and a new ESC starts afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/terminal/terminal_keys.h"

namespace qrb {

class TerminalReplies {
 public:
  // The image id of the graphics query; the answer names it.
  static constexpr int kQueryImage = 31;
  // A key's escape sequence comes in one burst: an ESC or ESC [ alone this long is a key.
  static constexpr int64_t kKeyPrefixNs = TerminalKeyDecoder::kEscapeTimeoutNs;
  // An answer comes in one burst too, but over a slow link it may straggle: while answers are on
  // their way, a lone ESC waits this long for the rest of one, and an answer cut off is dropped
  // after this long without a byte.
  static constexpr int64_t kReplyNs = 500'000'000;
  // Answers longer than this are not kept, only read to their end.
  static constexpr std::size_t kMaxReply = 512;
  // Graphics answers held for TakeGraphicsAnswers; older ones beyond this are dropped.
  static constexpr std::size_t kMaxAnswersHeld = 64;
  // A terminal that never answers the device attributes request stops being waited for.
  static constexpr int64_t kAnswersDueNs = 5'000'000'000;

  // What to send to ask: the graphics query (a 1x1 picture that is only checked, never kept),
  // then the device attributes request, which every terminal answers after the first.
  static std::string Query();
  // The device attributes request alone: sent after any other question, its answer says that
  // every answer before it has come.
  static constexpr std::string_view kAttributesRequest = "\x1b[c";

  // Answers are on their way from nowNs, until the device attributes answer (or kAnswersDueNs).
  void Expect(int64_t nowNs);
  bool Expecting() const { return expecting_; }
  // The device attributes came since the last Expect.
  bool Answered() const { return answered_; }
  // The terminal said OK to the graphics query (image kQueryImage).
  bool GraphicsOk() const { return graphicsOk_; }
  // The graphics answers that came since the last call, oldest first: each the text between
  // its ESC _ and its string terminator, e.g. "Gi=31;OK" for the query's.
  std::vector<std::string> TakeGraphicsAnswers();

  // Takes answers out of bytes read at nowNs; what is left (keys) is appended to keys, with the
  // time they were read: heldNs for bytes held back from an earlier read, else nowNs.
  void Feed(std::string_view bytes, int64_t nowNs, std::string& keys, int64_t& keysNs);
  // When bytes held back are settled without more input.
  std::optional<int64_t> Deadline() const;
  // Past the deadline: an ESC or ESC [ held back goes to the keys (with the time it was read), a
  // part of an answer is dropped.
  void Expire(int64_t nowNs, std::string& keys, int64_t& keysNs);

 private:
  enum class State : uint8_t { kGround, kEscape, kCsi, kReport, kCommand, kCommandEscape };

  void Byte(char byte, std::string& keys);
  void Ground(char byte, std::string& keys);
  void Escape(char byte, std::string& keys);
  void Csi(char byte, std::string& keys);
  void Report(char byte, std::string& keys);
  void Command(char byte, std::string& keys);
  void CommandEscape(char byte, std::string& keys);
  // A new ESC: whatever was open is dropped (or, a key's start, handed on) and this one held.
  void Restart(std::string& keys);
  void Hold(char byte);
  // byte starts state: it is held with what came before.
  void Open(State state, char byte);
  // No answer after all: what was held and byte go on to the key decoder.
  void PassOn(char byte, std::string& keys);
  void Finish();
  void Drop();

  bool expecting_ = false;
  int64_t answersDueNs_ = 0;
  bool answered_ = false;
  bool graphicsOk_ = false;
  State state_ = State::kGround;
  std::string held_;
  bool overlong_ = false;  // held_ stopped growing: the answer is read to its end and dropped
  int64_t heldNs_ = 0;
  int64_t lastNs_ = 0;
  std::vector<std::string> graphicsAnswers_;
};

}  // namespace qrb
