// Small helpers that many tests need: whole files, article bytes as the file stores them, the
// character a code page 437 byte shows, the cell at a console position and a line store slot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulated/display.h"

namespace qrbtest {

using Bytes = std::vector<uint8_t>;

// The whole file as bytes; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Makes path hold exactly these bytes.
void WriteFile(const std::string& path, std::string_view bytes);
void WriteFile(const std::string& path, const Bytes& bytes);

// Plain bytes as an article file stores them: each one plus the article shift, modulo 256.
Bytes Shifted(std::string_view plain);
Bytes Shifted(const Bytes& plain);

// The character that code page 437 byte b shows, as UTF-8.
std::string Glyph(uint8_t b);

// The cell at console position column, row (1-based) of page 0, whose rows are 80 cells.
pc::ScreenCell TextCell(const pc::Machine& m, int column, int row);

// Slot k (1-based) of the line store, read straight from the heap at 81 x (k - 1).
Bytes StoreSlot(const pc::Machine& m, uint16_t k);

}  // namespace qrbtest
