// Article files on the host side: packing UTF-8 text into the reader's shifted code page 437
// form, and reading a packed file back the way the reader sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

struct PackedArticle {
  std::vector<uint8_t> bytes;  // the article file; only meaningful when nothing was refused
  std::size_t lineCount = 0;
  std::vector<PackRefusal> refusals;
  std::vector<LongLine> longLines;
};

// Characters the reader keeps of a line; a longer one is packed all the same, and reported.
inline constexpr std::size_t kShownLineLength = 78;

// Packs UTF-8 text: each character as its code page 437 byte plus the article shift, each line
// ended by CR LF. Input lines may end in LF or CR LF; a last line without an end is a line.
PackedArticle PackArticle(const std::string& utf8);

// The plain code page 437 bytes of each line, as the reader's file layer delivers them.
using ArticleLines = std::vector<std::vector<uint8_t>>;

// Reads the article file `name` in `directory` through the emulated machine's own text-file
// layer, so the line rules are exactly the reader's (the 78-character cut and the 801-line cap
// are the store's, and not applied). Returns 0, or the DOS error code of the failed operation.
uint16_t ReadArticleLines(const std::string& directory, std::string_view name, ArticleLines& lines);
// The same on a machine of the caller's, in its current directory; the file is closed and no
// failure is left pending afterwards, so the machine can read the next file.
uint16_t ReadArticleLines(pc::Machine& machine, std::string_view name, ArticleLines& lines);

// The lines as UTF-8 text, each ended by LF.
std::string ArticleLinesAsUtf8(const ArticleLines& lines);

}  // namespace qrb
