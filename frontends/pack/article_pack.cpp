#include "article_pack.h"

#include <cstdio>

#include "articles/line_store.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "frontends/common/utf8.h"

namespace qrb {
namespace {

std::string CodePointName(char32_t cp) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
  std::string out = name;
  // Show the character itself too, unless it is a control character that would garble the message.
  bool printable = cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0);
  if (printable) {
    out += " '";
    AppendUtf8(out, cp);
    out += "'";
  }
  return out;
}

// Why the character cp cannot stand in an article, or "" when it can; stored gets its byte.
std::string RefusalFor(char32_t cp, uint8_t& stored) {
  if (cp == '\r') return "a CR that does not end a line (lines end in LF or CR LF)";
  int plain = UnicodeToCp437(cp);
  if (plain < 0) return CodePointName(cp) + " has no code page 437 character";
  stored = static_cast<uint8_t>(plain + kArticleShift);
  // The reader finds line ends and the end mark on the stored bytes, before it decodes them.
  if (stored == kCr) return CodePointName(cp) + " would be stored as 0x0D, which ends a line";
  if (stored == kEndOfFileMark) return CodePointName(cp) + " would be stored as 0x1A, which ends the file";
  return {};
}

}  // namespace

PackedArticle PackArticle(const std::string& utf8) {
  PackedArticle packed;
  packed.bytes.reserve(utf8.size() + utf8.size() / 32);
  std::size_t line = 1;
  std::size_t column = 0;  // characters so far on this line
  bool lineOpen = false;
  auto endLine = [&] {
    packed.bytes.push_back(kCr);
    packed.bytes.push_back(kLf);
    if (column > kShownLineLength) packed.longLines.push_back({line, column});
    ++packed.lineCount;
    ++line;
    column = 0;
    lineOpen = false;
  };

  std::size_t pos = 0;
  while (pos < utf8.size()) {
    if (utf8[pos] == '\n') {
      endLine();
      ++pos;
      continue;
    }
    if (utf8[pos] == '\r' && pos + 1 < utf8.size() && utf8[pos + 1] == '\n') {
      endLine();
      pos += 2;
      continue;
    }
    lineOpen = true;
    ++column;
    std::size_t start = pos;
    char32_t cp = 0;
    if (!DecodeUtf8(utf8, pos, cp)) {
      char reason[64];
      std::snprintf(reason, sizeof reason, "malformed UTF-8 (byte 0x%02X)",
                    static_cast<unsigned>(static_cast<uint8_t>(utf8[start])));
      packed.refusals.push_back({line, column, reason});
      pos = start + 1;  // one bad byte, one column: the rest of the line still gets checked
      continue;
    }
    uint8_t stored = 0;
    std::string why = RefusalFor(cp, stored);
    if (!why.empty()) {
      packed.refusals.push_back({line, column, why});
      continue;
    }
    packed.bytes.push_back(stored);
  }
  if (lineOpen) endLine();
  return packed;
}

uint16_t ReadArticleLines(const std::string& directory, std::string_view name, ArticleLines& lines) {
  pc::Machine machine;
  machine.dos.directory = directory;
  return ReadArticleLines(machine, name, lines);
}

uint16_t ReadArticleLines(pc::Machine& machine, std::string_view name, ArticleLines& lines) {
  lines.clear();
  pc::MachineScope scope(machine);
  TextFile file;
  // The file layer leaves a failure for CheckIO, which would end an emulated program; here it
  // goes back to the caller instead, with the file closed.
  auto failure = [&]() -> uint16_t {
    uint16_t code = machine.dos.ioResult;
    machine.dos.ioResult = 0;
    if (code != 0 && file.handle != 0) {
      CloseTextFile(file);
      machine.dos.ioResult = 0;
    }
    return code;
  };

  OpenTextFile(file, reinterpret_cast<const uint8_t*>(name.data()), name.size());
  if (uint16_t code = failure()) return code;
  ShortString<255> stored;
  for (;;) {
    bool atEnd = AtEndOfFile(file);
    if (uint16_t code = failure()) return code;
    if (atEnd) break;
    ReadTextLine(file, stored);
    if (uint16_t code = failure()) return code;
    std::vector<uint8_t> plain(stored.length);
    for (std::size_t i = 0; i < stored.length; ++i) plain[i] = static_cast<uint8_t>(stored.chars[i] - kArticleShift);
    lines.push_back(std::move(plain));
  }
  CloseTextFile(file);
  return failure();
}

std::string ArticleLinesAsUtf8(const ArticleLines& lines) {
  std::string out;
  for (const auto& line : lines) {
    for (uint8_t b : line) AppendCp437(out, b);
    out += '\n';
  }
  return out;
}

}  // namespace qrb
