// The title screen: thirteen rows of heading, captions and block-graphics logo in cyan, the
// framed menu of the six articles, and the highlight bar.
#include "platform/cp437.h"
#include "platform/pc.h"
#include "shell/shell.h"

namespace {

// Columns 1-29 hold the captions, the logo starts in column 30, and rows 5-9 end with the
// letters of the vertical mark in column 69. The menu box lands on columns 24-55 of rows 8-15,
// so the logo is drawn for what stays in sight: "QSM" on rows 3-7, under a rule on row 2, and
// "95" in the corner right of the box (column 56 left blank, clear of its frame). The rule turns
// down column 67 and along row 12, so the strokes beside the mark read as a frame around the
// logo, not as a letter; it breaks on row 3, which ends in column 63.
constexpr ShortString<80> TitleRows[13] = {
    Cp437String<80>("  ──═≡ QSM 1995 ELECTRONIC REPORT ≡═────────────────────────────────────────"),
    Cp437String<80>("                             ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀"),
    Cp437String<80>("  Quindravelstonmarket 1995  ▄████████▄  ▄█████████  ██▄    ▄██"),
    Cp437String<80>("                             ██      ██  ██          ██▀█▄▄█▀██   █"),
    Cp437String<80>("  14th - 16th of July, 1995  ██  ▄▄  ██  ▀████████▄  ██  ▀▀  ██   █ ·"),
    Cp437String<80>("                             ██   ▀█▄██          ██  ██      ██   █ Q"),
    Cp437String<80>("   «Kolvenmark  Riverside»    ▀▀▀▀▀▀███  █████████▀  ██      ██   █ S"),
    Cp437String<80>("         organised by:                                  ▄▄▄▄ ▄▄▄▄ █ M"),
    Cp437String<80>("            Quadrix                                     █  █ █    █ ·"),
    Cp437String<80>("               &                                        ▀▀▀█ ▀▀▀█ █"),
    Cp437String<80>("        Cobalt Synergy                                  ▄▄▄█ ▄▄▄█ █"),
    Cp437String<80>("                                                       ▄▄▄▄▄▄▄▄▄▄▄"),
    Cp437String<80>("  ─────────────────────────────────────────────────────────═≡ ZARNEK ≡═─────"),
};

constexpr uint8_t kTitleRowLengths[13] = {76, 67, 63, 67, 69, 69, 69, 69, 69, 67, 67, 66, 76};
static_assert([] {
  for (int r = 0; r < 13; ++r) {
    if (TitleRows[r].length != kTitleRowLengths[r]) return false;
  }
  return true;
}(), "every title row has its fixed length");

constexpr auto kFrameTop = Cp437String<kMenuTitleWidth + 2>("╔══════════════════════════════╗");
constexpr auto kFrameSide = Cp437String<1>("║");
constexpr auto kFrameBottom = Cp437String<kMenuTitleWidth + 2>("╚══════════════════════════════╝");
static_assert(kFrameTop.length == kMenuTitleWidth + 2 && kFrameBottom.length == kMenuTitleWidth + 2,
              "the frame spans a title and the two sides");

}  // namespace

void DrawTitleScreen() {
  ClearScreen();
  CheckIO();
  SetForeground(kTitleForeground);
  for (uint8_t r = 1; r <= 13; ++r) {
    MoveCursor(1, r);
    WriteText(TitleRows[r - 1]);
    CheckIO();
  }
  MoveCursor(kMenuBoxColumn, kMenuTopRow);
  WriteText(kFrameTop);
  CheckIO();
  for (uint8_t i = 1; i <= kArticleCount; ++i) {
    MoveCursor(kMenuBoxColumn, MenuEntryRow(i));
    WriteText(kFrameSide);
    WriteText(ArticleTable[i].Title);
    CheckIO();
    WriteText(kFrameSide);
    CheckIO();
  }
  MoveCursor(kMenuBoxColumn, kMenuBottomRow);
  WriteText(kFrameBottom);
  CheckIO();
  SetForeground(kHighlightForeground);
  SetBackground(kHighlightBackground);
  MoveCursor(kMenuTitleColumn, MenuEntryRow(MenuIndex));
  WriteText(ArticleTable[MenuIndex].Title);
  CheckIO();
}
