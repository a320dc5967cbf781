// Smooth scrolling frame by frame: the register values of every step size in both directions,
// the motion each frame shows, page moves, the ends of the article and the scroll thumb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "articles/line_store.h"
#include "program_fixture.h"
#include "viewer/text_page.h"
#include "viewer/viewer.h"

namespace {

// The line number that row r of the text page shows ("Line N" from cell 1), 0 when blank.
int LineOnRow(const pc::Machine& m, int row) {
  // A row is 320 bytes: 160 cells of a character and an attribute byte. The number starts at cell
  // 6, after "Line ", and ends at the first cell that is no digit: '4' then '2' gives 4, then 42.
  // A row without a digit in cell 6 gives 0.
  int n = 0;
  for (int c = 6; c < 12; ++c) {
    uint8_t ch = m.textMemory[static_cast<std::size_t>(row * 320 + c * 2)];
    if (ch < '0' || ch > '9') break;
    n = n * 10 + (ch - '0');
  }
  return n;
}

// Records what each finished frame showed: the text's position in scan lines from the top of
// the article, 16 x (line on row 0 - 1) + Preset Row Scan.
class FrameRecorder : public pc::Host {
 public:
  std::vector<int> positions;
  void Idle(pc::Machine&) override {}
  void FrameDone(pc::Machine& m, uint64_t) override {
    positions.push_back(16 * (LineOnRow(m, 0) - 1) + pc::PresetRowScan(m));
  }
};

// Each case calls Load, makes its move, and calls Flush before it looks at Moves, because a frame
// is recorded only when it ends.
class Scroll : public ::testing::Test {
 protected:
  void Load(int lines, int topLine = 1) {
    qrbtest::WriteArticle(dir.Path() + "/A.DAT", qrbtest::NumberedLines(lines));
    m.dos.directory = dir.Path();
    m.heap.top = 0;  // each case takes the store afresh
    // Wipes the rows and the thumb that the row of the table before this one left on the page.
    m.textMemory = pc::kBlankTextMemory;
    AllocateLineStore();
    ShortString<255> name;
    AssignBytes(name, reinterpret_cast<const uint8_t*>("A.DAT"), 5);
    OpenArticle(name);
    LoadArticle();
    CloseArticle();
    // Makes a row 160 cells wide, the 320 bytes by which LineOnRow and ThumbRows step.
    SetRowOffset(0x50);
    TopLine = static_cast<uint16_t>(topLine);
    ShortString<80> line;
    // Row 25 is painted too: the screen has 25 rows, and part of a 26th comes into view at the
    // bottom while Preset Row Scan is not 0.
    for (uint16_t r = 0; r < 26; ++r) {
      ReadLineSlot(static_cast<uint16_t>(TopLine + r), line);
      PaintLine(0, r, line);
    }
    // Recording starts only now, so the register writes and frames of the loading and painting
    // above do not count towards the move under test.
    m.trace.clear();
    m.traceEnabled = true;
    m.host = &recorder;
    recorder.positions.clear();
  }

  // Lets the frame in which the last register write fell end, so it is recorded too.
  void Flush() { pc::AdvanceTo(m, (pc::FrameAt(pc::NowNs(m)) + 1) * pc::kFramePeriodNs); }

  std::vector<int> Moves() const {
    std::vector<int> moves;
    for (std::size_t i = 1; i < recorder.positions.size(); ++i) {
      moves.push_back(recorder.positions[i] - recorder.positions[i - 1]);
    }
    return moves;
  }

  // The row of the thumb in the last visible column, -1 for none, -2 for more than one, which
  // would mean that an old thumb was not wiped.
  int ThumbRows() const {
    int found = -1;
    for (int r = 0; r < 26; ++r) {
      if (m.textMemory[static_cast<std::size_t>(r * 320 + 79 * 2)] == kThumbCharacter) {
        if (found != -1) return -2;  // more than one thumb
        found = r;
      }
    }
    return found;
  }

  qrbtest::TempDir dir;
  pc::Machine m;
  pc::MachineScope scope{m};
  FrameRecorder recorder;
};

TEST_F(Scroll, EveryStepSizeWritesItsFramesAndMovesOneLine) {
  struct Row {
    const char* name;
    int step;
    std::vector<int> presetRowScans;
  };
  // Downwards the scan counts up and the repaint comes with the closing 0. Upwards the line above
  // is brought in first, so the scan starts at 16 minus the step and counts down. Steps of 16 and
  // 32 both take one frame.
  const Row rows[] = {
      {"down 1", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}},
      {"down 2", 2, {2, 4, 6, 8, 10, 12, 14, 0}},
      {"down 4", 4, {4, 8, 12, 0}},
      {"down 8", 8, {8, 0}},
      {"down 16", 16, {0}},
      {"down 32", 32, {0}},
      {"up 1", -1, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"up 2", -2, {14, 12, 10, 8, 6, 4, 2, 0}},
      {"up 4", -4, {12, 8, 4, 0}},
      {"up 8", -8, {8, 0}},
      {"up 16", -16, {0}},
      {"up 32", -32, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int start = row.step > 0 ? 1 : 2;
    Load(100, start);
    ScrollOneLine(static_cast<int8_t>(row.step));
    Flush();

    EXPECT_EQ(qrbtest::PresetRowScans(m.trace), row.presetRowScans);
    // Each frame: Start Address High and Low (both 0) outside the retrace, then Preset Row Scan
    // in the next frame.
    ASSERT_EQ(m.trace.size(), row.presetRowScans.size() * 3);
    for (std::size_t f = 0; f < row.presetRowScans.size(); ++f) {
      // Three writes make up a frame. The Start Address stays 0 throughout: whole lines move by
      // repainting, and only the Preset Row Scan moves the text within a line.
      const pc::TraceEntry* e = &m.trace[f * 3];
      EXPECT_EQ(e[0].index, kCrtcStartAddressHigh);
      EXPECT_EQ(e[0].value, 0);
      EXPECT_EQ(e[1].index, kCrtcStartAddressLow);
      EXPECT_EQ(e[1].value, 0);
      EXPECT_EQ(e[2].frame, e[1].frame + 1);
      // Entry f * 3 - 1 is the Preset Row Scan write of the frame before.
      if (f > 0) EXPECT_EQ(e[2].frame, m.trace[f * 3 - 1].frame + 1) << "frames back to back";
    }
    // The text moves the same number of scan lines every frame, the frame of the repaint
    // included: it never jumps back or stands still.
    int perFrame = row.step > 0 ? (row.step > 16 ? 16 : row.step) : (row.step < -16 ? -16 : row.step);
    EXPECT_EQ(Moves(), std::vector<int>(row.presetRowScans.size(), perFrame));
    EXPECT_EQ(TopLine, start + (row.step > 0 ? 1 : -1));
    for (int r = 0; r < 26; ++r) EXPECT_EQ(LineOnRow(m, r), TopLine + r) << "row " << r;
    EXPECT_EQ(ThumbRows(), 0);
    EXPECT_EQ(pc::PresetRowScan(m), 0);
  }
}

TEST_F(Scroll, AStepOfZeroOrPastAnEndDoesNothingAtAll) {
  struct Row {
    const char* name;
    int lines;
    int topLine;
    int step;
  };
  // The last line may not rise above row 24: with 100 lines that makes 76 the last top line, as 76
  // + 24 = 100.
  const Row rows[] = {
      {"step 0", 100, 5, 0},
      {"up on the first screen", 100, 1, -1},
      {"down with the last line on row 24", 100, 76, 1},
      {"down in an article that fits the screen", 25, 1, 1},
      {"down in an empty article", 0, 1, 4},
      {"down in a one-line article", 1, 1, 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Load(row.lines, row.topLine);
    auto before = m.textMemory;
    // Time is virtual and a wait for the retrace moves it on, so an unchanged clock proves that
    // there was no wait.
    uint64_t now = pc::NowNs(m);
    ScrollOneLine(static_cast<int8_t>(row.step));
    EXPECT_TRUE(m.trace.empty());
    EXPECT_EQ(pc::NowNs(m), now) << "no frame waited for";
    EXPECT_EQ(TopLine, row.topLine);
    EXPECT_TRUE(m.textMemory == before) << "nothing painted";
  }
}

TEST_F(Scroll, PageMoves) {
  struct Row {
    const char* name;
    int lines;
    int topLine;
    uint8_t key;
    int wantTopLine;
    std::vector<int> moves;  // scan lines per frame, in order
  };
  // Spells out groups of {scan lines per frame, frames}: {2, 8} becomes eight 2s, which is 16 scan
  // lines or one text line.
  auto run = [](std::initializer_list<std::pair<int, int>> groups) {
    std::vector<int> v;
    for (auto [move, frames] : groups) v.insert(v.end(), static_cast<std::size_t>(frames), move);
    return v;
  };
  // A full page speeds up and slows down again: its groups move 1 + 2 + 3 + 13 + 3 + 2 = 24 lines,
  // from 1 to 25. A page cut short by an end of the article stops where it is in that sequence,
  // without the slowing down: 1 + 2 + 3 = 6 lines takes 70 to 76.
  const Row rows[] = {
      {"down from the top", 100, 1, kScanPageDown, 25, run({{2, 8}, {4, 8}, {8, 6}, {16, 13}, {8, 6}, {4, 8}})},
      {"down with 6 lines left", 100, 70, kScanPageDown, 76, run({{2, 8}, {4, 8}, {8, 6}})},
      {"up from line 30", 100, 30, kScanPageUp, 6, run({{-2, 8}, {-4, 8}, {-8, 6}, {-16, 13}, {-8, 6}, {-4, 8}})},
      {"up from line 10 stops at the top", 100, 10, kScanPageUp, 1, run({{-2, 8}, {-4, 8}, {-8, 6}, {-16, 3}})},
      {"down in 24 lines", 24, 1, kScanPageDown, 1, {}},
      {"up in 23 lines", 23, 1, kScanPageUp, 1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Load(row.lines, row.topLine);
    ActOnScrollKey(row.key);
    Flush();
    EXPECT_EQ(TopLine, row.wantTopLine);
    // Each frame writes Preset Row Scan once, so the number of writes is the number of frames.
    EXPECT_EQ(qrbtest::PresetRowScans(m.trace).size(), row.moves.size()) << "frames";
    if (!row.moves.empty()) EXPECT_EQ(Moves(), row.moves);
    EXPECT_EQ(pc::PresetRowScan(m), 0) << "at rest";
  }
  Load(100, 1);
  ActOnScrollKey(kScanPageDown);
  // 25 x 24 / (100 - 25) = 8, by the rule that the table of ThumbRowByTopLine follows.
  EXPECT_EQ(ThumbRows(), 8);
}

TEST_F(Scroll, TheLastLinesOfTheLongestArticle) {
  Load(900, 775);  // 900 lines in the file, 801 loaded
  ASSERT_EQ(LineCount, 801);
  ScrollOneLine(1);
  EXPECT_EQ(TopLine, 776);
  EXPECT_EQ(LineOnRow(m, 25), 801);
  ScrollOneLine(1);
  EXPECT_EQ(TopLine, 777);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(LineOnRow(m, r), 777 + r);
  EXPECT_EQ(LineOnRow(m, 25), 801) << "row 25 keeps what it held";
  EXPECT_EQ(ThumbRows(), -1);
  m.trace.clear();
  ScrollOneLine(1);
  EXPECT_EQ(TopLine, 777);
  EXPECT_TRUE(m.trace.empty());
}

TEST_F(Scroll, BringingTheLastLineToTheBottomRowLeavesRow25Alone) {
  Load(40, 15);
  ScrollOneLine(1);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(LineOnRow(m, r), 16 + r);
  EXPECT_EQ(LineOnRow(m, 25), 40);
}

TEST_F(Scroll, ThumbRowByTopLine) {
  struct Row {
    int lines;
    int topLine;
    int wantRow;  // -1: no thumb
  };
  const Row rows[] = {
      {100, 1, 0},   {100, 3, 0},   {100, 4, 1},    {100, 6, 1},    {100, 72, 23},  {100, 74, 23},
      {100, 75, -1}, {100, 76, -1}, {50, 1, 0},     {50, 24, 23},   {50, 25, -1},   {50, 26, -1},
      {30, 1, 4},    {30, 2, 9},    {30, 3, 14},    {30, 4, 19},    {30, 5, -1},    {30, 6, -1},
      {26, 1, -1},   {26, 2, -1},   {801, 1, 0},    {801, 32, 0},   {801, 33, 1},   {801, 744, 23},
      {801, 775, 23}, {801, 776, -1}, {801, 777, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.lines) + " lines, top line " + std::to_string(row.topLine));
    // A machine of its own for each row, so no thumb from the row before can be found. The two
    // globals are set by hand, without loading an article.
    pc::Machine fresh;
    pc::MachineScope freshScope(fresh);
    LineCount = static_cast<uint16_t>(row.lines);
    TopLine = static_cast<uint16_t>(row.topLine);
    DrawScrollMarker();
    int found = -1;
    for (int r = 0; r < 26; ++r) {
      if (fresh.textMemory[static_cast<std::size_t>(r * 320 + 158)] == kThumbCharacter) found = r;
    }
    EXPECT_EQ(found, row.wantRow);
    // The byte after the character is its attribute: bright green on black.
    if (found >= 0) EXPECT_EQ(fresh.textMemory[static_cast<std::size_t>(found * 320 + 159)], 0x0A);
  }
}

}  // namespace
