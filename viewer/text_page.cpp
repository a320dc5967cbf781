// The line painter and the banner: lines are painted cell by cell into text memory with the
// viewer's highlighting colours.
#include "viewer/text_page.h"

#include "platform/cp437.h"
#include "platform/pc.h"

namespace {

struct SavedCell {
  uint8_t character;
  uint8_t attribute;
};

// The visible cells of one row, kept by SaveRow for RestoreRow.
SavedCell RowSaveBuffer[kVisibleCells];

constexpr uint8_t kBannerAttribute = ColourAttribute(kColourLightCyan, kColourBlue);
constexpr uint8_t kBannerLength = 79;

constexpr auto kBanner = Cp437String<79>(
    "-=≡ ZARNEK HighLighting Text-Viewer ≡=-"
    "                 "
    "-=≡code: Tarquin/ZRK≡=-");
static_assert(kBanner.length == kBannerLength, "the banner fills cells 0..78 exactly");

bool IsBlockCharacter(uint8_t c) {
  // ░ ▓ █ ▄ ▌ ▐ ▀; the medium shade ▒ (0xB1) is not one of them.
  return c == 0xB0 || c == 0xB2 || c == 0xDB || c == 0xDC || c == 0xDD || c == 0xDE || c == 0xDF;
}

uint16_t CellOffset(uint16_t row, uint16_t cell) {
  return static_cast<uint16_t>(row * kPageRowBytes + cell * 2u);
}

// True when positions from..from+2 (1-based) of s hold a, b, c; positions past the end match nothing.
bool HoldsAt(const uint8_t* chars, uint8_t length, uint8_t from, uint8_t a, uint8_t b, uint8_t c) {
  return length >= from + 2 && chars[from - 1] == a && chars[from] == b && chars[from + 1] == c;
}

}  // namespace

bool IsRuleLine(const uint8_t* chars, uint8_t length) {
  return HoldsAt(chars, length, 2, '+', '-', '=') || HoldsAt(chars, length, 1, '+', '-', '-') ||
         HoldsAt(chars, length, 1, '-', '-', '=');
}

uint8_t HighlightColour(const uint8_t* chars, uint8_t position, bool ruleLine) {
  uint8_t c = chars[position - 1];
  if (IsBlockCharacter(c)) return kColourLightGreen;
  if (ruleLine) return kColourRed;
  if (c >= 'A' && c <= 'Z') return kColourLightCyan;
  // Table bars at the first two positions and at 76 frame the report's tables.
  if (c == '|' && (position == 1 || position == 2 || position == 76)) return kColourRed;
  return kColourCyan;
}

void PaintLine(uint16_t x, uint16_t row, const uint8_t* chars, uint8_t length) {
  if (length == 0) return;
  bool ruleLine = IsRuleLine(chars, length);
  for (uint8_t i = 1; i <= length; ++i) {
    uint16_t at = CellOffset(row, static_cast<uint16_t>(x + i));
    WriteTextMemory(at, chars[i - 1]);
    WriteTextMemory(static_cast<uint16_t>(at + 1), HighlightColour(chars, i, ruleLine));
    if (i == 255) break;  // the counter would wrap
  }
}

void SaveRow(uint16_t row) {
  for (uint8_t c = 0; c < kVisibleCells; ++c) {
    uint16_t at = CellOffset(row, c);
    RowSaveBuffer[c].character = ReadTextMemory(at);
    RowSaveBuffer[c].attribute = ReadTextMemory(static_cast<uint16_t>(at + 1));
  }
}

void RestoreRow(uint16_t row) {
  for (uint8_t c = 0; c < kVisibleCells; ++c) {
    uint16_t at = CellOffset(row, c);
    WriteTextMemory(at, RowSaveBuffer[c].character);
    WriteTextMemory(static_cast<uint16_t>(at + 1), RowSaveBuffer[c].attribute);
  }
}

void DrawBanner(uint16_t row) {
  for (uint8_t c = 0; c < kBannerLength; ++c) {
    uint16_t at = CellOffset(row, c);
    WriteTextMemory(at, kBanner.chars[c]);
    WriteTextMemory(static_cast<uint16_t>(at + 1), kBannerAttribute);
  }
}
