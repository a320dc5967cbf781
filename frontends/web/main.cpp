// The reader in a web page: the program on the emulated PC, compiled to WebAssembly, shown dot
// for dot on the page's canvas. The page's data file holds the article files (the program's
// current folder) and the glyphs of the window's default font (qrb-web-font packs them). The
// program runs on the browser's own thread; Asyncify lets its waits yield to the browser.
#include <emscripten.h>

#include <algorithm>
#include <memory>
#include <string>

#include "frontends/common/host_file.h"
#include "frontends/picture/font.h"
#include "frontends/web/page_calls.h"
#include "frontends/web/web_host.h"
#include "platform/emulated/machine.h"
#include "shell/shell.h"

namespace {

constexpr char kReportFolder[] = "/report";
constexpr char kFontFile[] = "/font/qrb.psf";

// A PSF1 font of 256 glyphs without a Unicode table, in code page 437 order, as qrb-web-font
// writes it: the magic, mode, bytes per glyph, then the glyphs.
constexpr std::size_t kPsf1HeaderSize = 4;
constexpr std::size_t kPageFontSize = kPsf1HeaderSize + 256 * qrb::kGlyphHeight;

std::string ReadPageFont(const char* path, qrb::Font& font) {
  std::string bytes;
  if (qrb::Status read = qrb::ReadRegularFile(path, kPageFontSize, bytes); !read) {
    return std::string("the page's data has no font ") + path + ": " + read.Reason();
  }
  auto byte = [&](std::size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if (bytes.size() < kPsf1HeaderSize || byte(0) != qrb::kPsf1Magic[0] || byte(1) != qrb::kPsf1Magic[1] ||
      byte(3) != qrb::kGlyphHeight) {
    return std::string(path) + " is not a PSF1 font of 8x16 glyphs";
  }
  if (bytes.size() != kPageFontSize) return std::string(path) + ": the glyphs are cut short";
  for (std::size_t g = 0; g < font.glyphs.size(); ++g) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(kPsf1HeaderSize + g * qrb::kGlyphHeight),
                qrb::kGlyphHeight, font.glyphs[g].begin());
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
