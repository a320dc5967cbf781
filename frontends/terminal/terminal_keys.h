// The terminal front end's key decoder: the bytes a terminal sends in raw mode, turned into the
// keys a PC keyboard would deliver. Fed bytes with the time they were read, it tells a lone Esc
// from the start of an escape sequence by a short quiet time after the ESC byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "frontends/common/keys.h"

namespace qrb {

// The keys the decoder gives are the PC's keys that every front end types (TypeKey); the
// terminal host still calls them by this name.
using TerminalKey = PcKey;

class TerminalKeyDecoder {
 public:
  // Sequences come in one burst; a typist cannot follow Esc with "[" this fast, and a remote
  // terminal's sequence that straggles longer than this is rare enough to lose.
  static constexpr int64_t kEscapeTimeoutNs = 30'000'000;
  // Longer sequences are not keys (mouse reports, answers to queries): they are dropped.
  static constexpr std::size_t kMaxSequence = 32;

  // Decodes bytes read at nowNs, appending the keys they complete to out.
  void Feed(std::string_view bytes, int64_t nowNs, std::vector<PcKey>& out);
  // When an ESC (or a sequence, or a UTF-8 character) is still incomplete: the time at which it is
  // settled without more bytes.
  std::optional<int64_t> Deadline() const;
  // Settles what is incomplete once its deadline has passed: a lone ESC becomes Esc, ESC and one
  // more byte become Esc and that key, anything else incomplete is dropped.
  void Expire(int64_t nowNs, std::vector<PcKey>& out);

 private:
  enum class State : uint8_t { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kUtf8 };

  // One byte, handed to the method of the state the decoder is in.
  void Byte(uint8_t byte, std::vector<PcKey>& out);
  void Ground(uint8_t byte, std::vector<PcKey>& out);
  void Escape(uint8_t byte, std::vector<PcKey>& out);
  // Inside a CSI or an SS3 sequence.
  void Sequence(uint8_t byte, std::vector<PcKey>& out);
  void LinuxFunction(uint8_t byte, std::vector<PcKey>& out);
  void Utf8(uint8_t byte, std::vector<PcKey>& out);
  void Restart(uint8_t byte, std::vector<PcKey>& out);
  void FinishCsi(uint8_t final, std::vector<PcKey>& out);
  void FinishSs3(uint8_t final, std::vector<PcKey>& out);

  State state_ = State::kGround;
  uint8_t sequence_[kMaxSequence] = {};
  std::size_t length_ = 0;
  int64_t lastByteNs_ = 0;
};

}  // namespace qrb
