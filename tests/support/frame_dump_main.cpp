// qrb-frame-dump: runs the program on a key script, as qrb-replay does, and writes for every
// frame what the terminal reader's frame encoder sends for it, with the screen the frame shows,
// so that a terminal emulator's model can be fed the one and held against the other.
//
//   qrb-frame-dump DIR KEYS [ROWS COLUMNS [ABILITY...]]
//   abilities: colours16 colours8 mono bce ech region su sd rep corner
//
// Each frame: "frame N bytes L cursor S C R\n", the L bytes, "\n", and the 80x25 cells as
// 4000 hex digits (character, attribute) on one line.
#include <cstdio>
#include <cstring>
#include <string>

#include "frontends/replay/replay_host.h"
#include "frontends/replay/script.h"
#include "frontends/terminal/frame_encoder.h"
#include "platform/emulated/display.h"
#include "platform/emulated/machine.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qrb-frame-dump DIR KEYS [ROWS COLUMNS [ABILITY...]]\n");
    return 2;
  }
  int rows = argc > 4 ? std::atoi(argv[3]) : pc::kScreenRows;
  int columns = argc > 4 ? std::atoi(argv[4]) : pc::kScreenColumns;
  qrb::TerminalAbilities abilities;
  abilities.depth = qrb::ColourDepth::kSixteen;
  for (int i = 5; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "colours16") abilities.depth = qrb::ColourDepth::kSixteen;
    else if (a == "colours8") abilities.depth = qrb::ColourDepth::kEight;
    else if (a == "mono") abilities.depth = qrb::ColourDepth::kNone;
    else if (a == "bce") abilities.backColourErase = true;
    else if (a == "ech") abilities.eraseCharacters = true;
    else if (a == "region") abilities.scrollRegion = true;
    else if (a == "su") abilities.scrollUpMany = true;
    else if (a == "sd") abilities.scrollDownMany = true;
    else if (a == "rep") abilities.repeatCharacter = true;
    else if (a == "corner") abilities.lastCellScrolls = true;
    else {
      std::fprintf(stderr, "qrb-frame-dump: unknown ability '%s'\n", argv[i]);
      return 2;
    }
  }
  qrb::ScriptParse script = qrb::ParseScript(argv[2]);
  if (!script.status.Ok()) {
    std::fprintf(stderr, "qrb-frame-dump: %s\n", script.status.Reason().c_str());
    return 2;
  }
  qrb::FrameEncoder encoder(abilities);
  encoder.SetSize(rows, columns);
  pc::Screen screen{};
  std::string bytes;
  auto dump = [&](pc::Machine& m, uint64_t frame) {
    pc::VisibleScreen(m, screen);
    pc::CursorPlace cursor = pc::VisibleCursor(m);
    bytes.clear();
    encoder.Encode(screen, cursor, bytes);
    std::printf("frame %llu bytes %zu cursor %d %d %d\n", static_cast<unsigned long long>(frame), bytes.size(),
                cursor.shown ? 1 : 0, cursor.column, cursor.row);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::printf("\n");
    for (const pc::ScreenCell& cell : screen) std::printf("%02x%02x", cell.character, cell.attribute);
    std::printf("\n");
  };
  pc::Machine machine;
  machine.dos.directory = argv[1];
  qrb::ReplayHost host(std::move(script.steps));
  host.onFrame = dump;
  pc::RunProgram(machine, host, ProgramMain);
  dump(machine, ~0ull);
  return 0;
}
