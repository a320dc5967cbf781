// The article store: what an article file's bytes become in the line store, slot by slot, and
// how a file that cannot be read or a heap without room ends the program.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "articles/line_store.h"
#include "platform/emulated/display.h"
#include "program_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEof = 0x1A;

using qrbtest::WriteFile;

// A plain line as the article file stores it.
Bytes Stored(const std::string& plain) { return qrbtest::Shifted(plain); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Raw(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

const Bytes kCrLf = {kCr, kLf};

// The plain character the reader makes of a stored byte.
char Decoded(uint8_t stored) { return static_cast<char>(static_cast<uint8_t>(stored - kArticleShift)); }

// A run of n distinct-looking characters, so a cut in the wrong place shows.
std::string Letters(std::size_t n, char first = 'a') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
  return s;
}

Bytes ManyLines(int count) {
  Bytes file;
  for (int i = 1; i <= count; ++i) file = file + Stored("L" + std::to_string(i)) + kCrLf;
  return file;
}

std::vector<std::string> ManyLinesPlain(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("L" + std::to_string(i));
  return lines;
}

// What the entry functions below work on; RunProgram's entry takes no arguments.
ShortString<255> articleName;
uint16_t countAfterOpen = 0xFFFF;

void SetArticleName(const std::string& name) {
  AssignBytes(articleName, reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

// One viewing's calls, leaving the store taken so the test can read the heap.
void LoadOnce() {
  AllocateLineStore();
  OpenArticle(articleName);
  LoadArticle();
  CloseArticle();
}

// What a filled slot must hold for a line whose first 78 characters are `shown`.
Bytes FilledSlot(const std::string& shown) {
  Bytes slot(81, ' ');
  slot[0] = 79;
  for (std::size_t i = 0; i < shown.size() && i < 78; ++i) slot[1 + i] = static_cast<uint8_t>(shown[i]);
  slot[79] = 0xB0;
  return slot;
}

void ExpectStore(const pc::Machine& m, const std::vector<std::string>& lines) {
  ASSERT_EQ(LineCount, lines.size());
  for (uint16_t k = 1; k <= kLineSlots; ++k) {
    Bytes slot = qrbtest::StoreSlot(m, k);
    if (k > LineCount) {
      // Never filled: an empty string, so a short article paints blank rows.
      EXPECT_EQ(slot[0], 0) << "slot " << k;
      continue;
    }
    ASSERT_LE(lines[k - 1u].size(), 78u) << "the expectation names the characters kept";
    Bytes want = FilledSlot(lines[k - 1u]);
    // Bytes 0..79 are the string; the 81st byte is past its 79 characters and not looked at.
    EXPECT_EQ(Bytes(slot.begin(), slot.begin() + 80), Bytes(want.begin(), want.begin() + 80)) << "slot " << k;
  }
}

TEST(LineStore, ArticleFileBytesBecomeSlots) {
  const std::string s300 = Letters(300);
  struct Row {
    const char* name;
    Bytes file;
    std::vector<std::string> lines;  // what slots 1..LineCount show of each line
  };
  const std::vector<Row> rows = {
      {"empty file", {}, {}},
      {"first byte 0x1A", Raw({kEof}) + Stored("hidden") + kCrLf, {}},
      {"CR LF alone is one empty line", kCrLf, {""}},
      {"CR CR LF: an empty line follows", Stored("one") + Raw({kCr, kCr, kLf}) + Stored("two") + kCrLf,
       {"one", "", "two"}},
      {"CR LF LF: the next line starts with the decoded LF", Stored("one") + Raw({kCr, kLf, kLf}) + Stored("two") + kCrLf,
       {"one", Decoded(kLf) + std::string("two")}},
      {"a lone LF is a byte of its line", Stored("a") + Raw({kLf}) + Stored("b") + kCrLf, {"a" + std::string(1, Decoded(kLf)) + "b"}},
      {"a CR without LF ends its line", Stored("a") + Raw({kCr}) + Stored("b") + kCrLf, {"a", "b"}},
      {"0x1A inside a line: the bytes before it are the last line",
       Stored("first") + kCrLf + Stored("bef") + Raw({kEof}) + Stored("after") + kCrLf, {"first", "bef"}},
      {"0x1A right after a CR is not skipped as its LF", Stored("a") + Raw({kCr, kEof, kLf}) + Stored("b") + kCrLf, {"a"}},
      {"last line without a line end", Stored("one") + kCrLf + Stored("two"), {"one", "two"}},
      {"line of 78 characters: no blank before the track", Stored(Letters(78)) + kCrLf, {Letters(78)}},
      {"line of 100 characters keeps its first 78", Stored(Letters(100)) + kCrLf + Stored("next") + kCrLf,
       {Letters(78), "next"}},
      {"line of 300 bytes: its tail is skipped, not a line", Stored(s300) + kCrLf + Stored("next") + kCrLf,
       {s300.substr(0, 78), "next"}},
      {"bytes below the shift wrap around", Raw({0x00, static_cast<uint8_t>(kArticleShift - 1)}) + kCrLf,
       {std::string{static_cast<char>(256 - kArticleShift), static_cast<char>(255)}}},
      // 200 + CR LF, 200 + CR LF, 107 + CR at byte 511 and its LF at 512: the first refill of the
      // file's buffer falls between the two bytes of a line end.
      {"a CR LF split by the read buffer is one line end",
       Stored(Letters(200)) + kCrLf + Stored(Letters(200, 'b')) + kCrLf + Stored(Letters(107, 'c')) + kCrLf + Stored("next") + kCrLf,
       {Letters(78), Letters(78, 'b'), Letters(78, 'c'), "next"}},
      {"801 lines all stored", ManyLines(801), ManyLinesPlain(801)},
      {"900 lines: the first 801 stored", ManyLines(900), ManyLinesPlain(801)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qrbtest::TempDir dir;
    WriteFile(dir.Path() + "/ART.DAT", row.file);
    pc::Machine m;
    m.dos.directory = dir.Path();
    // A heap as a program leaves it, not as the host hands it out: the store must not rely on zeros.
    std::fill(m.heap.arena.begin(), m.heap.arena.end(), 0x55);
    SetArticleName("ART.DAT");
    ASSERT_EQ(pc::RunProgram(m, LoadOnce), 0);
    ExpectStore(m, row.lines);
    for (const pc::OpenFile& f : m.dos.files) EXPECT_LT(f.fd, 0) << "the article file is closed after loading";
  }
}

// What the second viewing saw.
uint16_t secondCount = 0;
Bytes slotThreeAfterSecond;

void TwoViewings() {
  SetArticleName("FIVE.DAT");
  LoadOnce();
  ReleaseLineStore();
  SetArticleName("TWO.DAT");
  AllocateLineStore();
  OpenArticle(articleName);
  countAfterOpen = LineCount;
  LoadArticle();
  CloseArticle();
  secondCount = LineCount;
  // Loading again into the same store, as a second load without a new block: only slots
  // 1..LineCount are written, so slot 3 keeps the first article's line.
  SetArticleName("FIVE.DAT");
  OpenArticle(articleName);
  LoadArticle();
  CloseArticle();
  SetArticleName("TWO.DAT");
  OpenArticle(articleName);
  LoadArticle();
  CloseArticle();
  uint8_t slot[81];
  ReadBlock(LineStore, 2 * 81, slot, 81);
  slotThreeAfterSecond.assign(slot, slot + 81);
}

TEST(LineStore, SecondLoadCountsAfresh) {
  qrbtest::TempDir dir;
  WriteFile(dir.Path() + "/FIVE.DAT", ManyLines(5));
  WriteFile(dir.Path() + "/TWO.DAT", ManyLines(2));
  pc::Machine m;
  m.dos.directory = dir.Path();
  ASSERT_EQ(pc::RunProgram(m, TwoViewings), 0);
  EXPECT_EQ(countAfterOpen, 0) << "OpenArticle resets LineCount before anything is read";
  EXPECT_EQ(secondCount, 2);
  EXPECT_EQ(LineCount, 2);
  Bytes want = FilledSlot("L3");
  EXPECT_EQ(Bytes(slotThreeAfterSecond.begin(), slotThreeAfterSecond.begin() + 80), Bytes(want.begin(), want.begin() + 80));
}

BlockAddress blockBefore = 0;
uint32_t topAfterRelease = 0;

void ReleaseAfterLaterBlock() {
  blockBefore = AllocateBlock(10);
  AllocateLineStore();
  AllocateBlock(100);  // taken after the store: freed with it
  ReleaseLineStore();
  topAfterRelease = pc::CurrentMachine().heap.top;
}

TEST(LineStore, ReleaseGivesBackTheStoreAndWhatCameAfter) {
  pc::Machine m;
  ASSERT_EQ(pc::RunProgram(m, ReleaseAfterLaterBlock), 0);
  EXPECT_EQ(LineStore, 10u) << "the store is one block right after what was taken before it";
  EXPECT_EQ(topAfterRelease, 10u);
}

// The run-time error line on the visible screen, or "" when there is none.
std::string ErrorLine(const pc::Machine& m) {
  pc::Screen screen;
  pc::VisibleScreen(m, screen);
  for (int r = 0; r < pc::kScreenRows; ++r) {
    std::string text;
    for (int c = 0; c < pc::kScreenColumns; ++c) text += static_cast<char>(screen[r * pc::kScreenColumns + c].character);
    if (text.rfind("Runtime error", 0) == 0) return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  return "";
}

TEST(LineStore, FailuresEndTheProgramWithTheirCode) {
  struct Row {
    const char* name;
    std::function<bool(const std::string& dir)> prepare;  // false: the row cannot run here
    std::size_t heapSize;
    int code;
  };
  auto article = [](const std::string& dir) {
    WriteFile(dir + "/ART.DAT", ManyLines(3));
    return true;
  };
  const Row rows[] = {
      {"missing file", [](const std::string&) { return true; }, pc::kDefaultHeapSize, 2},
      {"a directory with the name", [](const std::string& dir) { return ::mkdir((dir + "/ART.DAT").c_str(), 0755) == 0; },
       pc::kDefaultHeapSize, 5},
      {"a file in the way of a folder",
       [](const std::string& dir) {
         WriteFile(dir + "/ART", Bytes{});
         SetArticleName("ART\\ART.DAT");
         return true;
       },
       pc::kDefaultHeapSize, 3},
      // Root reads a file whatever its mode bits, so this row only runs for other users.
      {"a file without read permission",
       [&](const std::string& dir) {
         article(dir);
         return ::geteuid() != 0 && ::chmod((dir + "/ART.DAT").c_str(), 0) == 0;
       },
       pc::kDefaultHeapSize, 5},
      // A file that opens but cannot be read, even by root: this process's own memory at
      // address 0, which is never mapped, reads as an I/O error.
      {"a read that fails", [](const std::string& dir) { return ::symlink("/proc/self/mem", (dir + "/ART.DAT").c_str()) == 0; },
       pc::kDefaultHeapSize, 30},
      // Opened the ordinary way, each of these blocks the open or the read for ever (a FIFO
      // without a writer) or never ends (a device); DOS cannot open them as files.
      {"a FIFO with the name", [](const std::string& dir) { return ::mkfifo((dir + "/ART.DAT").c_str(), 0600) == 0; },
       pc::kDefaultHeapSize, 5},
      {"a socket with the name",
       [](const std::string& dir) {
         std::string path = dir + "/ART.DAT";
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (path.size() >= sizeof address.sun_path) return false;
         path.copy(address.sun_path, path.size());
         int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(s);
         return bound;
       },
       pc::kDefaultHeapSize, 5},
      {"a character device under the name",
       [](const std::string& dir) { return ::symlink("/dev/zero", (dir + "/ART.DAT").c_str()) == 0; },
       pc::kDefaultHeapSize, 5},
      {"heap one byte short of the store", article, kLineStoreSize - 1u, 203},
      {"heap of exactly the store's size", article, kLineStoreSize, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qrbtest::TempDir dir;
    SetArticleName("ART.DAT");
    if (!row.prepare(dir.Path())) {
      std::cout << "[  NOTE    ] " << row.name << ": cannot be set up here (running as root?); row skipped\n";
      continue;
    }
    pc::Machine m;
    m.dos.directory = dir.Path();
    m.heap.arena.assign(row.heapSize, 0);
    int code = pc::RunProgram(m, [] {
      LoadOnce();
      ReleaseLineStore();
    });
    EXPECT_EQ(code, row.code);
    std::string line = ErrorLine(m);
    if (row.code == 0) {
      EXPECT_EQ(line, "");
    } else {
      EXPECT_TRUE(std::regex_match(line, std::regex("Runtime error " + std::to_string(row.code) + " at 0001:[0-9A-F]{4}\\.")))
          << "screen line: '" << line << "'";
    }
  }
}

// A host that types Ctrl-Break the first time the program gives it a turn during a load, as a
// user does who pressed Ctrl-C while a huge file is read.
class BreakWhenBusy : public pc::Host {
 public:
  void Idle(pc::Machine&) override { throw pc::ProgramExit{0}; }
  void Busy(pc::Machine& m) override {
    if (turns++ == 0) pc::PushCtrlBreak(m);
  }
  int turns = 0;
};

TEST(LineStore, AHugeLineGivesTheHostTurnsAndCtrlBreakEndsTheLoad) {
  struct Row {
    const char* name;
    std::function<void(const std::string& path)> prepare;
  };
  const Row rows[] = {
      // Sparse: its NUL bytes are read, though nothing is stored on the disk.
      {"a file of 64 MiB with no line end",
       [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 64 << 20), 0); }},
      {"a line of 2 MiB after a short one",
       [](const std::string& path) {
         Bytes bytes = ManyLines(1);
         bytes.resize(bytes.size() + (2 << 20), 'x');
         WriteFile(path, bytes);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qrbtest::TempDir dir;
    SetArticleName("ART.DAT");
    std::string path = dir.Path() + "/ART.DAT";
    WriteFile(path, Bytes{});
    row.prepare(path);
    pc::Machine m;
    m.dos.directory = dir.Path();
    BreakWhenBusy host;
    int code = pc::RunProgram(m, host, [] {
      LoadOnce();
      ReleaseLineStore();
    });
    EXPECT_EQ(code, 255) << "Ctrl-Break ends the load as it ends the program anywhere";
    EXPECT_EQ(host.turns, 1) << "the break is acted on at the first turn";
    EXPECT_EQ(m.textMemory[0], '^');
    EXPECT_EQ(m.textMemory[2], 'C');
  }
}

}  // namespace
