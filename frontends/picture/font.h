// The 8x16 character generator the pictures are drawn with: the 256 glyphs of code page 437, read
// from a font that a Debian package installs (never one of our own), either GNU Unifont's .hex
// file or a PSF1/PSF2 console font, gzip-compressed or not.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qrb {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// Where the default font lives, and the package that puts it there.
inline constexpr char kDefaultFontPath[] = "/usr/share/unifont/unifont.hex";
inline constexpr char kDefaultFontPackage[] = "unifont";

struct Font {
  // One byte a scan line, the most significant bit the leftmost pixel, indexed by the PC's byte.
  std::array<std::array<uint8_t, kGlyphHeight>, 256> glyphs{};
  // Code page 437 bytes the font has no 8x16 glyph for; they are drawn blank.
  std::vector<uint8_t> missing;
};

// Reads a font from bytes, whatever its kind: a gzip stream is inflated first, then a PSF1 or
// PSF2 header picks the console font reader, and anything else is read as a .hex font. A PSF
// font with a Unicode table is looked up by each byte's code point (kCp437ToUnicode); one without
// is taken to be laid out in code page 437 order, as the PC's own fonts are. Returns "" or what is
// wrong; `font` is only meaningful on "".
std::string ParseFont(std::span<const uint8_t> bytes, Font& font);

// Reads the font file at path. A file that is not there is reported with the Debian package that
// provides it, where that is known from its name.
std::string LoadFont(const std::string& path, Font& font);

// The Debian package that installs the font file at path, or "" when the name says nothing.
std::string FontPackageFor(const std::string& path);

}  // namespace qrb
