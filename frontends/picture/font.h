// The 8x16 character generator the pictures are drawn with: the 256 glyphs of code page 437, read
// from fonts that Debian packages install (never one of our own), GNU Unifont's .hex file or
// PSF1/PSF2 console fonts, gzip-compressed or not, taken from a chain of fonts glyph by glyph.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frontends/common/status.h"

namespace qrb {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// The first bytes of a PC screen font file, PSF version 1 and 2.
inline constexpr uint8_t kPsf1Magic[] = {0x36, 0x04};
inline constexpr uint8_t kPsf2Magic[] = {0x72, 0xB5, 0x4A, 0x86};

// The default chain, each glyph from the first font that has it. The VGA's own typeface comes
// first: the Linux console's *-VGA16 fonts (console-setup-linux) are its dots. No one of them
// holds all of code page 437: FullGreek lacks Å å ì ò ► ◄, Lat15 has the four letters, and
// Unifont (unifont), a typeface of its own, draws the two triangles. Lat15 comes after FullGreek,
// not before: its table lends single-line glyphs to the double-line box characters.
inline constexpr char kUnifontPath[] = "/usr/share/unifont/unifont.hex";
inline constexpr std::array<const char*, 3> kDefaultFontChain = {
    "/usr/share/consolefonts/FullGreek-VGA16.psf.gz",
    "/usr/share/consolefonts/Lat15-VGA16.psf.gz",
    kUnifontPath,
};

std::vector<std::string> DefaultFontChain();

struct Font {
  // One byte a scan line, the most significant bit the leftmost pixel, indexed by the PC's byte.
  std::array<std::array<uint8_t, kGlyphHeight>, 256> glyphs{};
  // Code page 437 bytes the font has no 8x16 glyph for; they are drawn blank.
  std::vector<uint8_t> missing;
};

// Reads a font from bytes, whatever its kind: a gzip stream is inflated first, then a PSF1 or
// PSF2 header picks the console font reader, and anything else is read as a .hex font. A PSF
// font with a Unicode table is looked up by each byte's code point (kCp437ToUnicode); one without
// is taken to be laid out in code page 437 order, as the PC's own fonts are. A font with no glyph
// for any of the 256 characters (an empty file, say) is refused: it would draw a blank screen.
// `font` is only meaningful on success.
Status ParseFont(std::span<const uint8_t> bytes, Font& font);

// Reads the font file at path. A file that is not there is reported with the Debian package that
// provides it, where that is known from its name.
Status LoadFont(const std::string& path, Font& font);

// Reads each font of the chain and gives every byte the glyph of the first font that has one
// for it; `missing` lists what none has. No paths is the default chain (no --font given). Every
// font that cannot be read is named, with the packages that provide the missing ones.
Status LoadFontChain(const std::vector<std::string>& paths, Font& font);

// The Debian package that installs the font file at path, or "" when the name says nothing.
std::string FontPackageFor(const std::string& path);

}  // namespace qrb
