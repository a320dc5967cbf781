// The program entry, the catalogue of the six articles, the title screen and the menu loop.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/short_string.h"

// Every menu title is this wide, blanks included, so that the frame closes in one column.
inline constexpr uint8_t kMenuTitleWidth = 30;

struct ArticleEntry {
  ShortString<kMenuTitleWidth> Title;
  ShortString<30> FileName;
};

inline constexpr uint8_t kArticleCount = 6;

// The menu box on the title screen (console columns and rows, 1-based). The title screen draws
// it and the menu loop rewrites its titles in place, so both take the places from here.
inline constexpr uint8_t kMenuBoxColumn = 24;  // the frame's left side
inline constexpr uint8_t kMenuTopRow = 8;  // the top frame; entry i is on row kMenuTopRow + i
inline constexpr uint8_t kMenuTitleColumn = kMenuBoxColumn + 1;  // a title, and the highlight on it
inline constexpr uint8_t kMenuBottomRow = kMenuTopRow + kArticleCount + 1;  // 15

constexpr uint8_t MenuEntryRow(uint8_t entry) { return static_cast<uint8_t>(kMenuTopRow + entry); }

// Colours of the title screen: everything in cyan, the highlight light cyan on blue, and an
// entry the highlight has left cyan on black.
inline constexpr uint8_t kTitleForeground = kColourCyan;
inline constexpr uint8_t kHighlightForeground = kColourLightCyan;
inline constexpr uint8_t kHighlightBackground = kColourBlue;
inline constexpr uint8_t kLeftEntryBackground = kColourBlack;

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
