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
bool Tokenize(const std::string& s, std::vector<Token>& tokens, std::string& error) {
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
        if (j >= s.size()) {
          error = "unterminated quoted character at " + std::to_string(start + 1);
          return false;
        }
        char32_t cp;
        std::size_t k = j;
        if (!DecodeUtf8(s, k, cp) || k >= s.size() || s[k] != '\'') {
          error = "a quoted character is one character between quotes, at " + std::to_string(start + 1);
          return false;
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
  return true;
}

bool IsRepeat(const std::string& t, std::size_t from, long& count) {
  if (t.size() <= from + 1 || (t[from] != 'x' && t[from] != 'X')) return false;
  count = 0;
  for (std::size_t i = from + 1; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    count = count * 10 + (t[i] - '0');
    if (count > 100000) return false;
  }
  return true;
}

// A key word: a name, a quoted character, or CtrlBreak; with an optional xN suffix.
bool ParseKey(const std::string& word, ScriptKey& key, long& repeat, std::string& error) {
  repeat = 1;
  std::string base = word;
  if (word[0] == '\'') {
    std::size_t close = word.find('\'', word[1] == '\\' ? 3 : 2);
    if (word[1] == '\\' && word.size() >= 4 && word[3] == '\'') close = 3;
    base = word.substr(0, close + 1);
    if (close + 1 < word.size() && !IsRepeat(word, close + 1, repeat)) {
      error = "'" + word + "' is not a key";
      return false;
    }
    std::size_t pos = base[1] == '\\' ? 2 : 1;
    char32_t cp = 0;
    DecodeUtf8(base, pos, cp);
    int b = UnicodeToCp437(cp);
    if (b <= 0) {
      error = "'" + word + "' is no character of the PC";
      return false;
    }
    key.character = static_cast<uint8_t>(b);
    return true;
  }
  std::size_t x = word.find_last_of("xX");
  if (!FindNamedKey(word) && word != "CtrlBreak" && x != std::string::npos && x > 0 && IsRepeat(word, x, repeat)) {
    base = word.substr(0, x);
  }
  if (base == "CtrlBreak") {
    key.ctrlBreak = true;
    return true;
  }
  const NamedKey* named = FindNamedKey(base);
  if (named == nullptr) {
    error = "unknown key '" + word + "'";
    return false;
  }
  key.character = named->character;
  key.scanCode = named->scanCode;
  return true;
}

}  // namespace

ScriptParse ParseScript(const std::string& text) {
  ScriptParse result;
  std::vector<Token> tokens;
  if (!Tokenize(text, tokens, result.error)) return result;
  bool inGroup = false;
  ScriptStep group;
  for (const Token& token : tokens) {
    const std::string& t = token.text;
    auto fail = [&](const std::string& why) {
      result.error = why + " (at character " + std::to_string(token.at) + ")";
      result.steps.clear();
    };
    long count = 0;
    if (t == "[") {
      if (inGroup) return fail("groups do not nest"), result;
      inGroup = true;
      group = ScriptStep{};
    } else if (t == "]") {
      if (!inGroup) return fail("']' without '['"), result;
      inGroup = false;
      if (!group.keys.empty()) result.steps.push_back(group);
    } else if (IsRepeat(t, 0, count)) {
      // xN on its own repeats the step before it (a key, a group or Snap) N times in all.
      if (inGroup) {
        if (group.keys.empty()) return fail("'" + t + "' follows no key"), result;
        ScriptKey last = group.keys.back();
        for (long i = 1; i < count; ++i) group.keys.push_back(last);
        if (count == 0) group.keys.pop_back();
      } else {
        if (result.steps.empty()) return fail("'" + t + "' follows no key"), result;
        ScriptStep last = result.steps.back();
        for (long i = 1; i < count; ++i) result.steps.push_back(last);
        if (count == 0) result.steps.pop_back();
      }
    } else if (t == "Snap" || t == "snap") {
      if (inGroup) return fail("Snap cannot stand inside a group"), result;
      result.steps.push_back(ScriptStep{true, {}});
    } else {
      ScriptKey key;
      long repeat = 1;
      std::string error;
      if (!ParseKey(t, key, repeat, error)) return fail(error), result;
      for (long i = 0; i < repeat; ++i) {
        if (inGroup) {
          group.keys.push_back(key);
        } else {
          result.steps.push_back(ScriptStep{false, {key}});
        }
      }
    }
  }
  if (inGroup) result.error = "'[' without ']'";
  return result;
}

}  // namespace qrb
