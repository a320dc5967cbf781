// Pictures compared dot by dot, also against a screenshot that shows them magnified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frontends/picture/render.h"

namespace qrb {

struct PictureDifference {
  int scale = 0;  // how many times larger actual is; 0 when its size is no whole multiple
  std::size_t differing = 0;  // dots of actual that differ from the expected dot they magnify
  int firstX = 0;  // the first of them, in actual
  int firstY = 0;
  uint32_t actualColour = 0;
  uint32_t expectedColour = 0;

  bool Same() const { return scale != 0 && differing == 0; }
  std::string Describe() const;
};

// Compares actual with expected magnified by the whole factor their sizes imply (1 for pictures
// of one size): dot (x, y) of actual must show dot (x / scale, y / scale) of expected.
PictureDifference ComparePictures(const Picture& actual, const Picture& expected);

}  // namespace qrb
