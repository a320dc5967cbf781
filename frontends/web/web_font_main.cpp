// qrb-web-font: the glyphs the page draws with, as a small PSF1 font in code page 437 order.
// The page must not carry a whole Unicode font (megabytes) to draw 256 characters, and it reads
// no gzip: so the font the window uses by default is read here, at build time, from its Debian
// package, and only its 256 glyphs go into the page's data.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "frontends/common/status.h"
#include "frontends/picture/font.h"

namespace {

// PSF1: magic, mode (0: 256 glyphs, no Unicode table), bytes per glyph, then the glyphs.
constexpr uint8_t kPsf1Header[] = {qrb::kPsf1Magic[0], qrb::kPsf1Magic[1], 0x00, static_cast<uint8_t>(qrb::kGlyphHeight)};

const char kUsage[] =
    "usage: qrb-web-font OUT.psf [FONT ...]\n"
    "Writes the 256 code page 437 glyphs the window draws with (its default font chain, or the\n"
    "FONTs as its --font options give them) to OUT.psf, a PSF1 font without a Unicode table. Exit\n"
    "status 0, or 2 when a font cannot be read or written.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help") {
    std::cerr << kUsage;
    return 2;
  }
  std::vector<std::string> fontPaths(argv + 2, argv + argc);
  qrb::Font font;
  // The glyphs the window would draw with, given these --font options: the page looks the same.
  qrb::Status read = qrb::LoadFontChain(fontPaths, font);
  if (!read) {
    std::cerr << "qrb-web-font: " << read.Reason() << "\n";
    return 2;
  }
  if (!font.missing.empty()) {
    std::cerr << "qrb-web-font: the font has no glyph for " << font.missing.size()
              << " of the 256 characters; they are drawn blank\n";
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(kPsf1Header), sizeof kPsf1Header);
  for (const auto& glyph : font.glyphs) out.write(reinterpret_cast<const char*>(glyph.data()), qrb::kGlyphHeight);
  out.close();
  if (!out) {
    std::cerr << "qrb-web-font: cannot write " << argv[1] << "\n";
    std::remove(argv[1]);
    return 2;
  }
  return 0;
}
