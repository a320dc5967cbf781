#include "article_pack.h"

#include <algorithm>
#include <cstdio>

#include "articles/line_store.h"
#include "platform/cp437.h"
#include "platform/emulated/machine.h"
#include "frontends/common/status.h"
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

struct FoldRule {
  char32_t from;
  std::string_view to;
};

// What an editor or a word processor types in place of plain characters. The no-break space is
// in the code page, but as a byte of its own that a reader cannot tell from a blank.
constexpr FoldRule kFoldRules[] = {
    {0x2010, "-"},   {0x2011, "-"},   {0x2012, "-"},  {0x2013, "-"},  {0x2014, "-"},   {0x2015, "-"},
    {0x2212, "-"},   {0x2018, "'"},   {0x2019, "'"},  {0x201A, "'"},  {0x201B, "'"},   {0x2032, "'"},
    {0x201C, "\""},  {0x201D, "\""},  {0x201E, "\""}, {0x201F, "\""}, {0x2033, "\""},  {0x2039, "<"},
    {0x203A, ">"},   {0x2026, "..."}, {0x00A0, " "},  {0x2002, " "},  {0x2003, " "},   {0x2009, " "},
    {0x200A, " "},   {0x202F, " "},   {0x2007, " "},  {0x00A9, "(c)"}, {0x00AE, "(R)"}, {0x2122, "TM"},
};

// Why the character cp cannot stand in an article, or success when it can; stored gets its byte.
Status RefusalFor(char32_t cp, uint8_t& stored) {
  if (cp == '\r') return Status::Failure("a CR that does not end a line (lines end in LF or CR LF)");
  int plain = UnicodeToCp437(cp);
  if (plain < 0) {
    std::string why = CodePointName(cp) + " has no code page 437 character";
    if (std::string_view folded = FoldedForm(cp); !folded.empty()) {
      why += " (--fold writes it as '" + std::string(folded) + "')";
    }
    return Status::Failure(why);
  }
  stored = static_cast<uint8_t>(plain + kArticleShift);
  // The reader finds line ends and the end mark on the stored bytes, before it decodes them.
  if (stored == kCr) return Status::Failure(CodePointName(cp) + " would be stored as 0x0D, which ends a line");
  if (stored == kEndOfFileMark) {
    return Status::Failure(CodePointName(cp) + " would be stored as 0x1A, which ends the file");
  }
  return {};
}

}  // namespace

std::string_view FoldedForm(char32_t cp) {
  for (const FoldRule& rule : kFoldRules) {
    if (rule.from == cp) return rule.to;
  }
  return {};
}

PackedArticle PackArticle(const std::string& utf8, Fold fold) {
  PackedArticle packed;
  packed.bytes.reserve(utf8.size() + utf8.size() / 32);
  std::size_t line = 1;
  std::size_t column = 0;  // characters of the text so far on this line, as an editor counts them
  std::size_t length = 0;  // characters stored so far on this line, as the reader counts them
  bool lineOpen = false;
  // Once a character is refused no file is written, so the bytes are no longer kept.
  auto refuse = [&](std::size_t atColumn, std::string reason) {
    if (packed.refusals.size() < kReportsKept) packed.refusals.push_back({line, atColumn, std::move(reason)});
    if (packed.refusalCount++ == 0) packed.bytes = {};
  };
  auto keep = [&](uint8_t b) {
    if (packed.refusalCount == 0) packed.bytes.push_back(b);
  };
  auto store = [&](uint8_t stored) {
    keep(stored);
    ++length;
    // The banner covers line 1: a blank there is the design, anything else is lost to the reader.
    if (line == 1 && stored != static_cast<uint8_t>(' ' + kArticleShift)) packed.firstLineHasText = true;
  };
  auto endLine = [&] {
    keep(kCr);
    keep(kLf);
    if (length > kShownLineLength) {
      if (packed.longLines.size() < kReportsKept) packed.longLines.push_back({line, length});
      ++packed.longLineCount;
    }
    ++packed.lineCount;
    ++line;
    column = 0;
    length = 0;
    lineOpen = false;
  };
  auto folded = [&](char32_t cp) {
    std::string_view to = FoldedForm(cp);
    if (to.empty()) return false;
    for (char c : to) store(static_cast<uint8_t>(c + kArticleShift));
    auto counted =
        std::find_if(packed.folds.begin(), packed.folds.end(), [&](const FoldCount& f) { return f.from == cp; });
    if (counted == packed.folds.end()) counted = packed.folds.insert(packed.folds.end(), FoldCount{cp, to, 0});
    ++counted->count;
    return true;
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
      refuse(column, reason);
      pos = start + 1;  // one bad byte, one column: the rest of the line still gets checked
      continue;
    }
    if (fold == Fold::kTypographic && folded(cp)) continue;
    uint8_t stored = 0;
    if (Status why = RefusalFor(cp, stored); !why.Ok()) {
      if (!FoldedForm(cp).empty()) packed.foldWouldHelp = true;
      refuse(column, why.Reason());
      continue;
    }
    store(stored);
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
  return ForEachArticleLine(machine, name, [&](const uint8_t* plain, std::size_t length) {
    lines.emplace_back(plain, plain + length);
    return true;
  });
}

uint16_t ForEachArticleLine(pc::Machine& machine, std::string_view name, const ArticleLineSink& onLine) {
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
  uint8_t plain[255];
  for (;;) {
    bool atEnd = AtEndOfFile(file);
    if (uint16_t code = failure()) return code;
    if (atEnd) break;
    ReadTextLine(file, stored);
    if (uint16_t code = failure()) return code;
    for (std::size_t i = 0; i < stored.length; ++i) plain[i] = static_cast<uint8_t>(stored.chars[i] - kArticleShift);
    if (!onLine(plain, stored.length)) break;
  }
  CloseTextFile(file);
  return failure();
}

std::string ArticleLinesAsUtf8(const ArticleLines& lines) {
  std::string out;
  for (const auto& line : lines) AppendArticleLineUtf8(out, line.data(), line.size());
  return out;
}

void AppendArticleLineUtf8(std::string& out, const uint8_t* plain, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) AppendCp437(out, plain[i]);
  out += '\n';
}

}  // namespace qrb
