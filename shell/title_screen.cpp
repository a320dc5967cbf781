// The title screen: thirteen rows of heading, captions and block-graphics logo in cyan, the
// framed menu of the six articles, and the highlight bar.
#include "platform/cp437.h"
#include "platform/pc.h"
#include "shell/shell.h"

namespace {

constexpr uint8_t kCyan = kColourCyan;
constexpr uint8_t kLightCyan = kColourLightCyan;
constexpr uint8_t kBlue = kColourBlue;

constexpr uint8_t kBoxLeft = 24;  // the frame's column; titles start one to the right
constexpr uint8_t kBoxTop = 8;  // the top frame's row; entry i is on row kBoxTop + i

// Columns 1-29 hold the captions, the logo starts in column 30, and rows 5-9 end with the
// letters of the vertical mark in column 69.
constexpr ShortString<80> TitleRows[13] = {
    Cp437String<80>("  ──═≡ QSM 1995 ELECTRONIC REPORT ≡═────────────────────────────────────────"),
    Cp437String<80>("                              █████████   ██████████ ███▄  ▄███  ██"),
    Cp437String<80>("  Quindravelstonmarket 1995  ███     ███ ███         ████▄▄████"),
    Cp437String<80>("                             ███     ███ ▀██▄▄▄▄▄▄▄  ███▀██▀███  ██"),
    Cp437String<80>("  14th - 16th of July, 1995  ███     ███  ▀▀▀▀▀▀▀██▄ ███ ██ ███  ██ ·"),
    Cp437String<80>("                             ███   █████         ███ ███    ███  ██ Q"),
    Cp437String<80>("   «Kolvenmark  Riverside»    █████████▄▄██████████  ███    ███  ██ S"),
    Cp437String<80>("         organised by:       ▄▄▄▄▄▄▄▄▄███▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄  ██ M"),
    Cp437String<80>("            Quadrix                                    █▀▀█ █▀▀▀ ██ ·"),
    Cp437String<80>("               &                                       █▄▄█ █▄▄▄ ██"),
    Cp437String<80>("        Cobalt Synergy                                 ▄▄▄█ ▄▄▄█ ██"),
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

constexpr auto kFrameTop = Cp437String<32>("╔══════════════════════════════╗");
constexpr auto kFrameSide = Cp437String<1>("║");
constexpr auto kFrameBottom = Cp437String<32>("╚══════════════════════════════╝");

}  // namespace

void DrawTitleScreen() {
  ClearScreen();
  CheckIO();
  SetForeground(kCyan);
  for (uint8_t r = 1; r <= 13; ++r) {
    MoveCursor(1, r);
    WriteText(TitleRows[r - 1]);
    CheckIO();
  }
  MoveCursor(kBoxLeft, kBoxTop);
  WriteText(kFrameTop);
  CheckIO();
  for (uint8_t i = 1; i <= kArticleCount; ++i) {
    MoveCursor(kBoxLeft, static_cast<uint8_t>(kBoxTop + i));
    WriteText(kFrameSide);
    WriteText(ArticleTable[i].Title);
    CheckIO();
    WriteText(kFrameSide);
    CheckIO();
  }
  MoveCursor(kBoxLeft, kBoxTop + kArticleCount + 1);
  WriteText(kFrameBottom);
  CheckIO();
  SetForeground(kLightCyan);
  SetBackground(kBlue);
  MoveCursor(kBoxLeft + 1, static_cast<uint8_t>(kBoxTop + MenuIndex));
  WriteText(ArticleTable[MenuIndex].Title);
  CheckIO();
}
