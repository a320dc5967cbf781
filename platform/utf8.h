// The one UTF-8 decoder: the program's constant texts at compile time, and every front end's
// text (articles, scripts, typed keys, font tables) through frontends/common/utf8.h. Freestanding.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the character that starts at bytes[pos] (of size bytes) and moves pos past it. Only
// well-formed UTF-8 is accepted; false, with pos and cp left alone, for a continuation byte or
// 0xF8-0xFF where a character starts, a sequence cut short or broken by a byte that does not
// continue it, an overlong form (a character in more bytes than it needs), a surrogate
// (U+D800-U+DFFF) and anything above U+10FFFF.
template <typename Byte>
constexpr bool DecodeUtf8Bytes(const Byte* bytes, std::size_t size, std::size_t& pos, char32_t& cp) {
  if (pos >= size) return false;
  auto lead = static_cast<uint8_t>(bytes[pos]);
  std::size_t extra = 0;
  char32_t value = 0;
  char32_t least = 0;  // the smallest code point that needs this many bytes
  if (lead < 0x80) {
    cp = lead;
    ++pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1Fu;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0Fu;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07u;
    least = 0x10000;
  } else {
    return false;
  }
  if (size - pos <= extra) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    auto next = static_cast<uint8_t>(bytes[pos + k]);
    if ((next & 0xC0) != 0x80) return false;
    value = value << 6 | (next & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  cp = value;
  pos += extra + 1;
  return true;
}
