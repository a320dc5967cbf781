// What opening an article and scrolling it cost: loading an article of the full 801 lines into
// the store, and repainting the page's 26 rows from it, which the scroller does once for every
// line it moves and which has to fit well inside one 14.3 ms frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "articles/line_store.h"
#include "frontends/pack/article_pack.h"
#include "platform/emulated/machine.h"
#include "viewer/text_page.h"

namespace {

constexpr char kName[] = "BENCH.DAT";

// A folder holding an article of 801 lines of 78 characters: box rules, tables, capitals and
// block characters, so each colour rule takes part.
class ArticleFolder {
 public:
  ArticleFolder() {
    char pattern[] = "/tmp/qrb-bench-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
    std::string text;
    for (int i = 0; i < kMaxLines; ++i) {
      std::string line;
      switch (i % 4) {
        case 0: line = " +-=[ Part " + std::to_string(i) + " ]=-+"; break;
        case 1: line = "|| 1. Zarnek Megademo      by The Quindravelstonmarket Crew       ░▒▓█ |"; break;
        case 2: line = "  Some Text With Capitals And ▀▄ blocks, read by the reader line " + std::to_string(i); break;
        default: line = "  plain lower case text that the painter colours cyan all the way along"; break;
      }
      while (line.size() < 78) line += ' ';
      text += line + "\n";
    }
    qrb::PackedArticle packed = qrb::PackArticle(text);
    std::FILE* f = std::fopen((path_ + "/" + kName).c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(packed.bytes.data(), 1, packed.bytes.size(), f);
      std::fclose(f);
    }
  }
  ~ArticleFolder() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

ShortString<255> Name() {
  ShortString<255> name;
  AssignBytes(name, reinterpret_cast<const uint8_t*>(kName), sizeof kName - 1);
  return name;
}

// One opening of the article as the viewer does it: store taken, file opened, read, closed.
void BM_LoadArticle801Lines(benchmark::State& state) {
  ArticleFolder folder;
  pc::Machine m;
  m.dos.directory = folder.Path();
  pc::MachineScope scope(m);
  const ShortString<255> name = Name();
  for (auto _ : state) {
    AllocateLineStore();
    OpenArticle(name);
    LoadArticle();
    CloseArticle();
    ReleaseLineStore();
  }
  if (LineCount != kMaxLines) state.SkipWithError("the article did not load 801 lines");
}
BENCHMARK(BM_LoadArticle801Lines)->Unit(benchmark::kMicrosecond);

// The scroller's repaint: rows 0..25 from the store, each line read from its slot and painted.
void BM_RepaintPage26Rows(benchmark::State& state) {
  ArticleFolder folder;
  pc::Machine m;
  m.dos.directory = folder.Path();
  pc::MachineScope scope(m);
  AllocateLineStore();
  OpenArticle(Name());
  LoadArticle();
  CloseArticle();
  uint16_t topLine = 1;
  for (auto _ : state) {
    for (uint16_t r = 0; r < kPageRows; ++r) {
      ShortString<80> line;
      ReadLineSlot(static_cast<uint16_t>(topLine + r), line);
      PaintLine(0, r, line);
    }
    benchmark::DoNotOptimize(m.textMemory.data());
    benchmark::ClobberMemory();
    topLine = topLine == kMaxLines - 25 ? 1 : topLine + 1;  // a different page each time, as scrolling is
  }
  ReleaseLineStore();
}
BENCHMARK(BM_RepaintPage26Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
