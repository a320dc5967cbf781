// Where the 720x400 picture goes in a window's drawable area: magnified by the largest whole
// factor that fits, centred, with black bars around it; shrunk with its aspect kept when even
// the picture itself does not fit.
#pragma once

#include <algorithm>

#include "frontends/picture/render.h"

namespace qrb {

struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PictureRect&) const = default;
};

inline PictureRect FitPicture(int areaWidth, int areaHeight) {
  PictureRect r;
  if (areaWidth <= 0 || areaHeight <= 0) return r;
  int scale = std::min(areaWidth / kPictureWidth, areaHeight / kPictureHeight);
  if (scale >= 1) {
    r.width = kPictureWidth * scale;
    r.height = kPictureHeight * scale;
  } else if (static_cast<long>(areaWidth) * kPictureHeight <= static_cast<long>(areaHeight) * kPictureWidth) {
    r.width = areaWidth;
    r.height = areaWidth * kPictureHeight / kPictureWidth;
  } else {
    r.height = areaHeight;
    r.width = areaHeight * kPictureWidth / kPictureHeight;
  }
  r.x = (areaWidth - r.width) / 2;
  r.y = (areaHeight - r.height) / 2;
  return r;
}

}  // namespace qrb
