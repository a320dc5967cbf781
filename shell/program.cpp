// The program entry: the title screen and the menu; Esc in the menu ends with exit code 0 and
// leaves the title screen on the screen.
#include "platform/pc.h"
#include "shell/shell.h"

void ProgramMain() {
  MenuIndex = 1;
  DrawTitleScreen();
  RunMenu();
  Terminate(0);
}
