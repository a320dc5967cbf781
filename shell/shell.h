// The program entry, the catalogue of the six articles, the title screen and the menu loop.
#pragma once

#include <cstdint>

#include "platform/short_string.h"

struct ArticleEntry {
  ShortString<30> Title;
  ShortString<30> FileName;
};

inline constexpr uint8_t kArticleCount = 6;

// Indexed 1..6: entry 0 is unused, so the index reads as on the menu.
extern const ArticleEntry ArticleTable[kArticleCount + 1];

extern uint8_t MenuIndex;  // the highlighted entry, 1..6
extern ShortString<255> ChosenName;  // the file the menu's Enter action opens

void DrawTitleScreen();
void RunMenu();
// The code 13 in the menu: view the highlighted article, then draw the title screen again.
void OpenMenuEntry();

// The whole program: title screen, menu, exit code 0 after Esc.
void ProgramMain();
