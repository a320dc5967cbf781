// The packer: UTF-8 text to article files and back through the reader's own file layer, what it
// refuses and where, and the qrb-pack command's messages, exit codes and files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "articles/line_store.h"
#include "frontends/pack/article_pack.h"
#include "frontends/common/program_info.h"
#include "frontends/common/utf8.h"
#include "platform/cp437.h"
#include "program_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Plain code page 437 bytes as the article file stores them, CR LF after each line.
Bytes StoredLines(const std::vector<Bytes>& plainLines) {
  Bytes out;
  for (const Bytes& line : plainLines) {
    // Only the text is shifted. The CR and LF go in as they are, because the reader looks for the
    // raw 0x0D and 0x0A. An empty line becomes just those two bytes, and the last line gets them
    // too, so "Ab\nc" and "Ab\nc\n" have the same expected file.
    Bytes stored = qrbtest::Shifted(line);
    out.insert(out.end(), stored.begin(), stored.end());
    out.push_back(0x0D);
    out.push_back(0x0A);
  }
  return out;
}

// For ASCII only, where UTF-8 and code page 437 have the same bytes. Any other character must be
// written as its code page byte, as the 0xF0 row does.
Bytes Plain(const std::string& ascii) { return Bytes(ascii.begin(), ascii.end()); }

using qrbtest::Glyph;

// Tells whether a plain byte would be taken for a line end or the end mark once stored. The sum
// wraps at 256. The row that stores 0xF0 as 0x0A implies a shift of 0x1A, so 0xF3 becomes 0x10D,
// cut to 0x0D, and is left out. A stored 0x0A is not in the test, because a lone LF is an ordinary
// byte of its line.
bool StoredFormEnds(uint8_t plain) {
  uint8_t stored = static_cast<uint8_t>(plain + kArticleShift);
  return stored == 0x0D || stored == 0x1A;
}

// Every character the packer can store, 64 to a line.
std::string EveryStorableCharacter() {
  std::string text;
  int onLine = 0;
  // Starts at 1 because 0x00 has no character of its own to come back from.
  for (int b = 1; b < 256; ++b) {
    if (StoredFormEnds(static_cast<uint8_t>(b))) continue;
    text += Glyph(static_cast<uint8_t>(b));
    // Counts characters, not the UTF-8 bytes added to the text. 64 stays below the 78 the reader
    // shows, so the round trip row can expect no long lines.
    if (++onLine == 64) {
      text += '\n';
      onLine = 0;
    }
  }
  // Ends the last, partly filled line. With only 0xF3 left out there are 254 characters, three
  // lines of 64 and one of 62. Were the count a multiple of 64, this would add an empty line
  // instead.
  return text + "\n";
}

// Neighbouring letters differ, so a shifted or shortened line cannot pass for the right one: the
// 255th letter is 'u' (254 % 26 = 20) and the 256th is 'v'.
std::string Alphabet(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Writes the packed bytes to a real file and reads them through the reader's own layer, so a
// mistake made alike in packing and in the expected bytes still shows. Every line comes back with
// an LF, whether or not the text ended in one.
std::string ReadBack(const Bytes& file) {
  qrbtest::TempDir dir;
  qrbtest::WriteFile(dir.Path() + "/ART.DAT", file);
  qrb::ArticleLines lines;
  // EXPECT and not ASSERT, which returns without a value and so does not compile in a function
  // that returns one. After a failed read the caller's comparison still runs.
  EXPECT_EQ(qrb::ReadArticleLines(dir.Path(), "ART.DAT", lines), 0);
  return qrb::ArticleLinesAsUtf8(lines);
}

// Each row is checked in two ways: the packed bytes against bytes built here without the packer,
// and the text that comes back through the reader.
TEST(Pack, RoundTrip) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<Bytes> plainLines;  // empty with `anyBytes`: only the round trip is checked
    std::string readBack;
    std::vector<std::size_t> longLines;
    bool anyBytes = false;
  };
  const std::string every = EveryStorableCharacter();
  const std::vector<Row> rows = {
      {"LF line ends", "Ab\nc\n", {Plain("Ab"), Plain("c")}, "Ab\nc\n", {}},
      {"CR LF line ends", "Ab\r\nc\r\n", {Plain("Ab"), Plain("c")}, "Ab\nc\n", {}},
      {"a last line without a line end", "Ab\nc", {Plain("Ab"), Plain("c")}, "Ab\nc\n", {}},
      {"empty text, empty file", "", {}, "", {}},
      {"empty lines are kept", "\n\nx\n", {Plain(""), Plain(""), Plain("x")}, "\n\nx\n", {}},
      {"box and block characters as their code page bytes", "╔═╗░▒▓█▄▌▐▀",
       {{0xC9, 0xCD, 0xBB, 0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF}}, "╔═╗░▒▓█▄▌▐▀\n", {}},
      {"the PC's glyphs for control codes", "☺♪◙", {{0x01, 0x0D, 0x0A}}, "☺♪◙\n", {}},
      // ≡ is stored as 0x0A: at the start of a line it follows the line end's LF, and is kept.
      {"a line starting with a character stored as LF", "a\n≡≡\n", {Plain("a"), {0xF0, 0xF0}}, "a\n≡≡\n", {}},
      {"a line of 100 characters is packed and reported", std::string(100, 'x') + "\nok\n",
       {Plain(std::string(100, 'x')), Plain("ok")}, std::string(100, 'x') + "\nok\n", {1}},
      {"a line of 300 characters reads back as the 255 the reader takes", Alphabet(300), {Plain(Alphabet(300))},
       Alphabet(255) + "\n", {1}},
      {"a line of exactly 78 characters is not reported", std::string(78, 'x'), {Plain(std::string(78, 'x'))},
       std::string(78, 'x') + "\n", {}},
      {"every storable character comes back as itself", every, {}, every, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qrb::PackedArticle packed = qrb::PackArticle(row.text);
    // Leaves the whole test at the first refused row. The message is only built on failure, when
    // there is a refusal 0 to index.
    ASSERT_TRUE(packed.refusals.empty()) << packed.refusals[0].line << ":" << packed.refusals[0].column << " "
                                         << packed.refusals[0].reason;
    // An empty plainLines is otherwise a real expectation: the empty text must pack to no bytes
    // and no lines. The flag keeps the row of every character from being read that way.
    if (!row.anyBytes) {
      EXPECT_EQ(packed.bytes, StoredLines(row.plainLines));
      EXPECT_EQ(packed.lineCount, row.plainLines.size());
    }
    std::vector<std::size_t> longLines;
    for (const qrb::LongLine& l : packed.longLines) longLines.push_back(l.line);
    EXPECT_EQ(longLines, row.longLines);
    // What comes back may be less than what was packed: 300 letters are all in the file, as
    // checked above, but only 255 return.
    EXPECT_EQ(ReadBack(packed.bytes), row.readBack);
  }
}

// Compares the place of every refusal, in order, but the wording of the first one only.
TEST(Pack, RefusesWhatTheReaderCannotShow) {
  struct Row {
    std::string name;
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> where;  // line, column of every refusal
    std::string reasonHas;  // in the first refusal's reason
  };
  // The shift undone, wrapping below zero: with a shift of 0x1A, 0x0D gives 0xF3 and 0x1A gives
  // 0x00.
  const uint8_t endsLine = static_cast<uint8_t>(0x0D - kArticleShift);
  const uint8_t endsFile = static_cast<uint8_t>(0x1A - kArticleShift);
  // A malformed sequence is refused byte by byte, each byte taking one column, so the three bytes
  // that would encode U+D800 give columns 1, 2 and 3. In these literals a \x escape swallows every
  // hex digit after it, so the next character must not be 0-9 or a-f. The text with a NUL needs
  // its length given, or the string would end at "a".
  std::vector<Row> rows = {
      {"a character stored as CR", "ab\ncd" + Glyph(endsLine), {{2, 3}}, "stored as 0x0D"},
      {"a tab has no code page 437 character", "a\tb", {{1, 2}}, "U+0009 has no code page 437"},
      {"a character outside the code page", "ok 😀", {{1, 4}}, "U+1F600 '😀' has no"},
      {"columns count characters, not bytes", "éé═\t", {{1, 4}}, "U+0009"},
      {"lines count LF and CR LF ends alike", "a\r\nb\nc\t", {{3, 2}}, "U+0009"},
      {"a lone continuation byte", "a\x80z", {{1, 2}}, "malformed UTF-8 (byte 0x80)"},
      {"a sequence cut short by the end", "ab\xE2\x94", {{1, 3}, {1, 4}}, "malformed UTF-8 (byte 0xE2)"},
      {"a sequence cut short by a line end", "\xE2\x94\nok", {{1, 1}, {1, 2}}, "malformed UTF-8"},
      {"an overlong encoding", "\xC0\xAF", {{1, 1}, {1, 2}}, "malformed UTF-8 (byte 0xC0)"},
      {"an encoded surrogate", "\xED\xA0\x80", {{1, 1}, {1, 2}, {1, 3}}, "malformed UTF-8 (byte 0xED)"},
      {"a CR that ends no line", "a\rb\n", {{1, 2}}, "a CR that does not end a line"},
      {"a NUL", std::string("a\0b", 3), {{1, 2}}, "U+0000 has no"},
      {"a byte order mark", "\xEF\xBB\xBFtext", {{1, 1}}, "U+FEFF"},
      {"every refusal is reported", "\t\nok\n x\t", {{1, 1}, {3, 3}}, "U+0009"},
  };
  // With some shifts a character's stored form is the end mark; with others none can be.
  if (UnicodeToCp437(kCp437ToUnicode[endsFile]) == endsFile) {
    // Added only when the byte's character encodes back to that same byte. With a shift of 0x1A
    // the byte is 0x00, whose character is the blank and encodes as 0x20, so the row stays out.
    rows.push_back({"a character stored as 0x1A", "x" + Glyph(endsFile), {{1, 2}}, "stored as 0x1A"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qrb::PackedArticle packed = qrb::PackArticle(row.text);
    std::vector<std::pair<std::size_t, std::size_t>> where;
    for (const qrb::PackRefusal& r : packed.refusals) where.emplace_back(r.line, r.column);
    EXPECT_EQ(where, row.where);
    if (!packed.refusals.empty()) {
      EXPECT_NE(packed.refusals[0].reason.find(row.reasonHas), std::string::npos) << packed.refusals[0].reason;
    }
  }
}

TEST(Pack, KeepsTheFirstReportsAndCountsTheRest) {
  // A file in the wrong encoding has a refusal for every character: only the first are kept.
  qrb::PackedArticle refused = qrb::PackArticle(std::string(1000, '\t'));
  EXPECT_EQ(refused.refusalCount, 1000u);
  // ASSERT, because back() on an empty vector is undefined.
  ASSERT_EQ(refused.refusals.size(), qrb::kReportsKept);
  // Every character is a refused tab, so the nth report is at column n. The last one kept being at
  // column kReportsKept shows that the first reports were kept, not the latest.
  EXPECT_EQ(refused.refusals.back().column, qrb::kReportsKept);

  std::string text;
  // 80 characters is past the 78 shown, so each line is reported. The number of lines must stay
  // above kReportsKept, or nothing would be dropped.
  for (int i = 0; i < 30; ++i) text += std::string(80, 'x') + "\n";
  qrb::PackedArticle longLines = qrb::PackArticle(text);
  EXPECT_EQ(longLines.longLineCount, 30u);
  ASSERT_EQ(longLines.longLines.size(), qrb::kReportsKept);
  EXPECT_EQ(longLines.longLines.back().line, qrb::kReportsKept);
}

TEST(Pack, FoldCountsColumnsAsTheEditorAndLengthsAsTheReader) {
  // "…" is one column of the text and three characters of the line the reader shows.
  const std::string text = std::string(76, 'x') + "\u2026\t\n";
  qrb::PackedArticle folded = qrb::PackArticle(text, qrb::Fold::kTypographic);
  ASSERT_EQ(folded.refusals.size(), 1u);
  // The 76 letters fill columns 1 to 76 and the ellipsis is column 77. Counted after folding, the
  // tab would be at column 80.
  EXPECT_EQ(folded.refusals[0].column, 78u) << "the tab after the ellipsis";
  // The same line without its tab, so nothing is refused. Its length is 76 + 3 = 79, one more than
  // is shown, though it has only 77 characters in the text.
  qrb::PackedArticle lineOnly = qrb::PackArticle(std::string(76, 'x') + "\u2026\n", qrb::Fold::kTypographic);
  ASSERT_EQ(lineOnly.longLines.size(), 1u);
  EXPECT_EQ(lineOnly.longLines[0].length, 79u);
  ASSERT_EQ(lineOnly.folds.size(), 1u);
  // Counts characters replaced, not characters written: one ellipsis, although it becomes three
  // dots.
  EXPECT_EQ(lineOnly.folds[0].count, 1u);
  EXPECT_FALSE(lineOnly.foldWouldHelp);

  qrb::PackedArticle unfolded = qrb::PackArticle("\u2014 \u2603");
  // The blank between them is fine. One of the two refused characters has a plain form, which is
  // enough for foldWouldHelp.
  EXPECT_EQ(unfolded.refusalCount, 2u);
  EXPECT_TRUE(unfolded.foldWouldHelp);
  EXPECT_NE(unfolded.refusals[0].reason.find("--fold writes it as '-'"), std::string::npos) << unfolded.refusals[0].reason;
  EXPECT_EQ(unfolded.refusals[1].reason.find("--fold"), std::string::npos) << "a snowman has no plain form";
  EXPECT_TRUE(qrb::PackArticle("\u00A0x").firstLineHasText) << "a no-break space is kept as its own byte";
  // Folding makes the no-break space a blank, and a line of blanks has no text for the banner to
  // hide.
  EXPECT_FALSE(qrb::PackArticle("\u00A0 \n", qrb::Fold::kTypographic).firstLineHasText);
}

// The round trip of every storable character depends on this: if two bytes shared a character, one
// of them would come back as the other.
TEST(Pack, OneTableServesTheCodePage) {
  // Each byte that can stand in an article has a character of its own, so decoding is undone
  // exactly; 0x00 shares the blank's and is never stored.
  for (int b = 1; b < 256; ++b) EXPECT_EQ(UnicodeToCp437(kCp437ToUnicode[static_cast<std::size_t>(b)]), b) << b;
}

using qrbtest::ReadFile;

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A folder is listed in no particular order. Sorted by byte, capitals come before small letters,
  // so expected lists must put "OUT.DAT" before "in.txt". Names starting with a dot are listed
  // too, which is how a leftover temporary file shows.
  std::sort(names.begin(), names.end());
  return names;
}

// Markers in the command table's files: a FIFO, a character device, a symbolic link to what follows
// ("@" the folder). In the files expected afterwards they mean: still such a thing.
const std::string kFifo = "<fifo>";
const std::string kCharDevice = "<character device>";
// This marker and the two below are prefixes with more text after them, as in "<link>@/old". The
// two above must be the whole content.
const std::string kLinkTo = "<link>";
const std::string kHardLinkTo = "<hard link>";  // then the path it links to
const std::string kReadOnly = "<read-only>";    // then the file's content; mode 0444

// Runs the built command through a shell, once for each row in a fresh folder, and then checks its
// exit code, both output streams and everything left in the folder.
TEST(PackCommand, MessagesExitCodesAndFiles) {
  const std::string tool = std::string(QRB_BUILD_DIR) + "/qrb-pack";
  ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is built with the tests";
  const std::string goodText = "\nHello\n═══\n";  // line 1 blank, as the banner covers it
  // Made by the same packer the command uses, so these rows show that the command writes those
  // bytes. That the bytes are right is the round trip test's business.
  const Bytes goodFile = qrb::PackArticle(goodText).bytes;
  const std::string goodDat(goodFile.begin(), goodFile.end());
  const std::string oldDat = "an older article";
  // Quotes, dashes, an ellipsis and a no-break space, as an editor types them.
  const std::string foldText = "\n\u201Cyes\u201D \u2014 no\u2026 \u201Cok\u201D \u2014\u00A0x\n";
  // The plain forms typed out and packed without folding, so the expected file does not depend on
  // the folding it checks.
  const Bytes foldedFile = qrb::PackArticle("\n\"yes\" - no... \"ok\" - x\n").bytes;
  const std::string foldedDat(foldedFile.begin(), foldedFile.end());
  std::string manyLongLines = "\n";
  for (int i = 0; i < 25; ++i) manyLongLines += std::string(79, 'x') + "\n";

  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // set up in the folder
    std::vector<std::string> args;  // "@" stands for the folder
    // 0 also when there are only warnings, 1 when a character is refused, 2 for files that cannot
    // be read or written, wrong usage or lack of memory.
    int exit;
    // Text that must occur somewhere in the error output. Empty means that nothing at all may be
    // printed there.
    std::string stderrHas;
    std::string stdoutIs;  // checked unless "*"
    // In the order FilesIn gives. A content of "*" asks only that the name is there, and is what a
    // folder needs.
    std::vector<std::pair<std::string, std::string>> after;  // every file in the folder afterwards
    std::string limit = "";  // a shell's ulimit options for the run, such as "-f 1"
  };
  // Past the limits of the host: a file size limit, a memory limit.
  std::string bigText = "\n";
  // Packs to about 54,900 bytes. The shell counts "-f 16" in blocks of 512 or 1024 bytes, so the
  // limit is 16,384 at most and the write fails partway.
  for (int i = 0; i < 4000; ++i) bigText += "Line " + std::to_string(i) + " \u2550\u2550\n";
  // 64 MiB is 67,108,864 bytes, and "-v 100000" allows 102,400,000. The text alone fits, but a
  // second buffer of its size does not.
  const std::string hugeText(64u << 20, 'x');
  // A name that starts with two spaces continues the case above it.
  const Row rows[] = {
      {"encode writes the article", {{"in.txt", goodText}}, {"encode", "@/in.txt", "@/OUT.DAT"}, 0, "", "",
       {{"OUT.DAT", goodDat}, {"in.txt", goodText}}},
      {"encode replaces an older article", {{"in.txt", goodText}, {"OUT.DAT", oldDat}}, {"encode", "@/in.txt", "@/OUT.DAT"},
       0, "", "", {{"OUT.DAT", goodDat}, {"in.txt", goodText}}},
      {"a refused character: its place, and no file", {{"in.txt", "fine\nnot\tfine\n"}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 1, "in.txt:2:4: refused: U+0009", "", {{"in.txt", "fine\nnot\tfine\n"}}},
      {"a refused character leaves an older article alone", {{"in.txt", "\t"}, {"OUT.DAT", oldDat}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 1, "not written", "", {{"OUT.DAT", oldDat}, {"in.txt", "\t"}}},
      {"a long line: warned with its number, still packed", {{"in.txt", "ok\n" + std::string(79, 'x') + "\n"}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 0, "in.txt:2: warning: line of 79 characters", "",
       {{"OUT.DAT", "*"}, {"in.txt", "*"}}},
      {"a missing input", {}, {"encode", "@/none.txt", "@/OUT.DAT"}, 2, "cannot read", "", {}},
      {"an output folder that does not exist", {{"in.txt", goodText}}, {"encode", "@/in.txt", "@/no/OUT.DAT"}, 2,
       "cannot write", "", {{"in.txt", goodText}}},
      {"an output that cannot replace what is there: no temporary left", {{"in.txt", goodText}, {"OUT.DAT/x", ""}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 2, "cannot write", "", {{"OUT.DAT", "*"}, {"in.txt", goodText}}},
      {"decode shows the reader's lines", {{"A.DAT", goodDat}}, {"decode", "@/A.DAT"}, 0, "", goodText,
       {{"A.DAT", goodDat}}},
      {"decode of a missing file", {}, {"decode", "@/A.DAT"}, 2, "File not found (DOS error 2)", "", {}},
      {"decode of a directory", {{"A.DAT/x", ""}}, {"decode", "@/A.DAT"}, 2, "File access denied (DOS error 5)", "",
       {{"A.DAT", "*"}}},
      {"decode of a FIFO: at once, as the reader would", {{"A.DAT", kFifo}}, {"decode", "@/A.DAT"}, 2,
       "File access denied (DOS error 5)", "", {{"A.DAT", kFifo}}},
      {"decode of a device", {{"A.DAT", kLinkTo + "/dev/zero"}}, {"decode", "@/A.DAT"}, 2,
       "File access denied (DOS error 5)", "", {{"A.DAT", kLinkTo}}},
      {"encode of a device that never ends", {{"in.txt", kLinkTo + "/dev/zero"}}, {"encode", "@/in.txt", "@/OUT.DAT"},
       2, "cannot read '", "", {{"in.txt", kLinkTo}}},
      {"encode of a FIFO", {{"in.txt", kFifo}}, {"encode", "@/in.txt", "@/OUT.DAT"}, 2, "it is not a regular file", "",
       {{"in.txt", kFifo}}},
      {"encode of a folder", {{"in/x", ""}}, {"encode", "@/in", "@/OUT.DAT"}, 2, "it is a folder", "", {{"in", "*"}}},
      // Renamed over, each of these would be replaced by a regular file.
      {"an output that is a FIFO is refused and left", {{"in.txt", goodText}, {"OUT.DAT", kFifo}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 2, "cannot write '", "", {{"OUT.DAT", kFifo}, {"in.txt", goodText}}},
      {"an output that is a device is refused and left", {{"in.txt", goodText}, {"OUT.DAT", kCharDevice}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 2, "not a regular file", "", {{"OUT.DAT", kCharDevice}, {"in.txt", goodText}}},
      {"an output that links to /dev/null is refused and left", {{"in.txt", goodText}, {"OUT.DAT", kLinkTo + "/dev/null"}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 2, "it is a symbolic link", "", {{"OUT.DAT", kLinkTo}, {"in.txt", goodText}}},
      {"an output that links to a file is refused, and the file left", {{"in.txt", goodText}, {"old", oldDat},
       {"OUT.DAT", kLinkTo + "@/old"}}, {"encode", "@/in.txt", "@/OUT.DAT"}, 2, "it is a symbolic link", "",
       {{"OUT.DAT", kLinkTo}, {"in.txt", goodText}, {"old", oldDat}}},
      {"--fold: typographic characters in their plain forms, counted", {{"in.txt", foldText}},
       {"encode", "--fold", "@/in.txt", "@/OUT.DAT"}, 0,
       "in.txt: folded 8 characters: 2 '\u201C' to '\"', 2 '\u201D' to '\"', 2 '\u2014' to '-', 1 '\u2026' to '...', "
       "1 U+00A0 to ' '\n",
       "", {{"OUT.DAT", foldedDat}, {"in.txt", foldText}}},
      {"without --fold a typographic character is refused, and --fold named", {{"in.txt", foldText}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 1, "U+201C '\u201C' has no code page 437 character (--fold writes it as '\"')",
       "", {{"in.txt", foldText}}},
      {"  and the summary says what --fold does", {{"in.txt", "\n\u2014\n"}}, {"encode", "@/in.txt", "@/OUT.DAT"}, 1,
       "'encode --fold' writes typographic dashes", "", {{"in.txt", "\n\u2014\n"}}},
      {"text on line 1, which the banner covers: a warning", {{"in.txt", "Title\nok\n"}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 0, "in.txt:1: warning: line 1 is not blank", "",
       {{"OUT.DAT", "*"}, {"in.txt", "*"}}},
      {"long-line warnings stop at 20, and the rest are counted", {{"in.txt", manyLongLines}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 0, "in.txt:21: warning: line of 79 characters; the reader shows the "
       "first 78\nqrb-pack: ... and 5 more long lines\n", "", {{"OUT.DAT", "*"}, {"in.txt", "*"}}},
      {"the output is the input: refused, the text untouched", {{"in.txt", goodText}},
       {"encode", "@/in.txt", "@/in.txt"}, 2, "cannot write '", "", {{"in.txt", goodText}}},
      {"  by another path to it", {{"in.txt", goodText}, {"d/x", ""}}, {"encode", "@/in.txt", "@/d/./../in.txt"}, 2,
       "it is the input itself", "", {{"d", "*"}, {"in.txt", goodText}}},
      {"  by a hard link to it", {{"in.txt", goodText}, {"OUT.DAT", kHardLinkTo + "@/in.txt"}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 2, "it is the input itself", "", {{"OUT.DAT", goodText}, {"in.txt", goodText}}},
      {"a read-only output is refused and left, as cp leaves it", {{"in.txt", goodText}, {"OUT.DAT", kReadOnly + oldDat}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 2, "it is read-only, and is left as it is", "",
       {{"OUT.DAT", oldDat}, {"in.txt", goodText}}},
      {"a byte order mark is named, not shown", {{"in.txt", "\xEF\xBB\xBF\nok\n"}}, {"encode", "@/in.txt", "@/OUT.DAT"}, 1,
       "in.txt:1:1: refused: a byte order mark U+FEFF has no code page 437 character\n", "", {{"in.txt", "*"}}},
      {"past the file size limit: the reason, no temporary left", {{"in.txt", bigText}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 2, "cannot write '", "", {{"in.txt", bigText}}, "-f 16"},
      {"  and an older article left as it was", {{"in.txt", bigText}, {"OUT.DAT", oldDat}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 2, "File too large", "", {{"OUT.DAT", oldDat}, {"in.txt", bigText}}, "-f 16"},
#ifndef __SANITIZE_ADDRESS__  // the sanitizers reserve more address space than any small limit leaves
      {"out of memory: a message, no temporary left, an older article as it was", {{"in.txt", hugeText}, {"OUT.DAT", oldDat}},
       {"encode", "@/in.txt", "@/OUT.DAT"}, 2, "qrb-pack: cannot run: out of memory\n", "",
       {{"OUT.DAT", oldDat}, {"in.txt", "*"}}, "-v 100000"},
#endif
      {"version", {}, {"--version", "--bogus"}, 0, "", std::string("qrb-pack ") + qrb::kVersion + "\n", {}},
      {"  after a command", {}, {"encode", "--version"}, 0, "", std::string("qrb-pack ") + qrb::kVersion + "\n", {}},
      {"help", {}, {"--help"}, 0, "", "*", {}},
      {"no command", {}, {}, 2, "usage:", "", {}},
      {"an unknown command", {}, {"pack", "x"}, 2, "unknown command 'pack'", "", {}},
      {"encode without its output", {}, {"encode", "in.txt"}, 2, "usage:", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The captured output has a folder of its own, so that it does not turn up among the files
    // compared at the end.
    qrbtest::TempDir dir, logs;
    bool canRun = true;
    for (const auto& [name, content] : row.files) {
      std::filesystem::path p = std::filesystem::path(dir.Path()) / name;
      // Also how a row makes a folder: "OUT.DAT/x" leaves OUT.DAT a folder that is not empty,
      // which a rename cannot replace with a file.
      std::filesystem::create_directories(p.parent_path());
      if (content == kFifo) {
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
      } else if (content == kCharDevice) {
        // The null device's numbers; only root may make one.
        canRun = canRun && ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
      } else if (content.rfind(kLinkTo, 0) == 0) {
        std::string target = content.substr(kLinkTo.size());
        if (target[0] == '@') target = dir.Path() + target.substr(1);
        std::filesystem::create_symlink(target, p);
      } else if (content.rfind(kHardLinkTo, 0) == 0) {
        // The + 1 drops the '@' along with the marker, so the path must begin with one: "<hard
        // link>@/in.txt" links to in.txt in the folder. The target must be listed earlier in the
        // row, as a hard link needs an existing file.
        std::filesystem::create_hard_link(dir.Path() + content.substr(kHardLinkTo.size() + 1), p);
      } else if (content.rfind(kReadOnly, 0) == 0) {
        // The unnamed stream closes at the end of this statement, so the content is on file before
        // the mode changes. The other way round, an ordinary user could not open the file for
        // writing.
        std::ofstream(p, std::ios::binary) << content.substr(kReadOnly.size());
        std::filesystem::permissions(p, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
      } else {
        std::ofstream(p, std::ios::binary) << content;
      }
    }
    if (!canRun) {
      std::cout << "[  NOTE    ] " << row.name << ": cannot be set up here (not root?); row skipped\n";
      continue;
    }
    // Nothing may block: a hang ends at the timeout, killed, and fails the row.
    std::string command = (row.limit.empty() ? "" : "ulimit " + row.limit + " && ") + "timeout -s KILL 20 '" + tool + "'";
    // A copy, as the '@' is replaced in it. Only a leading '@' stands for the folder.
    for (std::string arg : row.args) {
      if (arg[0] == '@') arg = dir.Path() + arg.substr(1);
      // The single quotes keep the shell from splitting or expanding the argument, so no argument
      // or folder path may contain one.
      command += " '" + arg + "'";
    }
    command += " >'" + logs.Path() + "/out' 2>'" + logs.Path() + "/err'";
    int status = std::system(command.c_str());
    // The exit code below only has a meaning if the shell ended normally.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.exit);
    std::string err = ReadFile(logs.Path() + "/err");
    std::string out = ReadFile(logs.Path() + "/out");
    if (row.stderrHas.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(row.stderrHas), std::string::npos) << err;
    }
    if (row.stdoutIs == "*") {
      EXPECT_NE(out.find("usage: qrb-pack"), std::string::npos);
    } else {
      EXPECT_EQ(out, row.stdoutIs);
    }
    std::vector<std::string> names, want;
    for (const auto& [name, content] : row.after) {
      want.push_back(name);
      std::filesystem::path p = std::filesystem::path(dir.Path()) / name;
      // Looks at the name itself without following it. Otherwise the link to /dev/null would be
      // seen as a device, and a link replaced by its target would go unnoticed.
      auto status = std::filesystem::symlink_status(p);
      if (content == kFifo) {
        EXPECT_TRUE(std::filesystem::is_fifo(status)) << name << " is left a FIFO";
      } else if (content == kCharDevice) {
        EXPECT_TRUE(std::filesystem::is_character_file(status)) << name << " is left a device";
      } else if (content.rfind(kLinkTo, 0) == 0) {
        EXPECT_TRUE(std::filesystem::is_symlink(status)) << name << " is left a link";
      } else if (content != "*") {
        EXPECT_EQ(ReadFile(p.string()), content) << name;
      }
    }
    // One comparison catches a file that is missing as well as one too many.
    EXPECT_EQ(FilesIn(dir.Path()), want) << "no temporary file is left behind";
  }
}

// An encode ended by a signal while it works: its temporary file goes, an older article stays
// as it was, and the program ends as the signal ends it. The run is held with SIGSTOP as soon
// as the temporary file is there, so that the signal finds it at work whatever the machine's speed.
TEST(PackCommand, AnEndingSignalLeavesNoTemporaryFile) {
  const std::string tool = std::string(QRB_BUILD_DIR) + "/qrb-pack";
  qrbtest::TempDir dir;
  // The 48 MiB built here keep the command busy long enough for a check every 200 microseconds to
  // find its temporary file.
  std::string text = "\n";
  while (text.size() < (48u << 20)) text += "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550 a line of the article\n";
  std::ofstream(dir.Path() + "/in.txt", std::ios::binary) << text;
  struct Case {
    const char* name;
    int signal;
  };
  const Case cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each signal, so that damage done in one case cannot carry over into the
    // next.
    std::ofstream(dir.Path() + "/OUT.DAT", std::ios::binary) << "an older article";
    std::string in = dir.Path() + "/in.txt", out = dir.Path() + "/OUT.DAT";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // As from a shell in a terminal: the ending signals not ignored, none blocked.
      for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
      // A blocked signal stays blocked across exec, and an ignored one stays ignored. Without this
      // the outcome would depend on how the tests were started. If exec fails, _exit ends the
      // child without running the test program's own exit work, and the 127 fails the check for a
      // signal.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execl(tool.c_str(), tool.c_str(), "encode", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // One limit for both waits: the time spent until the temporary file appears is taken from the
    // time left for the program to end.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto pending = [&] {
      for (const std::string& name : FilesIn(dir.Path())) {
        // Only the start of the temporary name is known here: a dot, the output's name and another
        // dot.
        if (name.rfind(".OUT.DAT.", 0) == 0) return true;
      }
      return false;
    };
    while (!pending() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(pid, SIGSTOP);
    // If the program had already finished, the file would be gone and the case would prove
    // nothing. The ending signal is sent while the program is stopped, and it acts once SIGCONT
    // lets it run again.
    EXPECT_TRUE(pending()) << "the temporary file is made while the text is read and packed";
    ::kill(pid, c.signal);
    ::kill(pid, SIGCONT);
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs, so the deadline can be checked
    // between calls. A plain wait would hang the test along with the program.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // The child has been killed and waited for by now, so it cannot still be writing when the
        // folder is removed. Its status then names SIGKILL, and the check below fails as well.
        ADD_FAILURE() << "qrb-pack did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Must be an end by the signal itself. Cleaning up and then exiting with a code, even 130 for
    // SIGINT, would not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"OUT.DAT", "in.txt"}));
    EXPECT_EQ(ReadFile(dir.Path() + "/OUT.DAT"), "an older article");
  }
}

}  // namespace
