#pragma once

#include <cstdint>
#include <string>

namespace qrb {

// Appends code point cp as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
// Appends the code page 437 byte b as the character it shows.
void AppendCp437(std::string& out, uint8_t b);

// Decodes one UTF-8 character from text at pos, advancing pos; false on a malformed sequence.
bool DecodeUtf8(const std::string& text, std::size_t& pos, char32_t& cp);

}  // namespace qrb
