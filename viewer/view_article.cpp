// Opening an article from the menu: the existence check, the load into the line store, the first
// screen on the widened text page, and the key loop with the status banner on the top row.
#include "articles/line_store.h"
#include "platform/cp437.h"
#include "platform/pc.h"
#include "shell/shell.h"
#include "viewer/text_page.h"
#include "viewer/viewer.h"

namespace {

constexpr uint8_t kMessageRow = 23;  // below the menu box
constexpr uint8_t kWideRows = 0x50;  // Offset: 160-cell rows, 80 of them shown

constexpr auto kMissingBefore = Cp437String<6>("File <");
constexpr auto kMissingAfter = Cp437String<27>("> NOT found or Read Error !");

[[noreturn]] void ReportMissing(const ShortString<255>& name) {
  SetForeground(kColourLightGrey);
  SetBackground(kColourBlack);
  MoveCursor(1, kMessageRow);
  WriteText(kMissingBefore);
  WriteText(name);
  WriteText(kMissingAfter);
  WriteLineEnd();
  CheckIO();
  Terminate(1);
}

}  // namespace

void OpenMenuEntry() {
  AssignString(ChosenName, ArticleTable[MenuIndex].FileName);
  ViewArticle(ChosenName);
  DrawTitleScreen();
}

void ViewArticle(ShortString<255> name) {
  SearchRecord found;
  if (FindFile(name, kAttrAnyFile, found) != 0) ReportMissing(name);

  AllocateLineStore();
  SetTextMode(3);
  // The entry found is what gets opened: its bare name as stored, in the current directory.
  ShortString<255> foundName;
  AssignString(foundName, found.name);
  OpenArticle(foundName);
  LoadArticle();
  CloseArticle();

  SetRowOffset(kWideRows);
  ShortString<80> line;
  for (uint16_t k = 1; k <= kPageRows; ++k) {
    ReadLineSlot(k, line);
    PaintLine(0, static_cast<uint16_t>(k - 1), line);
  }
  TopLine = 1;

  uint8_t keyCode;
  do {
    // The banner shows only while the viewer waits: it is taken off before any action.
    SaveRow(0);
    DrawBanner(0);
    while (!KeyWaiting()) {
    }
    RestoreRow(0);
    keyCode = ReadKeyCode();
    ActOnScrollKey(keyCode);
  } while (keyCode != kKeyEsc);

  SetTextMode(3);
  ReleaseLineStore();
}
