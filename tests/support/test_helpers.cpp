/*
 * Reads and writes files whole, shifts text into its stored form, and takes cells and slots
 * straight from the emulated machine's memory.
 */
#include "test_helpers.h"

#include <fstream>
#include <sstream>

#include "articles/line_store.h"
#include "frontends/common/utf8.h"

namespace qrbtest {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  // The stream is a temporary, closed at the end of this statement, so the file is complete when a
  // test opens it next.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The argument is already Bytes, so this calls the other overload and not itself.
Bytes Shifted(std::string_view plain) { return Shifted(Bytes(plain.begin(), plain.end())); }

Bytes Shifted(const Bytes& plain) {
  Bytes stored;
  stored.reserve(plain.size());
  for (uint8_t b : plain) stored.push_back(static_cast<uint8_t>(b + kArticleShift));
  return stored;
}

std::string Glyph(uint8_t b) {
  std::string s;
  qrb::AppendCp437(s, b);
  return s;
}

pc::ScreenCell TextCell(const pc::Machine& m, int column, int row) {
  // Column 3 of row 2 is cell 82, at byte 164.
  auto at = static_cast<std::size_t>(((row - 1) * kScreenColumns + column - 1) * 2);
  return {m.textMemory[at], m.textMemory[at + 1]};
}

Bytes StoreSlot(const pc::Machine& m, uint16_t k) {
  // k must be at least 1: slot 1 starts at LineStore itself and slot 3 lies 162 bytes on.
  auto at = m.heap.arena.begin() + LineStore + kSlotSize * (k - 1);
  return Bytes(at, at + kSlotSize);
}

}  // namespace qrbtest
