// Pictures as PNG files, and the file names of numbered frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/common/status.h"
#include "frontends/picture/render.h"

namespace qrb {

// A PNG built in memory, chunk by chunk: the signature first, then each chunk as its length, its
// type, its data and the CRC of type and data.
class PngChunkWriter {
 public:
  // Clears out and starts it with the PNG signature.
  explicit PngChunkWriter(std::vector<uint8_t>& out);
  void Chunk(const char (&type)[5], const uint8_t* data, std::size_t size);
  void Chunk(const char (&type)[5], const std::vector<uint8_t>& data) { Chunk(type, data.data(), data.size()); }
  // IHDR and PLTE of a picture of width x height dots in 4-bit indexes into kVgaPalette.
  void IndexedHeader(int width, int height);
  void End() { Chunk("IEND", nullptr, 0); }

 private:
  std::vector<uint8_t>& out_;
};

// PNG's big-endian 32- and 16-bit numbers, appended to out.
void AppendPngUint32(std::vector<uint8_t>& out, uint32_t value);
void AppendPngUint16(std::vector<uint8_t>& out, uint16_t value);

// The index in kVgaPalette of a dot of a rendered picture (any colour made of the VGA's four
// levels per component maps to the palette entry of those levels).
uint8_t VgaPaletteIndex(uint32_t rgb);

// Appends the PNG scan lines of the region of picture from dot x of scan line y, width dots by
// rows lines: each line its filter byte (0, none), then two dots a byte as 4-bit palette indexes.
void AppendIndexedLines(const Picture& picture, int x, int y, int width, int rows, std::vector<uint8_t>& lines);

// The zlib stream of data at zlibLevel (0..9) into out.
void Deflate(const std::vector<uint8_t>& data, int zlibLevel, std::vector<uint8_t>& out);

// out becomes a PNG of scan lines already made by AppendIndexedLines, width dots each.
void EncodeIndexedPngLines(const std::vector<uint8_t>& lines, int width, int zlibLevel, std::vector<uint8_t>& out);

// out becomes a 16-colour PNG of picture's scan lines firstRow..firstRow+rows-1, whole width.
void EncodeIndexedPng(const Picture& picture, int firstRow, int rows, int zlibLevel, std::vector<uint8_t>& out);

// Writes bytes to path, replacing what was there; the reason names the path.
Status WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes picture to path (indexed colour when it has at most 256 colours, as every frame has).
Status WritePng(const std::string& path, const Picture& picture);

// Decodes any PNG into 8-bit RGB pixels; transparency is composed over black.
Status ReadPng(const std::string& path, Picture& picture);

// path with the frame number in four digits before its extension: "f.png" gives "f-0042.png".
std::string FramePicturePath(const std::string& path, uint64_t frame);

}  // namespace qrb
