#include "png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace qrb {
namespace {

// libpng's simplified API keeps its state in a png_image; png_image_free releases it whichever
// way reading or writing ends.
class PngImage {
 public:
  PngImage() {
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image_); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  png_image& Get() { return image_; }
  std::string Message() const { return image_.message[0] != '\0' ? image_.message : "libpng error"; }

 private:
  png_image image_{};
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHolder = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

Status WritePng(const std::string& path, const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return Status::Failure("cannot write an empty picture to " + path);
  FileHolder file(std::fopen(path.c_str(), "wb"));
  if (!file) return Status::Failure("cannot write the picture " + path + ": " + std::strerror(errno));

  std::unordered_map<uint32_t, uint8_t> index;
  std::vector<uint8_t> colormap;
  std::vector<uint8_t> indices;
  indices.reserve(picture.pixels.size());
  for (uint32_t rgb : picture.pixels) {
    auto [it, added] = index.try_emplace(rgb, static_cast<uint8_t>(index.size()));
    if (added) {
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
  if (std::fclose(file.release()) != 0) return Status::Failure("cannot write the picture " + path + ": " + std::strerror(errno));
  return {};
}

Status ReadPng(const std::string& path, Picture& picture) {
  PngImage image;
  png_image& png = image.Get();
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    return Status::Failure("cannot read the picture " + path + ": " + image.Message());
  }
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  png_color black{0, 0, 0};
  if (png_image_finish_read(&png, &black, rgb.data(), 0, nullptr) == 0) {
    return Status::Failure("cannot decode the picture " + path + ": " + image.Message());
  }
  picture = Picture(static_cast<int>(png.width), static_cast<int>(png.height));
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = static_cast<uint32_t>(rgb[i * 3]) << 16 | static_cast<uint32_t>(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
  }
  return {};
}

std::string FramePicturePath(const std::string& path, uint64_t frame) {
  char number[32];
  std::snprintf(number, sizeof number, "-%04llu", static_cast<unsigned long long>(frame));
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  // A dot in a folder's name, or one that starts the file's name, is no extension.
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) && dot != 0;
  if (!hasExtension) return path + number;
  return path.substr(0, dot) + number + path.substr(dot);
}

}  // namespace qrb
