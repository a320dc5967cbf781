// The text page: the viewer's page in colour text memory, rows of 160 cells of which 80 show,
// and the routines that write it directly, without the console.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/short_string.h"

inline constexpr uint16_t kPageRowCells = 160;
inline constexpr uint16_t kPageRowBytes = kPageRowCells * 2;  // row r starts at byte r x 320
inline constexpr uint8_t kPageRows = kScreenRows + 1;  // rows 0..25: 25 shown and the one below them
inline constexpr uint8_t kVisibleCells = kScreenColumns;
inline constexpr uint8_t kThumbCharacter = 0xB2;  // "▓"

// Writes s into cells x + 1 .. x + length(s) of the row in the highlighting colours.
void PaintLine(uint16_t x, uint16_t row, const uint8_t* chars, uint8_t length);
template <std::size_t N>
inline void PaintLine(uint16_t x, uint16_t row, const ShortString<N>& s) {
  PaintLine(x, row, s.chars, s.length);
}
// The colour PaintLine gives character i (1-based) of s; a rule line is decided on s as a whole.
bool IsRuleLine(const uint8_t* chars, uint8_t length);
uint8_t HighlightColour(const uint8_t* chars, uint8_t position, bool ruleLine);

void SaveRow(uint16_t row);
void RestoreRow(uint16_t row);
// The status banner, 79 characters light cyan on blue, in cells 0..78; cell 79 is left alone.
void DrawBanner(uint16_t row);
