#include "article_pack.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "articles/line_store.h"
#include "platform/cp437.h"
#include "platform/emulated/machine.h"
#include "frontends/common/status.h"
#include "frontends/common/utf8.h"

namespace qrb {
namespace {

constexpr char32_t kByteOrderMark = 0xFEFF;

// Characters that show nothing, or move the text around it: named by their code point alone, so
// that the message shows what is there.
bool ShowsItself(char32_t cp) {
  bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0);
  bool format = (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F);
  return !control && !format && cp != kByteOrderMark;
}

std::string CodePointName(char32_t cp) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
  std::string out = name;
  if (cp == kByteOrderMark) return "a byte order mark " + out;
  if (ShowsItself(cp)) {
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

// Why a character cannot stand in an article. Only the kind is found for each character: the
// message is worded only for the refusals that are shown.
enum class Refusal : uint8_t { kNone, kLoneCr, kNotInCodePage, kStoredAsCr, kStoredAsEndMark };

// Whether the character cp can stand in an article; stored gets its byte when it can.
Refusal RefusalFor(char32_t cp, uint8_t& stored) {
  if (cp == '\r') return Refusal::kLoneCr;
  int plain = UnicodeToCp437(cp);
  if (plain < 0) return Refusal::kNotInCodePage;
  stored = static_cast<uint8_t>(plain + kArticleShift);
  // The reader finds line ends and the end mark on the stored bytes, before it decodes them.
  if (stored == kCr) return Refusal::kStoredAsCr;
  if (stored == kEndOfFileMark) return Refusal::kStoredAsEndMark;
  return Refusal::kNone;
}

std::string RefusalReason(Refusal refusal, char32_t cp) {
  switch (refusal) {
    case Refusal::kLoneCr:
      return "a CR that does not end a line (lines end in LF or CR LF)";
    case Refusal::kStoredAsCr:
      return CodePointName(cp) + " would be stored as 0x0D, which ends a line";
    case Refusal::kStoredAsEndMark:
      return CodePointName(cp) + " would be stored as 0x1A, which ends the file";
    case Refusal::kNotInCodePage:
    case Refusal::kNone:
      break;
  }
  std::string why = CodePointName(cp) + " has no code page 437 character";
  if (std::string_view folded = FoldedForm(cp); !folded.empty()) {
    why += " (--fold writes it as '" + std::string(folded) + "')";
  }
  return why;
}

std::string MalformedReason(uint8_t byte) {
  char reason[64];
  std::snprintf(reason, sizeof reason, "malformed UTF-8 (byte 0x%02X)", static_cast<unsigned>(byte));
  return reason;
}

// One pass over the text: each character stored, folded or refused, each line counted.
class Packer {
 public:
  explicit Packer(Fold fold) : fold_(fold) {}
  PackedArticle Pack(const std::string& utf8);

 private:
  // reason() words the refusal; it is called only for one that is kept to be shown.
  template <typename Reason>
  void Refuse(Reason reason) {
    if (packed_.refusals.size() < kReportsKept) packed_.refusals.push_back({line_, column_, reason()});
    // Once a character is refused no file is written, so the bytes are no longer kept.
    if (packed_.refusalCount++ == 0) packed_.bytes = {};
  }
  void Keep(uint8_t b) {
    if (packed_.refusalCount == 0) packed_.bytes.push_back(b);
  }
  void Store(uint8_t stored);
  void EndLine();
  bool Folded(char32_t cp);
  void Character(char32_t cp);

  Fold fold_;
  PackedArticle packed_;
  std::size_t line_ = 1;
  std::size_t column_ = 0;  // characters of the text so far on this line, as an editor counts them
  std::size_t length_ = 0;  // characters stored so far on this line, as the reader counts them
  bool lineOpen_ = false;
};

void Packer::Store(uint8_t stored) {
  Keep(stored);
  ++length_;
  // The banner covers line 1: a blank there is the design, anything else is lost to the reader.
  if (line_ == 1 && stored != static_cast<uint8_t>(' ' + kArticleShift)) packed_.firstLineHasText = true;
}

void Packer::EndLine() {
  Keep(kCr);
  Keep(kLf);
  if (length_ > kShownLineLength) {
    if (packed_.longLines.size() < kReportsKept) packed_.longLines.push_back({line_, length_});
    ++packed_.longLineCount;
  }
  ++packed_.lineCount;
  ++line_;
  column_ = 0;
  length_ = 0;
  lineOpen_ = false;
}

bool Packer::Folded(char32_t cp) {
  std::string_view to = FoldedForm(cp);
  if (to.empty()) return false;
  for (char c : to) Store(static_cast<uint8_t>(c + kArticleShift));
  auto counted =
      std::find_if(packed_.folds.begin(), packed_.folds.end(), [&](const FoldCount& f) { return f.from == cp; });
  if (counted == packed_.folds.end()) counted = packed_.folds.insert(packed_.folds.end(), FoldCount{cp, to, 0});
  ++counted->count;
  return true;
}

void Packer::Character(char32_t cp) {
  if (fold_ == Fold::kTypographic && Folded(cp)) return;
  uint8_t stored = 0;
  Refusal refusal = RefusalFor(cp, stored);
  if (refusal == Refusal::kNone) {
    Store(stored);
    return;
  }
  if (!FoldedForm(cp).empty()) packed_.foldWouldHelp = true;
  Refuse([&] { return RefusalReason(refusal, cp); });
}

PackedArticle Packer::Pack(const std::string& utf8) {
  packed_.bytes.reserve(utf8.size() + utf8.size() / 32);
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    if (utf8[pos] == '\n' || (utf8[pos] == '\r' && pos + 1 < utf8.size() && utf8[pos + 1] == '\n')) {
      pos += utf8[pos] == '\n' ? 1 : 2;
      EndLine();
      continue;
    }
    lineOpen_ = true;
    ++column_;
    std::size_t start = pos;
    char32_t cp = 0;
    if (!DecodeUtf8(utf8, pos, cp)) {
      Refuse([&] { return MalformedReason(static_cast<uint8_t>(utf8[start])); });
      pos = start + 1;  // one bad byte, one column: the rest of the line still gets checked
      continue;
    }
    Character(cp);
  }
  if (lineOpen_) EndLine();
  return std::move(packed_);
}

}  // namespace

std::string_view FoldedForm(char32_t cp) {
  // Every rule folds a character past ASCII and the C1 controls: the common case asks no rule.
  constexpr char32_t kFirstFolded = 0xA0;
  if (cp < kFirstFolded) return {};
  for (const FoldRule& rule : kFoldRules) {
    if (rule.from == cp) return rule.to;
  }
  return {};
}

PackedArticle PackArticle(const std::string& utf8, Fold fold) { return Packer(fold).Pack(utf8); }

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
