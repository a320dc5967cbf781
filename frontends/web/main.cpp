// The reader in a web page: the program on the emulated PC, compiled to WebAssembly, shown dot
// for dot on the page's canvas. The page's data file holds the article files (the program's
// current folder) and the glyphs of the window's default font (qrb-web-font packs them). The
// program runs on the browser's own thread; Asyncify lets its waits yield to the browser.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <string>

#include "frontends/picture/font.h"
#include "frontends/web/page_calls.h"
#include "frontends/web/web_host.h"
#include "platform/emulated/machine.h"
#include "shell/shell.h"

namespace {

constexpr char kReportFolder[] = "/report";
constexpr char kFontFile[] = "/font/qrb.psf";

// A PSF1 font of 256 glyphs without a Unicode table, in code page 437 order, as qrb-web-font
// writes it: magic 0x36 0x04, mode, bytes per glyph.
constexpr unsigned char kPsf1Magic[] = {0x36, 0x04};
constexpr int kPsf1HeaderSize = 4;

std::string ReadPageFont(const char* path, qrb::Font& font) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
  if (!file) return std::string("the page's data has no font ") + path;
  unsigned char header[kPsf1HeaderSize] = {};
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header || header[0] != kPsf1Magic[0] ||
      header[1] != kPsf1Magic[1] || header[3] != qrb::kGlyphHeight) {
    return std::string(path) + " is not a PSF1 font of 8x16 glyphs";
  }
  for (auto& glyph : font.glyphs) {
    if (std::fread(glyph.data(), 1, glyph.size(), file.get()) != glyph.size()) {
      return std::string(path) + ": the glyphs are cut short";
    }
  }
  return "";
}

qrb::Font pageFont;
std::unique_ptr<qrb::WebHost> host;

}  // namespace

// One run of the program on a machine just powered on; the page calls it again for "Run again".
extern "C" EMSCRIPTEN_KEEPALIVE void QrbRun() {
  auto machine = std::make_unique<pc::Machine>();
  machine->dos.directory = kReportFolder;
  pc::StartRealTimeClock(*machine);
  int code = pc::RunProgram(*machine, *host, ProgramMain);
  host->RunEnded(*machine);
  qrb::page::ProgramEnded(code);
}

int main() {
  std::string error = ReadPageFont(kFontFile, pageFont);
  if (!error.empty()) {
    qrb::page::CannotStart(error);
    return 1;
  }
  host = std::make_unique<qrb::WebHost>(pageFont);
  QrbRun();
  return 0;
}
