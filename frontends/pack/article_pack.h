// Article files on the host side: packing UTF-8 text into the reader's shifted code page 437
// form, and reading a packed file back the way the reader sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "articles/line_store.h"

namespace pc {
struct Machine;
}

namespace qrb {

// A character the reader could not show as written; line and column are 1-based and count
// characters, not bytes, so they match what an editor shows.
struct PackRefusal {
  std::size_t line = 0;
  std::size_t column = 0;
  std::string reason;
};

// A line the reader will cut to its 78 characters.
struct LongLine {
  std::size_t line = 0;
  std::size_t length = 0;  // in characters
};

// A typographic character folded to its plain form, and how often.
struct FoldCount {
  char32_t from = 0;
  std::string_view to;
  std::size_t count = 0;
};

// Refusals and long lines kept with their places: enough to point at the trouble. A file in the
// wrong encoding has one for every character, so the rest are only counted.
inline constexpr std::size_t kReportsKept = 20;

struct PackedArticle {
  std::vector<uint8_t> bytes;  // the article file; empty once anything was refused
  std::size_t lineCount = 0;
  std::vector<PackRefusal> refusals;  // the first kReportsKept; empty when nothing was refused
  std::size_t refusalCount = 0;       // all of them
  std::vector<LongLine> longLines;    // the first kReportsKept
  std::size_t longLineCount = 0;      // all of them
  std::vector<FoldCount> folds;       // each character folded, in the order first met
  bool firstLineHasText = false;      // line 1 holds more than blanks, though the banner covers it
  bool foldWouldHelp = false;         // a refused character is one that Fold::kTypographic replaces
};

// Whether typographic characters that code page 437 lacks (dashes, curly quotes, the ellipsis,
// special spaces) are refused, or replaced by their plain forms.
enum class Fold : uint8_t { kNo, kTypographic };

// The plain form --fold writes for cp, or an empty view when it has none.
std::string_view FoldedForm(char32_t cp);

// Characters the reader keeps of a line; a longer one is packed all the same, and reported.
inline constexpr std::size_t kShownLineLength = kLineWidth;

// Packs UTF-8 text: each character as its code page 437 byte plus the article shift, each line
// ended by CR LF. Input lines may end in LF or CR LF; a last line without an end is a line.
PackedArticle PackArticle(const std::string& utf8, Fold fold = Fold::kNo);

// The plain code page 437 bytes of each line, as the reader's file layer delivers them.
using ArticleLines = std::vector<std::vector<uint8_t>>;

// Reads the article file `name` in `directory` through the emulated machine's own text-file
// layer, so the line rules are exactly the reader's (the 78-character cut and the 801-line cap
// are the store's, and not applied). Returns 0, or the DOS error code of the failed operation.
uint16_t ReadArticleLines(const std::string& directory, std::string_view name, ArticleLines& lines);
// The same on a machine of the caller's, in its current directory; the file is closed and no
// failure is left pending afterwards, so the machine can read the next file.
uint16_t ReadArticleLines(pc::Machine& machine, std::string_view name, ArticleLines& lines);
// The same, handing each line to onLine as it is read rather than keeping them all: memory stays
// bounded however many lines the file holds. onLine returns false to stop reading (0 is returned).
using ArticleLineSink = std::function<bool(const uint8_t* plain, std::size_t length)>;
uint16_t ForEachArticleLine(pc::Machine& machine, std::string_view name, const ArticleLineSink& onLine);

// The lines as UTF-8 text, each ended by LF.
std::string ArticleLinesAsUtf8(const ArticleLines& lines);
// One line as UTF-8 text, ended by LF, appended to out.
void AppendArticleLineUtf8(std::string& out, const uint8_t* plain, std::size_t length);

}  // namespace qrb
