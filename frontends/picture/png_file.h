// Pictures as PNG files, and the file names of numbered frames.
#pragma once

#include <cstdint>
#include <string>

#include "frontends/common/status.h"
#include "frontends/picture/render.h"

namespace qrb {

// Writes picture to path (indexed colour when it has at most 256 colours, as every frame has).
Status WritePng(const std::string& path, const Picture& picture);

// Decodes any PNG into 8-bit RGB pixels; transparency is composed over black.
Status ReadPng(const std::string& path, Picture& picture);

// path with the frame number in four digits before its extension: "f.png" gives "f-0042.png".
std::string FramePicturePath(const std::string& path, uint64_t frame);

}  // namespace qrb
