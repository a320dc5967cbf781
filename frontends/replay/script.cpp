#include "script.h"

#include <cctype>

#include "frontends/common/keys.h"
#include "platform/cp437.h"
#include "frontends/common/utf8.h"

namespace qrb {
namespace {

struct Token {
  std::string text;
  std::size_t at;  // 1-based character position, for messages
};

// Splits into words; a quoted character is one word even when it is a blank or a bracket.
Status Tokenize(const std::string& s, std::vector<Token>& tokens) {
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '[' || c == ']') {
      tokens.push_back({std::string(1, c), i + 1});
      ++i;
    } else {
      std::size_t start = i;
      if (c == '\'') {
        // 'c', '\'' or '\\', then maybe an xN suffix.
        std::size_t j = i + 1;
        if (j < s.size() && s[j] == '\\') ++j;
        if (j >= s.size()) return Status::Failure("unterminated quoted character at " + std::to_string(start + 1));
        char32_t cp;
        std::size_t k = j;
        if (!DecodeUtf8(s, k, cp) || k >= s.size() || s[k] != '\'') {
          return Status::Failure("a quoted character is one character between quotes, at " + std::to_string(start + 1));
        }
        i = k + 1;
      }
      while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '[' && s[i] != ']' &&
             s[i] != '#') {
        ++i;
      }
      tokens.push_back({s.substr(start, i - start), start + 1});
    }
  }
  return {};
}

enum class Repeat : uint8_t { kNone, kCount, kTooLarge };

// Whether t from `from` on is "xN" (any number of digits; over kMaxRepeat is kTooLarge).
Repeat RepeatAt(const std::string& t, std::size_t from, long& count) {
  if (t.size() <= from + 1 || (t[from] != 'x' && t[from] != 'X')) return Repeat::kNone;
  count = 0;
  bool tooLarge = false;
  for (std::size_t i = from + 1; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return Repeat::kNone;
    if (!tooLarge) count = count * 10 + (t[i] - '0');
    tooLarge = tooLarge || count > kMaxRepeat;
  }
  return tooLarge ? Repeat::kTooLarge : Repeat::kCount;
}

Status TooLargeRepeat(const std::string& word) {
  return Status::Failure("the repeat count in '" + word + "' is over the limit of " + std::to_string(kMaxRepeat));
}

// A key word: a name, a quoted character, or CtrlBreak; with an optional xN suffix.
Status ParseKey(const std::string& word, PcKey& key, long& repeat) {
  repeat = 1;
  std::string base = word;
  if (word[0] == '\'') {
    std::size_t close = word.find('\'', word[1] == '\\' ? 3 : 2);
    base = word.substr(0, close + 1);
    if (close + 1 < word.size()) {
      Repeat r = RepeatAt(word, close + 1, repeat);
      if (r == Repeat::kTooLarge) return TooLargeRepeat(word);
      if (r == Repeat::kNone) return Status::Failure("'" + word + "' is not a key");
    }
    std::size_t pos = base[1] == '\\' ? 2 : 1;
    char32_t cp = 0;
    DecodeUtf8(base, pos, cp);
    int b = UnicodeToCp437(cp);
    if (b <= 0) return Status::Failure("'" + word + "' is no character of the PC");
    key.character = static_cast<uint8_t>(b);
    return {};
  }
  std::size_t x = word.find_last_of("xX");
  if (!FindNamedKey(word) && x != std::string::npos && x > 0) {
    Repeat r = RepeatAt(word, x, repeat);
    if (r == Repeat::kTooLarge) return TooLargeRepeat(word);
    if (r == Repeat::kCount) base = word.substr(0, x);
  }
  const NamedKey* named = FindNamedKey(base);
  if (named == nullptr) return Status::Failure("unknown key '" + word + "'");
  key = named->Key();
  return {};
}

// Keys (and Snaps) a step types.
std::size_t Weight(const ScriptStep& step) { return step.snap ? 1 : step.keys.size(); }

// The steps as the words build them: keys, groups, Snaps and repeats, and the count of keys
// they come to, checked before anything is added, so that a repeat is refused before it takes
// memory.
class ScriptBuilder {
 public:
  Status Word(const std::string& t);
  Status End() const { return inGroup_ ? Status::Failure("'[' without ']'") : Status(); }
  std::vector<ScriptStep> Steps() { return std::move(steps_); }

 private:
  bool Room(std::size_t more) const { return more <= kMaxScriptKeys - total_; }
  static Status TooMany() {
    return Status::Failure("the script comes to more than " + std::to_string(kMaxScriptKeys) +
                           " keys once its repeats are counted out");
  }
  Status RepeatInGroup(const std::string& t, long count);
  Status RepeatStep(const std::string& t, long count);
  Status Key(const std::string& t);

  std::vector<ScriptStep> steps_;
  bool inGroup_ = false;
  ScriptStep group_;
  std::size_t total_ = 0;  // keys and Snaps of the steps so far, the open group's included
};

// xN on its own repeats the step before it (a key, a group or Snap) N times in all; x0 leaves it out.
Status ScriptBuilder::RepeatInGroup(const std::string& t, long count) {
  if (group_.keys.empty()) return Status::Failure("'" + t + "' follows no key");
  PcKey last = group_.keys.back();
  if (count == 0) {
    group_.keys.pop_back();
    --total_;
    return {};
  }
  if (!Room(static_cast<std::size_t>(count - 1))) return TooMany();
  group_.keys.insert(group_.keys.end(), static_cast<std::size_t>(count - 1), last);
  total_ += static_cast<std::size_t>(count - 1);
  return {};
}

Status ScriptBuilder::RepeatStep(const std::string& t, long count) {
  if (steps_.empty()) return Status::Failure("'" + t + "' follows no key");
  ScriptStep last = steps_.back();
  std::size_t weight = Weight(last);
  if (count == 0) {
    steps_.pop_back();
    total_ -= weight;
    return {};
  }
  if (weight != 0 && static_cast<std::size_t>(count - 1) > (kMaxScriptKeys - total_) / weight) return TooMany();
  steps_.insert(steps_.end(), static_cast<std::size_t>(count - 1), last);
  total_ += weight * static_cast<std::size_t>(count - 1);
  return {};
}

Status ScriptBuilder::Key(const std::string& t) {
  PcKey key;
  long times = 1;
  if (Status parsed = ParseKey(t, key, times); !parsed.Ok()) return parsed;
  if (!Room(static_cast<std::size_t>(times))) return TooMany();
  total_ += static_cast<std::size_t>(times);
  for (long i = 0; i < times; ++i) {
    if (inGroup_) {
      group_.keys.push_back(key);
    } else {
      steps_.push_back(ScriptStep::Keys({key}));
    }
  }
  return {};
}

Status ScriptBuilder::Word(const std::string& t) {
  long count = 0;
  Repeat repeat = RepeatAt(t, 0, count);
  if (t == "[") {
    if (inGroup_) return Status::Failure("groups do not nest");
    inGroup_ = true;
    group_ = ScriptStep{};
    return {};
  }
  if (t == "]") {
    if (!inGroup_) return Status::Failure("']' without '['");
    inGroup_ = false;
    if (!group_.keys.empty()) steps_.push_back(group_);
    return {};
  }
  if (repeat == Repeat::kTooLarge) return TooLargeRepeat(t);
  if (repeat == Repeat::kCount) return inGroup_ ? RepeatInGroup(t, count) : RepeatStep(t, count);
  if (t == "Snap" || t == "snap") {
    if (inGroup_) return Status::Failure("Snap cannot stand inside a group");
    if (!Room(1)) return TooMany();
    steps_.push_back(ScriptStep::Snap());
    ++total_;
    return {};
  }
  return Key(t);
}

}  // namespace

ScriptParse ParseScript(const std::string& text) {
  ScriptParse result;
  std::vector<Token> tokens;
  result.status = Tokenize(text, tokens);
  if (!result.status.Ok()) return result;
  ScriptBuilder builder;
  for (const Token& token : tokens) {
    if (Status added = builder.Word(token.text); !added.Ok()) {
      result.status = Status::Failure(added.Reason() + " (at character " + std::to_string(token.at) + ")");
      return result;
    }
  }
  result.status = builder.End();
  if (result.status.Ok()) result.steps = builder.Steps();
  return result;
}

}  // namespace qrb
