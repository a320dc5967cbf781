// Reference pictures of whole screens, drawn with the default font chain, compared dot for dot.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frontends/picture/font.h"
#include "frontends/picture/png_file.h"
#include "frontends/picture/render.h"
#include "picture_compare.h"
#include "picture_support.h"
#include "platform/emulated/display.h"
#include "program_fixture.h"
#include "shell/shell.h"

namespace {

using qrb::Font;
using qrb::Picture;
using qrbtest::BlankState;
using qrbtest::PutCell;
using qrbtest::Render;
using qrbtest::Succeeded;

// Drawn with the default font chain: a new version of a font package that changes a glyph changes
// them. A picture that differs is written to the build folder, with the command that takes it as
// the new reference after a look at it.
void ExpectReferencePicture(const Picture& actual, const std::string& name) {
  const std::string expectedPath = std::string(QRB_SOURCE_DIR) + "/tests/pictures/" + name + ".png";
  const std::string actualFolder = std::string(QRB_BUILD_DIR) + "/tests/pictures";
  const std::string actualPath = actualFolder + "/" + name + ".actual.png";
  Picture expected;
  ASSERT_TRUE(Succeeded(qrb::ReadPng(expectedPath, expected)));
  qrb::PictureDifference d = qrb::ComparePictures(actual, expected);
  if (d.Same() && d.scale == 1) {
    std::filesystem::remove(actualPath);
    return;
  }
  std::filesystem::create_directories(actualFolder);
  ASSERT_TRUE(Succeeded(qrb::WritePng(actualPath, actual)));
  ADD_FAILURE() << name << ": " << d.Describe() << "; the picture drawn is " << actualPath
                << "; to take it as the reference: cp " << actualPath << " " << expectedPath;
}

Font DefaultFonts() {
  Font font;
  EXPECT_TRUE(Succeeded(qrb::LoadFontChain(qrb::DefaultFontChain(), font)));
  EXPECT_TRUE(font.missing.empty());
  return font;
}

TEST(ReferencePicture, EveryCharacterInManyColoursHalfWayThroughARow) {
  pc::Machine m;
  BlankState(m, 0x07);
  // Rows 1..16 of a wide page: the 256 characters, 16 a row, in cells 2 apart; the colours
  // turn with each cell, and row 9 blinks. In frame 40 blinking text is hidden and the cursor shown.
  m.crtc.regs[kCrtcOffset] = 0x50;
  for (int c = 0; c < 256; ++c) {
    int row = 1 + c / 16;
    int column = 4 + (c % 16) * 2;
    auto attribute = static_cast<uint8_t>((c * 5 + 1) & 0x7F);
    if (row == 9) attribute |= 0x80;
    PutCell(m, row * 160 + column, static_cast<uint8_t>(c), attribute);
  }
  // A frame of line-drawing characters whose ninth column joins them.
  for (int column = 40; column < 76; ++column) {
    PutCell(m, 2 * 160 + column, 0xCD, 0x1B);
    PutCell(m, 14 * 160 + column, 0xC4, 0x1B);
  }
  for (int row = 3; row < 14; ++row) {
    PutCell(m, row * 160 + 40, 0xB3, 0x1B);
    PutCell(m, row * 160 + 75, 0xBA, 0x1B);
  }
  PutCell(m, 2 * 160 + 40, 0xD5, 0x1B);
  PutCell(m, 2 * 160 + 75, 0xBB, 0x1B);
  PutCell(m, 14 * 160 + 40, 0xC0, 0x1B);
  PutCell(m, 14 * 160 + 75, 0xBD, 0x1B);
  for (int column = 0; column < 80; ++column) PutCell(m, 25 * 160 + column, 0xB1, 0x4E);  // row 25: shows below
  m.crtc.regs[kCrtcCursorStart] = 0x0D;
  m.crtc.regs[kCrtcCursorLow] = 0x10;
  m.crtc.regs[kCrtcPresetRowScan] = 6;
  ExpectReferencePicture(Render(m, DefaultFonts(), 40), "characters");
}

TEST(ReferencePicture, TitleScreen) {
  qrbtest::TempDir dir;
  pc::Machine m;
  qrbtest::ProgramRun run = qrbtest::RunProgramScript(m, dir.Path(), "Esc");
  ASSERT_EQ(run.exitCode, 0);
  ExpectReferencePicture(Render(m, DefaultFonts(), pc::FrameAt(pc::NowNs(m))), "title");
}

TEST(ReferencePicture, ArticleHalfWayThroughALine) {
  qrbtest::TempDir dir;
  std::vector<std::string> lines = qrbtest::NumberedLines(60);
  lines[2] = "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=";
  lines[5] = "  Some *highlighted* text, \"quoted\" and [bracketed] on a line of its own";
  qrbtest::WriteArticle(dir.Path() + "/QRB_REP1.DAT", lines);
  qrb::ScriptParse script = qrb::ParseScript("Enter Down Down");
  ASSERT_EQ(script.status.Reason(), "");
  qrb::ReplayHost host(script.steps);
  Font font = DefaultFonts();
  std::map<int, Picture> byPresetRowScan;  // the frames of the second line's move
  int moves = 0;
  host.onFrame = [&](pc::Machine& machine, uint64_t frame) {
    int p = pc::PresetRowScan(machine);
    if (p == 1) ++moves;
    if (moves == 2 && p != 0) qrb::RenderFrame(machine, frame, font, byPresetRowScan[p]);
  };
  pc::Machine m;
  m.dos.directory = dir.Path();
  pc::RunProgram(m, host, ProgramMain);
  ASSERT_EQ(byPresetRowScan.size(), 15u) << "Preset Row Scan 1..15, a frame each";
  ExpectReferencePicture(byPresetRowScan[8], "scroll");
}

}  // namespace
