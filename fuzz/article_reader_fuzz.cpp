// Arbitrary bytes as an article file: through the machine's file layer into the line store, and
// through the packer's reading and packing. Both must agree with a plain model of the article
// file's line rules, and the store must keep its shape whatever the file holds.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "articles/line_store.h"
#include "frontends/pack/article_pack.h"
#include "platform/emulated/machine.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEndOfFileMark = 0x1A;
constexpr std::size_t kLineBytesRead = 255;

constexpr char kArticleName[] = "FUZZ.DAT";

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// One folder for the whole run, holding the one article file each input is written to.
class FuzzFolder {
 public:
  FuzzFolder() {
    char pattern[] = "/tmp/qrb-fuzz-XXXXXX";
    Require(::mkdtemp(pattern) != nullptr, "a temporary folder can be made");
    path_ = pattern;
  }
  ~FuzzFolder() {
    ::unlink(FilePath().c_str());
    ::rmdir(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  std::string FilePath() const { return path_ + "/" + kArticleName; }
  void Write(const uint8_t* data, std::size_t size) const {
    std::FILE* f = std::fopen(FilePath().c_str(), "wb");
    Require(f != nullptr, "the article file can be written");
    Require(size == 0 || std::fwrite(data, 1, size, f) == size, "the article file takes the bytes");
    Require(std::fclose(f) == 0, "the article file closes");
  }

 private:
  std::string path_;
};

FuzzFolder& Folder() {
  static FuzzFolder folder;
  return folder;
}

// The packer's reading runs on one machine for the whole run: a new machine per read would cost
// more than the read, and reuse checks that each read leaves nothing open or pending behind.
pc::Machine& DecodeMachine() {
  static pc::Machine* machine = [] {
    auto* m = new pc::Machine;
    m->dos.directory = Folder().Path();
    return m;
  }();
  return *machine;
}

uint16_t Decode(qrb::ArticleLines& lines) {
  pc::Machine& m = DecodeMachine();
  uint16_t code = qrb::ReadArticleLines(m, kArticleName, lines);
  Require(m.dos.ioResult == 0, "decode leaves no failure pending");
  for (const pc::OpenFile& f : m.dos.files) Require(f.fd < 0, "decode closes the file");
  return code;
}

// The article file's line rules, written out plainly on the whole buffer: the decoded lines,
// each cut to the 255 bytes the reader takes, all of them (no cap on the count).
qrb::ArticleLines ModelLines(const uint8_t* data, std::size_t size) {
  std::size_t end = 0;
  while (end < size && data[end] != kEndOfFileMark) ++end;
  qrb::ArticleLines lines;
  std::size_t pos = 0;
  while (pos < end) {
    std::vector<uint8_t> line;
    while (pos < end && data[pos] != kCr) {
      if (line.size() < kLineBytesRead) line.push_back(static_cast<uint8_t>(data[pos] - kArticleShift));
      ++pos;
    }
    if (pos < end) {
      ++pos;
      if (pos < end && data[pos] == kLf) ++pos;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// What the program run leaves for the checks; RunProgram's entry takes no arguments.
struct StoreView {
  bool finished = false;
  uint16_t lineCount = 0;
  std::vector<uint8_t> slots;  // the store's block as it was loaded: slot k at 81 x (k - 1)
};
StoreView view;

void LoadIntoStore() {
  AllocateLineStore();
  ShortString<255> name;
  AssignBytes(name, reinterpret_cast<const uint8_t*>(kArticleName), sizeof kArticleName - 1);
  OpenArticle(name);
  LoadArticle();
  CloseArticle();
  view.lineCount = LineCount;
  view.slots.resize(kLineStoreSize);
  ReadBlock(LineStore, 0, view.slots.data(), kLineStoreSize);
  ReleaseLineStore();
  view.finished = true;
}

void CheckStore(const qrb::ArticleLines& model) {
  pc::Machine m;
  m.dos.directory = Folder().Path();
  view = StoreView{};
  int code = pc::RunProgram(m, LoadIntoStore);
  Require(code == 0 && view.finished, "a readable file loads without a run-time error");
  Require(view.lineCount <= kMaxLines, "LineCount <= 801");
  std::size_t expected = model.size() < kMaxLines ? model.size() : kMaxLines;
  Require(view.lineCount == expected, "LineCount is the number of lines, capped at 801");
  for (uint16_t k = 1; k <= kLineSlots; ++k) {
    const uint8_t* slot = view.slots.data() + (k - 1u) * kSlotSize;
    if (k > view.lineCount) {
      Require(slot[0] == 0, "a slot past LineCount is an empty string");
      continue;
    }
    Require(slot[0] == kStoredLineLength, "a filled slot holds 79 characters");
    Require(slot[kStoredLineLength] == kTrackCharacter, "a filled slot ends in 0xB0");
    const std::vector<uint8_t>& line = model[k - 1u];
    for (std::size_t i = 0; i < kLineWidth; ++i) {
      uint8_t want = i < line.size() ? line[i] : ' ';
      Require(slot[1 + i] == want, "a filled slot holds the line's first 78 characters, blank-padded");
    }
  }
  Require(m.heap.top == 0, "releasing the store gives the whole heap back");
  for (const pc::OpenFile& f : m.dos.files) Require(f.fd < 0, "the article file is closed");
}

// Whatever the reader reads is text the packer accepts and packs back to the same lines.
void CheckDecodeRoundTrip(const qrb::ArticleLines& model) {
  qrb::ArticleLines lines;
  Require(Decode(lines) == 0, "decode reads the file");
  Require(lines == model, "decode gives the reader's lines");
  qrb::PackedArticle packed = qrb::PackArticle(qrb::ArticleLinesAsUtf8(lines));
  Require(packed.refusals.empty(), "a decoded article packs without refusal");
  Require(packed.lineCount == lines.size(), "packing keeps the number of lines");
  Folder().Write(packed.bytes.data(), packed.bytes.size());
  qrb::ArticleLines again;
  Require(Decode(again) == 0, "decode reads the packed file");
  Require(again == lines, "decode of the packed decode is the same lines");
}

// The input as UTF-8 text: the packer must not trip over it, and what it accepts must read back
// as the text it was given.
void CheckPack(const uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  qrb::PackedArticle packed = qrb::PackArticle(text);
  if (!packed.refusals.empty()) return;
  std::string normal;
  std::size_t longest = 0, length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normal += text[i];
    if (text[i] == '\n') {
      length = 0;
    } else if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) {  // a character's first byte
      ++length;
      if (length > longest) longest = length;
    }
  }
  if (!normal.empty() && normal.back() != '\n') normal += '\n';
  if (longest > kLineBytesRead) return;  // the reader cuts such a line; nothing to compare
  Folder().Write(packed.bytes.data(), packed.bytes.size());
  qrb::ArticleLines lines;
  Require(Decode(lines) == 0, "decode reads the packed text");
  Require(lines.size() == packed.lineCount, "the packed text has its lines");
  Require(qrb::ArticleLinesAsUtf8(lines) == normal, "packed text reads back as written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Folder().Write(data, size);
  qrb::ArticleLines model = ModelLines(data, size);
  CheckStore(model);
  CheckDecodeRoundTrip(model);
  CheckPack(data, size);
  return 0;
}
