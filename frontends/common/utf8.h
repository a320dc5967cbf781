#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace qrb {

// Appends code point cp as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
// Appends the code page 437 byte b as the character it shows.
void AppendCp437(std::string& out, uint8_t b);

// Decodes one UTF-8 character from text at pos, advancing pos; false, with pos left alone, on
// anything that is not well-formed UTF-8 (DecodeUtf8Bytes says what that is).
inline bool DecodeUtf8(std::string_view text, std::size_t& pos, char32_t& cp) {
  return DecodeUtf8Bytes(text.data(), text.size(), pos, cp);
}
inline bool DecodeUtf8(std::span<const uint8_t> bytes, std::size_t& pos, char32_t& cp) {
  return DecodeUtf8Bytes(bytes.data(), bytes.size(), pos, cp);
}

}  // namespace qrb
