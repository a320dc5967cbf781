#include "terminal_keys.h"

#include <cstddef>
#include <string>

#include "frontends/common/keys.h"
#include "platform/cp437.h"
#include "frontends/common/utf8.h"

namespace qrb {
namespace {

constexpr uint8_t kEscByte = 0x1B;
// The longest UTF-8 character.
constexpr std::size_t kMaxUtf8 = 4;

// 10xxxxxx: a byte that goes on with a UTF-8 character and starts none.
constexpr bool Utf8Continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

constexpr PcKey Named(std::string_view name) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.name == name) return key.Key();
  }
  return {};
}

constexpr PcKey kUp = Named("Up");
constexpr PcKey kDown = Named("Down");
constexpr PcKey kLeft = Named("Left");
constexpr PcKey kRight = Named("Right");
constexpr PcKey kPgUp = Named("PgUp");
constexpr PcKey kPgDn = Named("PgDn");
constexpr PcKey kHome = Named("Home");
constexpr PcKey kEnd = Named("End");
constexpr PcKey kInsert = Named("Insert");
constexpr PcKey kDelete = Named("Delete");
constexpr PcKey kEnter = Named("Enter");
constexpr PcKey kEsc = Named("Esc");
constexpr PcKey kTab = Named("Tab");
constexpr PcKey kBackspace = Named("Backspace");
constexpr PcKey kFunctionKeys[10] = {Named("F1"), Named("F2"), Named("F3"), Named("F4"), Named("F5"),
                                           Named("F6"), Named("F7"), Named("F8"), Named("F9"), Named("F10")};
constexpr PcKey kCtrlBreak = Named("CtrlBreak");

constexpr PcKey Character(uint8_t character) { return {.character = character}; }

// No key's number has more than two digits; a longer number is no key. Capped here, well below
// what an int holds, so that no run of digits can overflow the sum.
constexpr int kMaxParameter = 9999;

// The first parameter of a CSI sequence ("5" of "5;3~"); 1 when it is left out, as the standard
// reads an empty parameter; 0, which no key has, when it is over kMaxParameter.
int FirstParameter(const uint8_t* params, std::size_t length) {
  int value = 0;
  std::size_t i = 0;
  for (; i < length && params[i] >= '0' && params[i] <= '9'; ++i) {
    value = value * 10 + (params[i] - '0');
    if (value > kMaxParameter) return 0;
  }
  return i == 0 ? 1 : value;
}

}  // namespace

void TerminalKeyDecoder::Feed(std::string_view bytes, int64_t nowNs, std::vector<PcKey>& out) {
  for (char c : bytes) {
    Expire(nowNs, out);
    lastByteNs_ = nowNs;
    Byte(static_cast<uint8_t>(c), out);
  }
}

std::optional<int64_t> TerminalKeyDecoder::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return lastByteNs_ + kEscapeTimeoutNs;
}

void TerminalKeyDecoder::Expire(int64_t nowNs, std::vector<PcKey>& out) {
  std::optional<int64_t> deadline = Deadline();
  if (!deadline || nowNs < *deadline) return;
  if (state_ == State::kEscape) {
    out.push_back(kEsc);
  } else if (state_ == State::kSs3 && length_ == 0) {
    // Esc then "O", typed fast or sent as Alt-O: either way an Esc and a letter.
    out.push_back(kEsc);
    out.push_back(Character('O'));
  }
  state_ = State::kGround;
  length_ = 0;
}

void TerminalKeyDecoder::Byte(uint8_t byte, std::vector<PcKey>& out) {
  switch (state_) {
    case State::kGround: return Ground(byte, out);
    case State::kEscape: return Escape(byte, out);
    case State::kCsi:
    case State::kSs3: return Sequence(byte, out);
    case State::kLinuxFunction: return LinuxFunction(byte, out);
    case State::kUtf8: return Utf8(byte, out);
  }
}

// Back to the ground state with nothing kept, this byte then taken there: what was open was cut off.
void TerminalKeyDecoder::Restart(uint8_t byte, std::vector<PcKey>& out) {
  state_ = State::kGround;
  length_ = 0;
  Ground(byte, out);
}

void TerminalKeyDecoder::Escape(uint8_t byte, std::vector<PcKey>& out) {
  if (byte == '[' || byte == 'O') {
    state_ = byte == '[' ? State::kCsi : State::kSs3;
    length_ = 0;
    return;
  }
  // Not a sequence: the ESC was a key of its own (or Alt with a key, which the PC's reader has no
  // use for), and this byte is the next key.
  out.push_back(kEsc);
  Restart(byte, out);
}

void TerminalKeyDecoder::Sequence(uint8_t byte, std::vector<PcKey>& out) {
  if (state_ == State::kCsi && length_ == 0 && byte == '[') {
    state_ = State::kLinuxFunction;
    return;
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    // Parameters and intermediates. Past the limit the sequence is still swallowed, so its tail
    // does not turn into typed characters, and dropped at its end.
    if (length_ < kMaxSequence) sequence_[length_] = byte;
    ++length_;
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    State was = state_;
    state_ = State::kGround;
    if (length_ <= kMaxSequence) {
      if (was == State::kCsi) {
        FinishCsi(byte, out);
      } else {
        FinishSs3(byte, out);
      }
    }
    length_ = 0;
    return;
  }
  // A control byte or a non-ASCII one cannot stand in a sequence: the sequence was cut off.
  Restart(byte, out);
}

void TerminalKeyDecoder::LinuxFunction(uint8_t byte, std::vector<PcKey>& out) {
  state_ = State::kGround;
  if (byte >= 'A' && byte <= 'E') {
    out.push_back(kFunctionKeys[byte - 'A']);
  } else if (byte < 0x20 || byte >= 0x7F) {
    Ground(byte, out);
  }
}

// The bytes of a character are gathered until they make one whole UTF-8 character, as the one
// decoder of the front ends reads it, or can no longer become one: a byte that continues no
// character, or a fourth byte, the most a character has, that still makes none.
void TerminalKeyDecoder::Utf8(uint8_t byte, std::vector<PcKey>& out) {
  if (!Utf8Continuation(byte)) {
    Restart(byte, out);
    return;
  }
  sequence_[length_++] = byte;
  std::string text(reinterpret_cast<const char*>(sequence_), length_);
  std::size_t pos = 0;
  char32_t cp = 0;
  if (DecodeUtf8(text, pos, cp) && pos == length_) {
    state_ = State::kGround;
    length_ = 0;
    int pcByte = UnicodeToCp437(cp);
    if (pcByte > 0) out.push_back(Character(static_cast<uint8_t>(pcByte)));
  } else if (length_ == kMaxUtf8) {
    state_ = State::kGround;
    length_ = 0;
  }
}

void TerminalKeyDecoder::Ground(uint8_t byte, std::vector<PcKey>& out) {
  switch (byte) {
    case 0:  // Ctrl-Space: the PC gives no character for it that the reader could use
      return;
    case 3:  // raw mode: Ctrl-C arrives as a byte, not as a signal
      out.push_back(kCtrlBreak);
      return;
    case '\r':
    case '\n':
      out.push_back(kEnter);
      return;
    case '\t':
      out.push_back(kTab);
      return;
    case 8:
    case 0x7F:
      out.push_back(kBackspace);
      return;
    case kEscByte:
      state_ = State::kEscape;
      return;
    default:
      break;
  }
  if (byte < 0x80) {
    // Printable ASCII, and the other Ctrl-letters as the PC's codes 1..31.
    out.push_back(Character(byte));
    return;
  }
  if (Utf8Continuation(byte)) return;  // a stray continuation starts no character
  state_ = State::kUtf8;
  sequence_[0] = byte;
  length_ = 1;
}

namespace {

// A key by the code its sequence ends in: a final letter, or the number before "~".
struct SequenceKey {
  int code;
  PcKey key;
};

// The keys that CSI and SS3 sequences both end in a letter for: cursor keys, Home, End, F1-F4.
constexpr SequenceKey kLetterKeys[] = {
    {'A', kUp}, {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome}, {'F', kEnd},
    {'P', kFunctionKeys[0]}, {'Q', kFunctionKeys[1]}, {'R', kFunctionKeys[2]}, {'S', kFunctionKeys[3]},
};

// The keys of "CSI number ~": Home and End have two numbers each (vt220's and rxvt's), and 16 is
// not used. F11, F12 and the rest are keys the reader's PC had not, or no keys at all.
constexpr SequenceKey kNumberedKeys[] = {
    {1, kHome},  {7, kHome},  {2, kInsert}, {3, kDelete}, {4, kEnd}, {8, kEnd}, {5, kPgUp}, {6, kPgDn},
    {11, kFunctionKeys[0]}, {12, kFunctionKeys[1]}, {13, kFunctionKeys[2]}, {14, kFunctionKeys[3]},
    {15, kFunctionKeys[4]}, {17, kFunctionKeys[5]}, {18, kFunctionKeys[6]}, {19, kFunctionKeys[7]},
    {20, kFunctionKeys[8]}, {21, kFunctionKeys[9]},
};

// The key of code in table keys; null where it has none.
template <std::size_t N>
const PcKey* KeyOf(const SequenceKey (&keys)[N], int code) {
  for (const SequenceKey& key : keys) {
    if (key.code == code) return &key.key;
  }
  return nullptr;
}

}  // namespace

void TerminalKeyDecoder::FinishCsi(uint8_t final, std::vector<PcKey>& out) {
  // Private parameters ("<", "?") belong to reports, not to keys.
  if (length_ > 0 && sequence_[0] >= '<' && sequence_[0] <= '?') return;
  // A modifier (";5" for Ctrl) is not told apart: Ctrl-Up is still Up to the reader.
  const PcKey* key =
      final == '~' ? KeyOf(kNumberedKeys, FirstParameter(sequence_, length_)) : KeyOf(kLetterKeys, final);
  if (key != nullptr) out.push_back(*key);
}

void TerminalKeyDecoder::FinishSs3(uint8_t final, std::vector<PcKey>& out) {
  if (final == 'M') {  // the keypad's Enter in application mode
    out.push_back(kEnter);
  } else if (const PcKey* key = KeyOf(kLetterKeys, final)) {
    out.push_back(*key);
  }
}

}  // namespace qrb
