/*
 * Converts between code points and UTF-8, one character per call; a code page 437 byte is looked
 * up as a code point first, then takes the same encoder.
 */
#include "utf8.h"

#include "platform/cp437.h"

namespace qrb {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For example, 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendCp437(std::string& out, uint8_t b) { AppendUtf8(out, kCp437ToUnicode[b]); }

// Needs pos below text.size(). After a false return cp may hold a partly built value.
bool DecodeUtf8(const std::string& text, std::size_t& pos, char32_t& cp) {
  auto b0 = static_cast<uint8_t>(text[pos]);
  std::size_t extra;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    ++pos;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1F;
    extra = 1;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F;
    extra = 2;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07;
    extra = 3;
    min = 0x10000;
  } else {
    // A stray continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a character.
    return false;
  }
  // The last byte needed is at pos + extra, so a sequence cut short by the end of text stops here.
  if (pos + extra >= text.size()) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    auto b = static_cast<uint8_t>(text[pos + k]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: 0xC0 0x80 decodes to 0, below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  pos += extra + 1;
  return true;
}

}  // namespace qrb
