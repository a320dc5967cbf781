// The menu's Enter action. The article viewer is not part of the program yet: Enter does nothing.
#include "shell/shell.h"

void OpenMenuEntry() {}
