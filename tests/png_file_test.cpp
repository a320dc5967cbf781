// Pictures as PNG files, the names of numbered frames, and pictures compared dot by dot.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "frontends/picture/png_file.h"
#include "frontends/picture/render.h"
#include "picture_compare.h"
#include "picture_support.h"
#include "program_fixture.h"

namespace {

using qrb::Picture;
using qrbtest::Succeeded;

// Writes pictures to disk, reads them back and checks that dots, sizes, error texts and numbered
// names come out as expected. The fixture gives its tests a temporary folder, and the round trips
// go from a generated picture through a writer and ReadPng to a comparison. The tests at the end
// need no files: they check names built from a frame number, and the comparison that the first
// round trip relies on.
class PictureFiles : public ::testing::Test {
 protected:
  qrbtest::TempDir dir_;
  // Only joins the names and creates no folder, so a failure case can name a folder that isn't
  // there.
  std::string Path(const std::string& name) const { return dir_.Path() + "/" + name; }
};

TEST_F(PictureFiles, PngKeepsEveryDot) {
  struct Case {
    const char* name;
    Picture picture;
  };
  Picture sixteen(720, 400);
  // 720 * 7 is a multiple of 16, so without i / 720 all rows would be alike and a swapped row
  // would go unnoticed. With it, row 1 starts at colour 5041 % 16 = 1.
  for (std::size_t i = 0; i < sixteen.pixels.size(); ++i) sixteen.pixels[i] = qrb::kVgaPalette[(i * 7 + i / 720) % 16];
  Picture many(300, 200);  // too many colours for a palette
  // The multiplier is odd, so the low 24 bits differ for each of the 60000 dots.
  for (std::size_t i = 0; i < many.pixels.size(); ++i) many.pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  const Case cases[] = {{"the sixteen colours, as a palette", sixteen}, {"thousands of colours", many}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Succeeded(qrb::WritePng(Path("p.png"), c.picture)));
    Picture back;
    ASSERT_TRUE(Succeeded(qrb::ReadPng(Path("p.png"), back)));
    EXPECT_TRUE(qrb::ComparePictures(back, c.picture).Same());
    // Same() also accepts a picture magnified by a whole factor, so equality is checked as well.
    EXPECT_EQ(back, c.picture);
  }
}

// The in-memory 16-colour encoder, read back by libpng: every dot of the band asked for, the
// chunks' CRCs and the palette as a reader takes them.
TEST_F(PictureFiles, IndexedPngKeepsEveryDotOfTheBand) {
  struct Case {
    const char* name;
    int width;
    int height;
    int firstRow;
    int rows;
    int zlibLevel;
  };
  const Case cases[] = {
      {"a whole screen", 720, 400, 0, 400, 6},
      {"a band of rows from the middle", 720, 400, 16, 32, 1},
      {"an odd width, unpacked", 7, 5, 0, 5, 0},
      {"one line at the bottom", 33, 9, 8, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture(c.width, c.height);
    // The i / 11 term keeps rows from repeating every 720 dots: row 0 starts at colour 0, row 16
    // at 58647 % 16 = 7, so a band taken from the wrong row shows up.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = qrb::kVgaPalette[(i * 5 + i / 11) % 16];
    std::vector<uint8_t> png;
    qrb::EncodeIndexedPng(picture, c.firstRow, c.rows, c.zlibLevel, png);
    ASSERT_TRUE(Succeeded(qrb::WriteBytesFile(Path("i.png"), png)));
    Picture back;
    ASSERT_TRUE(Succeeded(qrb::ReadPng(Path("i.png"), back)));
    ASSERT_EQ(back.width, c.width);
    // The file holds only the band, so its row 0 is row firstRow of the source.
    ASSERT_EQ(back.height, c.rows);
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(back.At(x, y), picture.At(x, c.firstRow + y)) << x << "," << y;
    }
  }
}

TEST_F(PictureFiles, FailuresAreReportedWithTheFileAndTheReason) {
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // ReadPng opens the file.
  std::ofstream(Path("not.png")) << "not a picture";
  Picture p(8, 8);
  Picture back;
  struct Case {
    const char* name;
    qrb::Status status;
    std::string path;
    const char* reason;
  };
  // The calls run while this table is built, and the loop only looks at the stored results. On
  // Linux /dev/full can be opened, but writes to it fail for lack of space.
  const Case cases[] = {
      {"writing into no folder", qrb::WritePng(Path("no/such/folder/p.png"), p), Path("no/such/folder/p.png"),
       "No such file or directory"},
      {"writing an empty picture", qrb::WritePng(Path("empty.png"), Picture()), Path("empty.png"), "empty picture"},
      {"writing to a full disk", qrb::WritePng("/dev/full", p), "/dev/full", "No space left on device"},
      {"writing bytes into no folder", qrb::WriteBytesFile(Path("no/p.png"), {1, 2}), Path("no/p.png"),
       "No such file or directory"},
      {"writing bytes to a full disk", qrb::WriteBytesFile("/dev/full", {1, 2}), "/dev/full", "No space left on device"},
      {"reading no file", qrb::ReadPng(Path("none.png"), back), Path("none.png"), "cannot read the picture"},
      {"reading what is no PNG", qrb::ReadPng(Path("not.png"), back), Path("not.png"), "cannot read the picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.status.Ok());
    EXPECT_NE(c.status.Reason().find(c.path), std::string::npos) << c.status.Reason();
    EXPECT_NE(c.status.Reason().find(c.reason), std::string::npos) << c.status.Reason();
  }
}

TEST(FramePicturePath, TheFrameNumberGoesBeforeTheExtension) {
  struct Case {
    const char* name;
    std::string path;
    uint64_t frame;
    std::string want;
  };
  // The number is padded to at least four digits and never cut. Only a dot after the last slash
  // starts an extension.
  const Case cases[] = {
      {"a name with an extension", "f.png", 42, "f-0042.png"},
      {"in a folder", "out/pictures/f.png", 7, "out/pictures/f-0007.png"},
      {"no extension", "frame", 3, "frame-0003"},
      {"a dot in the folder only", "a.b/frame", 1, "a.b/frame-0001"},
      {"two dots: the last one", "f.x.png", 12, "f.x-0012.png"},
      {"beyond four digits", "f.png", 123456, "f-123456.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qrb::FramePicturePath(c.path, c.frame), c.want);
  }
}

TEST(ComparePictures, AScreenshotMagnifiedByAWholeFactorShowsThePicture) {
  Picture small(4, 2);
  small.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  Picture big(12, 6);
  for (int y = 0; y < 6; ++y) {
    // Each small dot becomes a 3 by 3 block: x 9 to 11 all read column 3.
    for (int x = 0; x < 12; ++x) big.pixels[static_cast<std::size_t>(y * 12 + x)] = small.At(x / 3, y / 3);
  }
  qrb::PictureDifference same = qrb::ComparePictures(big, small);
  EXPECT_TRUE(same.Same());
  EXPECT_EQ(same.scale, 3);
  // Index 71 is the last dot, which held 8. The difference is counted and placed in the big
  // picture's dots, giving (11, 5) and not (3, 1).
  big.pixels[5 * 12 + 11] = 0;
  qrb::PictureDifference one = qrb::ComparePictures(big, small);
  EXPECT_EQ(one.differing, 1u);
  EXPECT_EQ(one.firstX, 11);
  EXPECT_EQ(one.firstY, 5);
  // 6 / 2 is 3, but 13 / 4 leaves a remainder; a scale of 0 means that no factor fits.
  EXPECT_EQ(qrb::ComparePictures(Picture(13, 6), small).scale, 0) << "no whole factor";
  // Here the width gives 12 / 4 = 3 and the height 4 / 2 = 2.
  EXPECT_EQ(qrb::ComparePictures(Picture(12, 4), small).scale, 0) << "not the same factor both ways";
}

}  // namespace
