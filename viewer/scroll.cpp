// Smooth scrolling: the text moves a fixed number of scan lines a frame through the CRT
// controller's Preset Row Scan, paced to the vertical retrace, and in one frame of each line the
// page is repainted one line on and the scan-line offset jumps back, so the motion never stutters.
#include "articles/line_store.h"
#include "platform/pc.h"
#include "viewer/text_page.h"
#include "viewer/viewer.h"

uint16_t TopLine;

namespace {

// The Preset Row Scan of the current frame of a scroll step; meaningless between steps.
uint16_t ScrollPhase;

}  // namespace

const uint8_t ScrollSteps[kPageMoveLines + 1] = {0,  2,  4,  4,  8,  8,  8,  16, 16, 16, 16, 32, 32,
                                 32, 32, 32, 16, 16, 16, 16, 8,  8,  8,  4,  4};

namespace {

constexpr uint8_t kThumbCell = 78;  // PaintLine puts the first character at x + 1: cell 79
constexpr uint16_t kThumbRows = kScreenRows - 1;  // the rows the thumb can take: 0 to 23
constexpr uint16_t kLastThumbRow = kThumbRows - 1;

// One register update per frame: the Start Address outside the retrace, the Preset Row Scan once
// a retrace has begun, so the new value shows from the top of the next picture.
void Frame(uint16_t presetRowScan) {
  WaitDisplayActive();
  SetStartAddress(0);
  WaitRetraceStart();
  SetPresetRowScan(static_cast<uint8_t>(presetRowScan));
}

void PaintStoredLine(uint16_t row) {
  ShortString<80> line;
  ReadLineSlot(static_cast<uint16_t>(TopLine + row), line);
  PaintLine(0, row, line);
}

}  // namespace

void ScrollOneLine(int8_t step) {
  if (step == 0) return;
  uint8_t size = static_cast<uint8_t>(step < 0 ? -step : step);
  uint8_t frames = static_cast<uint8_t>(kScanLinesPerRow / size);
  if (step > 0) {
    // 32-bit so that it cannot wrap; an article of 25 lines or fewer never moves.
    if (static_cast<uint32_t>(TopLine) + (kScreenRows - 1) >= LineCount) return;
    ScrollPhase = 0;
    for (uint8_t k = 2; k <= frames; ++k) {
      ScrollPhase = static_cast<uint16_t>(ScrollPhase + size);
      Frame(ScrollPhase);
    }
    Frame(0);  // the line moves on in this frame: repaint at once, while it is displayed
    ++TopLine;
    for (uint16_t row = 0; row < kPageRows; ++row) {
      if (static_cast<uint32_t>(TopLine) + row <= LineCount) PaintStoredLine(row);
    }
  } else {
    if (TopLine <= 1) return;
    ScrollPhase = frames >= 2 ? static_cast<uint16_t>((frames - 1) * size) : 0;
    Frame(ScrollPhase);
    --TopLine;
    for (uint16_t row = 0; row < kPageRows; ++row) PaintStoredLine(row);
    while (ScrollPhase > 0) {
      ScrollPhase = static_cast<uint16_t>(ScrollPhase - size);
      Frame(ScrollPhase);
    }
  }
  DrawScrollMarker();
}

void DrawScrollMarker() {
  // From TopLine itself, in 16-bit arithmetic: at most 24 x 777, and LineCount is above the 25
  // rows of the screen here.
  uint16_t markerRow = static_cast<uint16_t>(static_cast<uint16_t>(kThumbRows * TopLine) /
                                             static_cast<uint16_t>(LineCount - kScreenRows));
  if (markerRow > kLastThumbRow) return;
  const uint8_t thumb[] = {kThumbCharacter};
  PaintLine(kThumbCell, markerRow, thumb, 1);
}

void ActOnScrollKey(uint8_t keyCode) {
  switch (keyCode) {
    case kScanDown:  // also "P"
      ScrollOneLine(1);
      break;
    case kScanUp:  // also "H"
      ScrollOneLine(-1);
      break;
    case kScanPageDown:  // also "Q": 24 lines back to back, no key read in between
      for (uint8_t i = 1; i <= kPageMoveLines; ++i) ScrollOneLine(static_cast<int8_t>(ScrollSteps[i]));
      break;
    case kScanPageUp:  // also "I"
      for (uint8_t i = 1; i <= kPageMoveLines; ++i) ScrollOneLine(static_cast<int8_t>(-ScrollSteps[i]));
      break;
    default:
      break;
  }
}
