// Viewing an article through the whole program: the first screen, the banner and the thumb,
// short and long articles, keys typed during a page move, leaving and coming back, and the
// ways a viewing can fail.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "articles/line_store.h"
#include "program_fixture.h"
#include "viewer/viewer.h"

namespace {

using qrbtest::DumpAttributes;
using qrbtest::DumpRow;
using qrbtest::DumpStatusLine;
using qrbtest::ProgramRun;

// The 79 characters of cells 0 to 78 of row 0, in UTF-8 as DumpRow returns them. The 80th cell
// belongs to the track, so each test appends "░", "▓" or a blank to get the whole row.
const std::string kBanner =
    "-=≡ ZARNEK HighLighting Text-Viewer ≡=-                 -=≡code: Tarquin/ZRK≡=-";

// Each test gets its own folder and machine. TopLine and LineCount belong to neither: they are the
// viewer's own variables, read after a run, so they show what the last viewing left.
class Viewer : public ::testing::Test {
 protected:
  void Article(int number, int lines, const std::string& word = "Line") {
    std::vector<std::string> text;
    for (int i = 1; i <= lines; ++i) text.push_back(word + " " + std::to_string(i));
    qrbtest::WriteArticle(dir.Path() + "/QRB_REP" + std::to_string(number) + ".DAT", text);
  }
  ProgramRun Run(const std::string& script) { return qrbtest::RunProgramScript(m, dir.Path(), script); }

  qrbtest::TempDir dir;
  pc::Machine m;
};

// Text of a dump row without the track column and trailing blanks.
std::string Text(const std::string& dump, int row) {
  std::string line = DumpRow(dump, row);
  // Both marks take three bytes in UTF-8, hence the 3s. The blank of cell 0 stays, which is why
  // expected texts begin with a space.
  for (const char* mark : {"░", "▓"}) {
    if (line.size() >= 3 && line.compare(line.size() - 3, 3, mark) == 0) line.resize(line.size() - 3);
  }
  // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
  // is erased and the result is empty.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// The unit may be longer than one character: attributes are dumped as two hex digits a cell, so 79
// times "1b" covers 79 cells with 158 characters.
std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The size is compared first because the subtraction is unsigned and would wrap for a string
// shorter than the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(Viewer, FirstScreenShowsTheBannerAndTheTrackWithoutAThumb) {
  Article(1, 100);
  ProgramRun run = Run("Enter Snap Esc Esc");
  ASSERT_EQ(run.exitCode, 0);
  const std::string& s = run.snaps.at(0);
  EXPECT_EQ(DumpRow(s, 0), kBanner + "░");
  EXPECT_EQ(DumpAttributes(s, 0), Repeat("1b", 79) + "0a");
  for (int r = 1; r < 25; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(Text(s, r), " Line " + std::to_string(r + 1));
    EXPECT_TRUE(EndsWith(DumpRow(s, r), "░"));
    // Cell 0 keeps the cleared attribute 07; cell 1 holds the capital L of "Line", light cyan 0b.
    EXPECT_EQ(DumpAttributes(s, r).substr(0, 4), "070b") << "cell 0 is never painted";
  }
  EXPECT_EQ(DumpStatusLine(s), "cursor 1,1 start 0 offset 80 prs 0");
  EXPECT_EQ(TopLine, 1);
  // The first screen is painted in one go: no frame of a smooth scroll may appear in the trace
  // before a key moves the text.
  EXPECT_TRUE(qrbtest::PresetRowScans(run.trace).empty());
}

TEST_F(Viewer, TheThumbStandsBesideTheBanner) {
  Article(1, 100);
  ProgramRun run = Run("Enter Down Snap Esc Esc");
  const std::string& s = run.snaps.at(0);
  // One step from the top the thumb still stands on row 0, in cell 79, which the banner leaves
  // free.
  EXPECT_EQ(DumpRow(s, 0), kBanner + "▓");
  EXPECT_TRUE(EndsWith(DumpAttributes(s, 0), "1b0a"));
  EXPECT_EQ(Text(s, 1), " Line 3");
  EXPECT_EQ(TopLine, 2);
}

// The second byte of a PC's extended key can equal a capital letter: Up is 0x48 'H', PgUp 0x49
// 'I', Down 0x50 'P', PgDn 0x51 'Q'. The viewer acts on that byte alone, so these letters move the
// text and their lower-case forms do not.
TEST_F(Viewer, KeysActByCodeAlone) {
  struct Row {
    const char* name;
    const char* keys;
    int wantTopLine;
    std::size_t wantFrames;
  };
  // A line step takes 16 frames and a full page 49, whichever way it goes. So "Down 'H'" gives 2 *
  // 16 = 32 and "PgDn 'I'" 2 * 49 = 98. A page moves 24 lines, from TopLine 1 to 25.
  const Row rows[] = {
      {"P scrolls like Down", "'P'", 2, 16},
      {"Q pages like PgDn", "'Q'", 25, 49},
      {"I pages back like PgUp", "PgDn 'I'", 1, 98},
      {"H scrolls back like Up", "Down 'H'", 1, 32},
      {"p, q, h and i do nothing", "'p' 'q' 'h' 'i'", 1, 0},
      {"other keys do nothing", "Left Right Home End F1 Enter Tab ' '", 1, 0},
      {"Up on the first screen does nothing", "Up", 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qrbtest::TempDir rowDir;
    std::vector<std::string> lines = qrbtest::NumberedLines(100);
    qrbtest::WriteArticle(rowDir.Path() + "/QRB_REP1.DAT", lines);
    pc::Machine rowMachine;
    ProgramRun run = qrbtest::RunProgramScript(rowMachine, rowDir.Path(), std::string("Enter ") + row.keys + " Esc Esc");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(TopLine, row.wantTopLine);
    EXPECT_EQ(qrbtest::PresetRowScans(run.trace).size(), row.wantFrames);
  }
}

TEST_F(Viewer, KeysTypedDuringAPageMoveAreActedOnAfterwardsInOrder) {
  Article(1, 100);
  // The keys in brackets arrive while the page is still moving. None may be lost or merged: 1 + 24
  // for the page, + 2 for the Downs, - 1 for the Up leaves TopLine at 26.
  ProgramRun run = Run("Enter [PgDn Down Down Up] Snap Esc Esc");
  EXPECT_EQ(TopLine, 26);
  std::vector<int> prs = qrbtest::PresetRowScans(run.trace);
  ASSERT_EQ(prs.size(), 49u + 3 * 16);
  // After the page: two lines down, then one up, each a whole step of its own.
  EXPECT_EQ(std::vector<int>(prs.begin() + 49, prs.begin() + 65), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}));
  // Frames 0 to 48 are the page, 49 to 64 and 65 to 80 the two Downs. Frame 81 is the first of the
  // Up, which runs the row scan the other way and so starts at 15.
  EXPECT_EQ(prs[81], 15);
  EXPECT_EQ(Text(run.snaps.at(0), 1), " Line 27");
}

TEST_F(Viewer, ArticlesTooShortToScroll) {
  // The screen has 25 rows, so 25 lines is the longest article with nothing to scroll; 0 checks
  // the empty one.
  for (int lines : {0, 1, 23, 24, 25}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    qrbtest::TempDir rowDir;
    qrbtest::WriteArticle(rowDir.Path() + "/QRB_REP1.DAT", qrbtest::NumberedLines(lines));
    pc::Machine rowMachine;
    ProgramRun run = qrbtest::RunProgramScript(rowMachine, rowDir.Path(), "Enter Down PgDn Up PgUp 'Q' Snap Esc Esc");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(TopLine, 1);
    EXPECT_EQ(LineCount, lines);
    EXPECT_TRUE(qrbtest::PresetRowScans(run.trace).empty());
    const std::string& s = run.snaps.at(0);
    EXPECT_EQ(DumpRow(s, 0), kBanner + (lines >= 1 ? "░" : " "));
    for (int r = 1; r < 25; ++r) {
      EXPECT_EQ(Text(s, r), r < lines ? " Line " + std::to_string(r + 1) : "") << "row " << r;
      EXPECT_EQ(DumpRow(s, r).find("▓"), std::string::npos);
    }
  }
}

// The last TopLine is LineCount - 24, here 2, so there is a single step to take. The second Down
// adds no frames: 16 down and 16 up make the 32.
TEST_F(Viewer, TwentySixLinesMoveOnceEachWay) {
  Article(1, 26);
  ProgramRun run = Run("Enter Down Snap Down Snap Up Snap Esc Esc");
  ASSERT_EQ(run.snaps.size(), 3u);
  EXPECT_EQ(Text(run.snaps[0], 24), " Line 26");
  EXPECT_EQ(run.snaps[0], run.snaps[1]) << "a second Down does nothing";
  EXPECT_EQ(Text(run.snaps[2], 24), " Line 25");
  EXPECT_EQ(TopLine, 1);
  EXPECT_EQ(qrbtest::PresetRowScans(run.trace).size(), 32u);
  for (const std::string& snap : run.snaps) EXPECT_EQ(snap.find("▓"), std::string::npos) << "26 lines: never a thumb";
}

TEST_F(Viewer, TheLongestArticleEndsAtLine801) {
  Article(1, 900);
  // From 1 to 777 is 776 lines: 32 full pages and a last one of 8 lines. The remaining presses of
  // the 40 must leave the position alone.
  ProgramRun run = Run("Enter PgDn x40 Snap Esc Esc");
  // The file has 900 lines; reading stops at 801 without an error, and the last position is 801 -
  // 24 = 777.
  EXPECT_EQ(LineCount, 801);
  EXPECT_EQ(TopLine, 777);
  const std::string& s = run.snaps.at(0);
  EXPECT_EQ(Text(s, 1), " Line 778");
  EXPECT_EQ(Text(s, 24), " Line 801");
  EXPECT_EQ(s.find("▓"), std::string::npos) << "no thumb at the last position";
}

TEST_F(Viewer, EscReturnsToTheRedrawnMenuWithTheSameEntry) {
  Article(3, 100);
  ProgramRun run = Run("Down Down Snap Enter Esc Snap Esc");
  ASSERT_EQ(run.snaps.size(), 2u);
  // The dumps hold characters, attributes and the status line, so equality also means that the row
  // offset is back from the viewer's 80 to the menu's 40.
  EXPECT_EQ(run.snaps[0], run.snaps[1]);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(m.heap.top, 0u) << "the line store was given back";
}

TEST_F(Viewer, ASecondViewingStartsAfresh) {
  Article(1, 100);
  Article(2, 30, "Second");
  // PgDn leaves the first viewing at TopLine 25 with a thumb drawn; the second must inherit
  // neither.
  ProgramRun run = Run("Enter PgDn Esc Down Enter Snap Esc Esc");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Text(run.snaps.at(0), 1), " Second 2");
  EXPECT_EQ(DumpRow(run.snaps.at(0), 0), kBanner + "░") << "no thumb before the first move";
  EXPECT_EQ(LineCount, 30);
  EXPECT_EQ(TopLine, 1);
}

TEST_F(Viewer, TheEntryFoundIsOpenedByItsStoredName) {
  // The name is in lower case on purpose. On a case-sensitive file system, opening the upper-case
  // name would fail, so the viewer must use the name the folder listing gave.
  qrbtest::WriteArticle(dir.Path() + "/qrb_rep1.dat", qrbtest::NumberedLines(40));
  ProgramRun run = Run("Enter Snap Esc Esc");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Text(run.snaps.at(0), 1), " Line 2");
}

TEST_F(Viewer, AMissingFileIsReportedOverTheTitleScreen) {
  Article(1, 30);
  // Only article 1 exists, and entry 3 is chosen. The script ends with Enter, so scriptRanOut
  // being false shows that the program ended by itself and did not wait for another key.
  ProgramRun run = Run("Down Down Enter");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(run.scriptRanOut);
  const std::string message = "File <QRB_REP3.DAT> NOT found or Read Error !";
  EXPECT_EQ(DumpRow(run.finalDump, 22), message + std::string(80 - message.size(), ' '));
  EXPECT_EQ(DumpAttributes(run.finalDump, 22).substr(0, message.size() * 2), Repeat("07", message.size()));
  EXPECT_NE(DumpRow(run.finalDump, 0).find("ELECTRONIC REPORT"), std::string::npos);
  // The status line counts from 1 and DumpRow from 0: the message is on screen row 23, and its
  // line end leaves the cursor at the start of row 24.
  EXPECT_EQ(DumpStatusLine(run.finalDump), "cursor 1,24 start 0 offset 40 prs 0");
}

TEST_F(Viewer, FailuresEndTheProgramWithTheirCode) {
  struct Row {
    const char* name;
    int wantExit;
    int messageRow;
    int messageColumn;  // where it starts; -1: anywhere after the first
    const char* message;
    bool titleShown;
  };
  // The two failures fall on either side of clearing the screen. The heap request fails while the
  // title is still up; the open fails afterwards, so its error starts at the top of a blank
  // screen.
  const Row rows[] = {
      {"a directory with the article's name", 5, 0, 0, "Runtime error 5 at 0001:", false},
      // At the cursor, which the menu left right after the highlighted title.
      {"no room on the heap for the line store", 203, 8, -1, "Runtime error 203 at 0001:", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qrbtest::TempDir rowDir;
    pc::Machine rowMachine;
    if (row.wantExit == 5) {
      ASSERT_EQ(::mkdir((rowDir.Path() + "/QRB_REP1.DAT").c_str(), 0755), 0);
    } else {
      qrbtest::WriteArticle(rowDir.Path() + "/QRB_REP1.DAT", qrbtest::NumberedLines(30));
      // One byte less than the line store needs, the closest case that must still fail.
      rowMachine.heap.arena.assign(kLineStoreSize - 1, 0);
    }
    ProgramRun run = qrbtest::RunProgramScript(rowMachine, rowDir.Path(), "Enter");
    EXPECT_EQ(run.exitCode, row.wantExit);
    EXPECT_FALSE(run.scriptRanOut);
    std::size_t at = DumpRow(run.finalDump, row.messageRow).find(row.message);
    if (row.messageColumn >= 0) {
      EXPECT_EQ(at, static_cast<std::size_t>(row.messageColumn));
    } else {
      EXPECT_TRUE(at != std::string::npos && at > 0) << DumpRow(run.finalDump, row.messageRow);
    }
    EXPECT_EQ(DumpRow(run.finalDump, 0).find("ELECTRONIC REPORT") != std::string::npos, row.titleShown);
  }
}

// While it lives, no new descriptor can be had: the soft limit is the lowest free one.
class NoDescriptorLeft {
 public:
  // The limit is one above the highest descriptor allowed. dup returns the lowest free number, so
  // all below it are in use: if that is 3, a limit of 3 permits only 0 to 2, already taken.
  // Descriptors already open keep working.
  NoDescriptorLeft() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int lowest = ::dup(0);
    ::close(lowest);
    rlimit tight = saved_;
    // Only the soft limit goes down; the hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    ::setrlimit(RLIMIT_NOFILE, &tight);
  }
  ~NoDescriptorLeft() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  // A copy would put the limit back when it died, while the first object still counted on it being
  // tight.
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

 private:
  rlimit saved_{};
};

// The existence check finds any entry with the name, whatever it leads to, and the open then
// fails with the host's error as DOS's code; a folder that cannot be listed is no "not found"
// but the listing's own failure: the message on row 23, then its run-time error.
TEST_F(Viewer, TheExistenceCheckTellsAMissingEntryFromAFailure) {
  struct Row {
    const char* name;
    std::function<bool(const std::string& dir)> prepare;  // false: the row cannot run here
    bool starved;  // no descriptor left while the program runs
    int wantExit;
    int errorRow;  // the run-time error line's row (0-based)
    bool missingMessage;  // "File <...> NOT found" on row 23 first
  };
  auto link = [](const char* target) {
    // The target is captured by value because the returned function outlives link's parameter. It
    // is a relative name, resolved in the link's own folder, so "QRB_REP1.DAT" leads back to the
    // link itself.
    return [target](const std::string& dir) { return ::symlink(target, (dir + "/QRB_REP1.DAT").c_str()) == 0; };
  };
  auto article = [](const std::string& dir) {
    qrbtest::WriteArticle(dir + "/QRB_REP1.DAT", qrbtest::NumberedLines(30));
    return true;
  };
  // Failed opens report on row 0 of the cleared screen; failed listings on row 23, just under the
  // message on row 22. Mode 0300 allows entering and writing but not listing, so the article is
  // written before the chmod. Mode 0700 is set again after every run.
  const Row rows[] = {
      {"a link that loops round to itself: path not found", link("QRB_REP1.DAT"), false, 3, 0, false},
      {"a link that leads nowhere: file not found", link("NOWHERE.DAT"), false, 2, 0, false},
      {"no descriptor left for the listing: too many open files", article, true, 4, 23, true},
      // Root lists a folder whatever its mode bits, so this row only runs for other users.
      {"a folder that cannot be listed: access denied",
       [&](const std::string& dir) { return article(dir) && ::geteuid() != 0 && ::chmod(dir.c_str(), 0300) == 0; },
       false, 5, 23, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qrbtest::TempDir rowDir;
    if (!row.prepare(rowDir.Path())) {
      std::cout << "[  NOTE    ] " << row.name << ": cannot be set up here (running as root?); row skipped\n";
      // Going on with the next row, and not skipping the test, keeps the other rows checked when
      // one cannot be set up.
      continue;
    }
    pc::Machine rowMachine;
    ProgramRun run;
    if (row.starved) {
      // The limit holds for the whole process, so the block confines it to the run: the folder and
      // article are made before it, and the checks come after it is lifted.
      NoDescriptorLeft starve;
      run = qrbtest::RunProgramScript(rowMachine, rowDir.Path(), "Enter");
    } else {
      run = qrbtest::RunProgramScript(rowMachine, rowDir.Path(), "Enter");
    }
    ::chmod(rowDir.Path().c_str(), 0700);
    EXPECT_EQ(run.exitCode, row.wantExit);
    EXPECT_FALSE(run.scriptRanOut);
    const std::string error = "Runtime error " + std::to_string(row.wantExit) + " at 0001:";
    EXPECT_EQ(DumpRow(run.finalDump, row.errorRow).substr(0, error.size()), error);
    const std::string missing = "File <QRB_REP1.DAT> NOT found or Read Error !";
    EXPECT_EQ(DumpRow(run.finalDump, 22).substr(0, missing.size()) == missing, row.missingMessage);
    EXPECT_EQ(DumpRow(run.finalDump, 0).find("ELECTRONIC REPORT") != std::string::npos, row.missingMessage)
        << "the title screen stays under the message; an open's failure is on the blank screen";
  }
}

TEST_F(Viewer, CtrlBreakAtTheKeyWaitEndsWith255) {
  Article(1, 100);
  // No Esc follows, so the break alone must end the program. The viewer's cursor rests at 1,1,
  // which is why "^C" overwrites the start of the banner.
  ProgramRun run = Run("Enter Down CtrlBreak");
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(DumpRow(run.finalDump, 0).substr(0, 2), "^C");
}

}  // namespace
