// What packing costs: the report's longest article, UTF-8 text of box and block characters,
// through the packer, whose every character is a decode and a code page 437 lookup.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "frontends/pack/article_pack.h"
#include "platform/cp437.h"

namespace {

std::string ReportArticle(int number) {
  std::ifstream in(std::string(QRB_SOURCE_DIR) + "/report/article" + std::to_string(number) + ".txt",
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void BM_PackLongestArticle(benchmark::State& state) {
  const std::string text = ReportArticle(3);
  for (auto _ : state) {
    qrb::PackedArticle packed = qrb::PackArticle(text);
    benchmark::DoNotOptimize(packed.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PackLongestArticle);

// A text the packer refuses whole: a megabyte of tabs, each a refusal counted and only the first
// few worded.
void BM_RefuseTabs(benchmark::State& state) {
  const std::string text(1u << 20, '\t');
  for (auto _ : state) {
    qrb::PackedArticle packed = qrb::PackArticle(text);
    benchmark::DoNotOptimize(packed.refusalCount);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RefuseTabs);

// The reverse lookup alone, over every character the code page has.
void BM_UnicodeToCp437(benchmark::State& state) {
  for (auto _ : state) {
    int sum = 0;
    for (char32_t cp : kCp437ToUnicode) sum += UnicodeToCp437(cp);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCp437ToUnicode.size()));
}
BENCHMARK(BM_UnicodeToCp437);

}  // namespace
