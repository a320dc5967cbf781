// Article viewing and smooth scrolling.
#pragma once

#include <cstdint>

#include "platform/short_string.h"

extern uint16_t TopLine;  // the line store's line on row 0 of the text page
// The lines a Page Down or Page Up moves, one after the other.
inline constexpr uint8_t kPageMoveLines = 24;
// Step sizes of the lines of a page move, indexed 1..kPageMoveLines (entry 0 unused).
extern const uint8_t ScrollSteps[kPageMoveLines + 1];

// Shows the article in the named file until Esc; a missing file ends the program (exit code 1).
void ViewArticle(ShortString<255> name);

// Moves the article one line, |step| scan lines a frame: down (the text rises) for step > 0, up
// for step < 0. A move past either end, and a step of 0, do nothing at all.
void ScrollOneLine(int8_t step);
// The thumb in cell 79 of the row that follows TopLine's place in the article.
void DrawScrollMarker();
// The viewer's scroll keys: Down, Up, Page Down, Page Up by code (also "P", "H", "Q", "I").
void ActOnScrollKey(uint8_t keyCode);
