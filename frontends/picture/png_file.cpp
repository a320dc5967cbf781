/*
 * Turns pictures into PNG data and PNG files back into pictures, by two separate routes. For
 * 16-colour VGA frames the encoding is done here: AppendIndexedLines packs dots into scan lines,
 * Deflate compresses them, and PngChunkWriter frames the result with signature, header, palette
 * and checksums. WritePng and ReadPng hand the format to libpng instead, and so take pictures of
 * any colours. Functions with an out vector from the caller either append to it or replace its
 * contents, so the order of calls on one vector matters.
 */
#include "png_file.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <unordered_map>

#include "frontends/common/host_file.h"
#include "frontends/common/no_copy.h"

namespace qrb {
namespace {

// libpng's simplified API keeps its state in a png_image; png_image_free releases it whichever
// way reading or writing ends.
class PngImage : NoCopy {
 public:
  PngImage() {
    // libpng checks the version on entry, and the zeroed rest of the struct lets png_image_free
    // run even when no read or write was started.
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image_); }
  png_image& Get() { return image_; }
  std::string Message() const { return image_.message[0] != '\0' ? image_.message : "libpng error"; }

 private:
  png_image image_{};
};

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHolder = std::unique_ptr<std::FILE, FileCloser>;

// The VGA colours are built of the levels 0x00, 0x55, 0xAA and 0xFF: the top two bits of each
// component tell them apart.
constexpr int LevelsKey(uint32_t rgb) {
  // For 0xAA5500 the components give 2, 1 and 0, so the key is 2 * 16 + 1 * 4 + 0 = 36.
  return static_cast<int>(((rgb >> 22) & 3) << 4 | ((rgb >> 14) & 3) << 2 | ((rgb >> 6) & 3));
}
constexpr std::array<uint8_t, 64> kPaletteOfLevels = [] {
  std::array<uint8_t, 64> table{};
  // The 16 palette colours have distinct keys, so none overwrites another; the 48 other slots stay
  // 0, which is black. Slot 36 receives 6, the index of 0xAA5500.
  for (std::size_t i = 0; i < kVgaPalette.size(); ++i) table[static_cast<std::size_t>(LevelsKey(kVgaPalette[i]))] = static_cast<uint8_t>(i);
  return table;
}();

constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kBitDepth = 4;
constexpr uint8_t kIndexedColour = 3;
constexpr uint8_t kFilterNone = 0;

}  // namespace

PngChunkWriter::PngChunkWriter(std::vector<uint8_t>& out) : out_(out) {
  // Only a reference is kept, so the vector must outlive the writer.
  out_.assign(std::begin(kPngSignature), std::end(kPngSignature));
}

void PngChunkWriter::Chunk(const char (&type)[5], const uint8_t* data, std::size_t size) {
  AppendPngUint32(out_, static_cast<uint32_t>(size));
  // Taken after the length is appended, because the CRC covers type and data but not the length.
  // The 13 data bytes of IHDR make a CRC over 17 bytes.
  std::size_t start = out_.size();
  out_.insert(out_.end(), type, type + 4);
  if (size > 0) out_.insert(out_.end(), data, data + size);
  AppendPngUint32(out_, static_cast<uint32_t>(crc32(0, out_.data() + start, static_cast<uInt>(size + 4))));
}

void PngChunkWriter::IndexedHeader(int width, int height) {
  std::vector<uint8_t> header;
  AppendPngUint32(header, static_cast<uint32_t>(width));
  AppendPngUint32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {kBitDepth, kIndexedColour, 0, 0, 0});  // deflate, adaptive filters, no interlace
  Chunk("IHDR", header);
  std::vector<uint8_t> palette;
  for (uint32_t rgb : kVgaPalette) palette.insert(palette.end(), {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)});
  Chunk("PLTE", palette);
}

void AppendPngUint32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendPngUint16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

uint8_t VgaPaletteIndex(uint32_t rgb) { return kPaletteOfLevels[static_cast<std::size_t>(LevelsKey(rgb))]; }

void AppendIndexedLines(const Picture& picture, int x, int y, int width, int rows, std::vector<uint8_t>& lines) {
  // One filter byte plus half the width rounded up: 720 dots take 361 bytes, and so do 719.
  lines.reserve(lines.size() + static_cast<std::size_t>(rows) * static_cast<std::size_t>(1 + (width + 1) / 2));
  for (int line = y; line < y + rows; ++line) {
    // The region must lie inside the picture, since the pointer walks the pixels without bounds
    // checks.
    const uint32_t* in = picture.pixels.data() + static_cast<std::size_t>(line) * static_cast<std::size_t>(picture.width) + x;
    lines.push_back(kFilterNone);
    for (int dot = 0; dot < width; dot += 2) {
      uint8_t right = dot + 1 < width ? VgaPaletteIndex(in[dot + 1]) : 0;
      // The left dot goes in the high four bits: 0xAAAAAA (7) followed by 0x0000AA (1) gives 0x71.
      // An odd width leaves the last low half 0.
      lines.push_back(static_cast<uint8_t>(VgaPaletteIndex(in[dot]) << 4 | right));
    }
  }
}

void Deflate(const std::vector<uint8_t>& data, int zlibLevel, std::vector<uint8_t>& out) {
  // Starts as the worst-case size; compress2 replaces it with the real length, to which out is
  // then cut. A failure leaves out empty.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  out.resize(size);
  // compress2 fails only for a bad level or too small a buffer, neither of which can happen here.
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), zlibLevel) != Z_OK) size = 0;
  out.resize(size);
}

void EncodeIndexedPngLines(const std::vector<uint8_t>& lines, int width, int zlibLevel, std::vector<uint8_t>& out) {
  std::size_t lineBytes = 1 + static_cast<std::size_t>(width + 1) / 2;
  std::vector<uint8_t> packed;
  Deflate(lines, zlibLevel, packed);
  PngChunkWriter png(out);
  // The height is not passed in but follows from the byte count, so lines must hold whole lines of
  // this same width: 144400 bytes at 361 a line make 400 rows.
  png.IndexedHeader(width, static_cast<int>(lines.size() / lineBytes));
  png.Chunk("IDAT", packed);
  png.End();
}

void EncodeIndexedPng(const Picture& picture, int firstRow, int rows, int zlibLevel, std::vector<uint8_t>& out) {
  std::vector<uint8_t> lines;
  AppendIndexedLines(picture, 0, firstRow, picture.width, rows, lines);
  EncodeIndexedPngLines(lines, picture.width, zlibLevel, out);
}

Status WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  // The chain stops at the first failing step, so no later step can change errno before the
  // message is built. Close is checked too, because some write errors only surface there.
  if (!fd.Valid() || !WriteAll(fd.Get(), bytes.data(), bytes.size()) || !fd.Close()) {
    return Status::Failure("cannot write the picture " + path + ": " + std::strerror(errno));
  }
  return {};
}

Status WritePng(const std::string& path, const Picture& picture) {
  // Checked before fopen, whose "wb" would already have emptied an existing file.
  if (picture.width <= 0 || picture.height <= 0) return Status::Failure("cannot write an empty picture to " + path);
  FileHolder file(std::fopen(path.c_str(), "wb"));
  if (!file) return Status::Failure("cannot write the picture " + path + ": " + std::strerror(errno));

  std::unordered_map<uint32_t, uint8_t> index;
  std::vector<uint8_t> colormap;
  std::vector<uint8_t> indices;
  indices.reserve(picture.pixels.size());
  for (uint32_t rgb : picture.pixels) {
    // The size is read before the insertion, so new colours are numbered 0, 1, 2 and up to 255 in
    // order of appearance.
    auto [it, added] = index.try_emplace(rgb, static_cast<uint8_t>(index.size()));
    if (added) {
      // The 257th colour's number would wrap to 0, but the loop ends before it is used. The map's
      // size of 257 then selects the RGB branch below, which ignores the partial indices.
      if (index.size() > 256) break;
      colormap.insert(colormap.end(), {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)});
    }
    indices.push_back(it->second);
  }

  PngImage image;
  png_image& png = image.Get();
  png.width = static_cast<png_uint_32>(picture.width);
  png.height = static_cast<png_uint_32>(picture.height);
  int written = 0;
  if (index.size() <= 256) {
    png.format = PNG_FORMAT_RGB_COLORMAP;
    png.colormap_entries = static_cast<png_uint_32>(index.size());
    written = png_image_write_to_stdio(&png, file.get(), 0, indices.data(), picture.width, colormap.data());
  } else {
    std::vector<uint8_t> rgb;
    rgb.reserve(picture.pixels.size() * 3);
    for (uint32_t p : picture.pixels) rgb.insert(rgb.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
    png.format = PNG_FORMAT_RGB;
    written = png_image_write_to_stdio(&png, file.get(), 0, rgb.data(), picture.width * 3, nullptr);
  }
  if (written == 0) return Status::Failure("cannot write the picture " + path + ": " + image.Message());
  // release() keeps FileHolder from closing the file a second time. The result matters because
  // fclose flushes buffered bytes, so a full disk may show only here.
  if (std::fclose(file.release()) != 0) return Status::Failure("cannot write the picture " + path + ": " + std::strerror(errno));
  return {};
}

Status ReadPng(const std::string& path, Picture& picture) {
  PngImage image;
  png_image& png = image.Get();
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    return Status::Failure("cannot read the picture " + path + ": " + image.Message());
  }
  // Must be set after the header is read, which fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which depends on it.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  png_color black{0, 0, 0};
  // The background is needed because the RGB output has no alpha. A stride of 0 means tightly
  // packed rows, which the i * 3 indexing below relies on.
  if (png_image_finish_read(&png, &black, rgb.data(), 0, nullptr) == 0) {
    return Status::Failure("cannot decode the picture " + path + ": " + image.Message());
  }
  // Replaced only after decoding succeeded, so a failed read leaves the caller's picture as it
  // was.
  picture = Picture(static_cast<int>(png.width), static_cast<int>(png.height));
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = static_cast<uint32_t>(rgb[i * 3]) << 16 | static_cast<uint32_t>(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
  }
  return {};
}

std::string FramePicturePath(const std::string& path, uint64_t frame) {
  char number[32];
  // Four digits is a minimum: frame 12345 gives "-12345".
  std::snprintf(number, sizeof number, "-%04llu", static_cast<unsigned long long>(frame));
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  // A dot in a folder's name, or one that starts the file's name, is no extension.
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) && dot != 0;
  // In "a.b/f" the last dot is at 1 and the slash at 3, so the number goes at the very end.
  if (!hasExtension) return path + number;
  return path.substr(0, dot) + number + path.substr(dot);
}

}  // namespace qrb
