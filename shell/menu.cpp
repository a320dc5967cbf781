// The menu loop: Up and Down move the highlight over the six entries without wrapping, Enter
// opens the highlighted article, Esc ends the loop.
#include "platform/pc.h"
#include "shell/shell.h"

uint8_t MenuIndex;
ShortString<255> ChosenName;

namespace {

constexpr uint8_t kTitleColumn = 25;
constexpr uint8_t kFirstEntryRow = 9;

// Rewrites only the two titles: the frame around them is left alone.
void MoveHighlight(uint8_t to) {
  SetForeground(kColourCyan);
  SetBackground(kColourBlack);
  MoveCursor(kTitleColumn, static_cast<uint8_t>(kFirstEntryRow - 1 + MenuIndex));
  WriteText(ArticleTable[MenuIndex].Title);
  CheckIO();
  MenuIndex = to;
  SetForeground(kColourLightCyan);
  SetBackground(kColourBlue);
  MoveCursor(kTitleColumn, static_cast<uint8_t>(kFirstEntryRow - 1 + MenuIndex));
  WriteText(ArticleTable[MenuIndex].Title);
  CheckIO();
}

}  // namespace

void RunMenu() {
  uint8_t keyCode = 0;
  do {
    if (!KeyWaiting()) continue;
    keyCode = ReadKeyCode();
    switch (keyCode) {
      case kScanUp:  // also the character "H": codes are compared by value alone
        if (MenuIndex > 1) MoveHighlight(static_cast<uint8_t>(MenuIndex - 1));
        break;
      case kScanDown:  // also "P"
        if (MenuIndex < kArticleCount) MoveHighlight(static_cast<uint8_t>(MenuIndex + 1));
        break;
      case kKeyEnter:
        OpenMenuEntry();
        break;
      default:  // Esc ends the loop below; everything else, the extended keys' 0 too, is ignored
        break;
    }
  } while (keyCode != kKeyEsc);
}
