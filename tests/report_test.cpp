// The report itself: every article in report/ packs without a refusal, loads into the store
// without a cut line, and together they are the report the reader is made for; its boxes close
// where they open and its results tables rank by the points they print.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "articles/line_store.h"
#include "frontends/pack/article_pack.h"
#include "frontends/common/utf8.h"
#include "platform/cp437.h"
#include "program_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Article {
  int number = 0;
  std::string path;
  std::string text;
  qrb::PackedArticle packed;
  std::vector<Bytes> lines;  // each line of the text as code page 437 bytes
};

using qrbtest::Glyph;
using qrbtest::ReadFile;

// The text's lines as the code page bytes they stand for; characters without one are left out
// (the packer reports them).
std::vector<Bytes> Cp437Lines(const std::string& text) {
  std::vector<Bytes> lines(1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\n') {
      lines.emplace_back();
      ++pos;
      continue;
    }
    if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
      ++pos;
      continue;
    }
    char32_t cp = 0;
    std::size_t start = pos;
    if (!qrb::DecodeUtf8(text, pos, cp)) {
      pos = start + 1;
      continue;
    }
    int b = UnicodeToCp437(cp);
    if (b >= 0) lines.back().push_back(static_cast<uint8_t>(b));
  }
  if (lines.back().empty()) lines.pop_back();  // the last line end ends the last line
  return lines;
}

std::vector<Article> ReportArticles() {
  std::vector<Article> articles;
  const std::filesystem::path report = std::filesystem::path(QRB_SOURCE_DIR) / "report";
  for (int n = 1; n <= 6; ++n) {
    std::filesystem::path p = report / ("article" + std::to_string(n) + ".txt");
    if (!std::filesystem::exists(p)) continue;
    Article a;
    a.number = n;
    a.path = p.string();
    a.text = ReadFile(a.path);
    a.packed = qrb::PackArticle(a.text);
    a.lines = Cp437Lines(a.text);
    articles.push_back(std::move(a));
  }
  return articles;
}

ShortString<255> articleName;

void LoadArticleFile() {
  AllocateLineStore();
  OpenArticle(articleName);
  LoadArticle();
  CloseArticle();
}

TEST(Report, EveryArticlePacksAndLoadsUncut) {
  std::vector<Article> articles = ReportArticles();
  if (articles.empty()) GTEST_SKIP() << "report/ has no articles yet";
  for (const Article& a : articles) {
    SCOPED_TRACE(a.path);
    for (const qrb::PackRefusal& r : a.packed.refusals) {
      ADD_FAILURE() << a.path << ":" << r.line << ":" << r.column << ": refused: " << r.reason;
    }
    for (const qrb::LongLine& l : a.packed.longLines) {
      ADD_FAILURE() << a.path << ":" << l.line << ": " << l.length << " characters; the reader cuts it to 78";
    }
    if (!a.packed.refusals.empty()) continue;

    const std::string name = "QRB_REP" + std::to_string(a.number) + ".DAT";
    qrbtest::TempDir dir;
    qrbtest::WriteFile(dir.Path() + "/" + name, a.packed.bytes);
    pc::Machine m;
    m.dos.directory = dir.Path();
    AssignBytes(articleName, reinterpret_cast<const uint8_t*>(name.data()), name.size());
    ASSERT_EQ(pc::RunProgram(m, LoadArticleFile), 0);
    ASSERT_EQ(LineCount, a.lines.size());
    for (uint16_t k = 1; k <= LineCount; ++k) {
      Bytes slot = qrbtest::StoreSlot(m, k);
      const Bytes& line = a.lines[k - 1u];
      Bytes shown(slot.begin() + 1, slot.begin() + 1 + 78);
      Bytes want = line;
      want.resize(78, ' ');
      EXPECT_EQ(shown, want) << "line " << k << " as the store holds it";
    }

    // The build packs the same text into the folder the reader starts in.
    const std::string built = std::string(QRB_BUILD_DIR) + "/" + name;
    if (std::filesystem::exists(built)) {
      std::string bytes = ReadFile(built);
      EXPECT_TRUE(Bytes(bytes.begin(), bytes.end()) == a.packed.bytes) << built << " is not the packed " << a.path;
    } else {
      ADD_FAILURE() << "the build did not pack " << a.path << " into " << built;
    }
  }
}

bool HoldsAt(const Bytes& s, std::size_t from, const char* three) {
  return s.size() >= from + 2 && s[from - 1] == three[0] && s[from] == three[1] && s[from + 1] == three[2];
}

TEST(Report, IsTheReportTheReaderShows) {
  std::vector<Article> articles = ReportArticles();
  if (articles.empty()) GTEST_SKIP() << "report/ has no articles yet";
  EXPECT_EQ(articles.size(), 6u) << "the menu lists six articles";

  std::size_t total = 0, longest = 0;
  for (const Article& a : articles) {
    std::size_t count = a.lines.size();
    total += count;
    longest = std::max(longest, count);
    EXPECT_LE(count, 800u) << a.path;
    EXPECT_GE(count, 26u) << a.path << ": shorter than a screen";
    // The banner covers row 0 while the viewer waits for a key, and the article opens with its
    // line 1 there, so no reader would ever see what line 1 holds.
    if (!a.lines.empty()) {
      EXPECT_TRUE(std::all_of(a.lines[0].begin(), a.lines[0].end(), [](uint8_t c) { return c == ' '; }))
          << a.path << ": line 1 lies under the banner and should be blank";
    }
  }
  EXPECT_GE(total, 1200u) << "lines in the whole report";
  EXPECT_GE(longest, 500u) << "the longest article, long enough that the page keys matter";

  // Every colour rule of the painter has something to show.
  struct Feature {
    const char* name;
    bool seen = false;
  };
  Feature ruleInner{"a rule line with +-= at positions 2..4"};
  Feature rulePlus{"a rule line starting with +--"};
  Feature ruleDash{"a rule line starting with --="};
  Feature capitals{"capital letters outside rule lines"};
  Feature bar1{"a table bar at position 1"};
  Feature bar2{"a table bar at position 2"};
  Feature bar76{"a table bar at position 76"};
  const std::array<uint8_t, 7> blockCharacters = {0xB0, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
  std::array<bool, 7> blockSeen{};
  for (const Article& a : articles) {
    for (const Bytes& s : a.lines) {
      bool inner = HoldsAt(s, 2, "+-="), plus = HoldsAt(s, 1, "+--"), dash = HoldsAt(s, 1, "--=");
      ruleInner.seen |= inner;
      rulePlus.seen |= plus;
      ruleDash.seen |= dash;
      for (std::size_t i = 0; i < s.size(); ++i) {
        for (std::size_t b = 0; b < blockCharacters.size(); ++b) blockSeen[b] = blockSeen[b] || s[i] == blockCharacters[b];
      }
      if (inner || plus || dash) continue;  // on a rule line everything is red anyway
      capitals.seen |= std::any_of(s.begin(), s.end(), [](uint8_t c) { return c >= 'A' && c <= 'Z'; });
      bar1.seen |= s.size() >= 1 && s[0] == '|';
      bar2.seen |= s.size() >= 2 && s[1] == '|';
      bar76.seen |= s.size() >= 76 && s[75] == '|';
    }
  }
  for (const Feature* f : {&ruleInner, &rulePlus, &ruleDash, &capitals, &bar1, &bar2, &bar76}) {
    EXPECT_TRUE(f->seen) << "no " << f->name << " in the report";
  }
  for (std::size_t b = 0; b < blockCharacters.size(); ++b) {
    EXPECT_TRUE(blockSeen[b]) << "no block character " << Glyph(blockCharacters[b]) << " in the report";
  }
}

std::string Text(const Bytes& line) { return std::string(line.begin(), line.end()); }

// A box opens with an edge such as "+---+" or " +-=[ TITLE ]=-+"; every row under it that starts
// with a bar at the edge's indent ends with a bar under the edge's last "+".
TEST(Report, EveryBoxClosesUnderItsEdge) {
  std::vector<Article> articles = ReportArticles();
  if (articles.empty()) GTEST_SKIP() << "report/ has no articles yet";
  const std::regex edge("^( ?)\\+[-=].*\\+$");
  for (const Article& a : articles) {
    std::size_t width = 0;
    std::string indent;
    for (std::size_t k = 0; k < a.lines.size(); ++k) {
      const std::string line = Text(a.lines[k]);
      std::smatch m;
      if (std::regex_match(line, m, edge)) {
        width = line.size();
        indent = m[1];
      } else if (width != 0 && line.rfind(indent + "|", 0) == 0) {
        EXPECT_TRUE(line.size() == width && line.back() == '|')
            << a.path << ":" << k + 1 << ": the row does not end in column " << width << ": " << line;
      } else {
        width = 0;
      }
    }
  }
}

// A results row is "| 3.   Title   Group   Points |"; the rows of one table count up from 1 with
// the points falling, as a result sheet does. A "| -" row (disqualified) may follow.
TEST(Report, ResultsTablesRankByTheirPoints) {
  std::vector<Article> articles = ReportArticles();
  if (articles.empty()) GTEST_SKIP() << "report/ has no articles yet";
  const std::regex row("^ ?\\| (\\d+)\\.\\s+(.*\\S)\\s+(\\d+)\\s*\\|$");
  int tables = 0;
  for (const Article& a : articles) {
    int place = 0, points = 0;
    for (std::size_t k = 0; k < a.lines.size(); ++k) {
      const std::string line = Text(a.lines[k]);
      std::smatch m;
      if (!std::regex_match(line, m, row)) {
        place = 0;
        continue;
      }
      const int p = std::stoi(m[1]), pts = std::stoi(m[3]);
      if (place == 0) {
        ++tables;
        EXPECT_EQ(p, 1) << a.path << ":" << k + 1 << ": a results table starts with place " << p;
      } else {
        EXPECT_EQ(p, place + 1) << a.path << ":" << k + 1 << ": place " << p << " follows place " << place;
        EXPECT_LT(pts, points) << a.path << ":" << k + 1 << ": " << pts << " points rank below " << points;
      }
      place = p;
      points = pts;
    }
  }
  EXPECT_EQ(tables, 6) << "one results table for each of the six compos";
}

}  // namespace
