/*
 * Finds the whole factor by which one picture magnifies another, counts the dots that break the
 * magnification, and words the result for a message.
 */
#include "picture_compare.h"

#include <cstdio>

namespace qrb {

std::string PictureDifference::Describe() const {
  char text[160];
  // A scale of 0 also leaves differing at 0, so it is tested first; otherwise mismatched sizes
  // would read as the same dots.
  if (scale == 0) return "the sizes are no whole multiple of each other";
  if (differing == 0) return "the same dots";
  std::snprintf(text, sizeof text, "%zu dots differ; the first at %d,%d is %06X where %06X was expected", differing, firstX,
                firstY, actualColour, expectedColour);
  return text;
}

PictureDifference ComparePictures(const Picture& actual, const Picture& expected) {
  PictureDifference d;
  // Both sides must give one factor: 640x400 against 320x200 gives 2, but 640x200 gives 2 and 1
  // and is refused.
  if (expected.width <= 0 || expected.height <= 0 || actual.width % expected.width != 0 ||
      actual.height % expected.height != 0 || actual.width / expected.width != actual.height / expected.height ||
      actual.width == 0) {
    return d;
  }
  d.scale = actual.width / expected.width;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      uint32_t got = actual.At(x, y);
      uint32_t want = expected.At(x / d.scale, y / d.scale);
      if (got == want) continue;
      if (d.differing++ == 0) {
        d.firstX = x;
        d.firstY = y;
        d.actualColour = got;
        d.expectedColour = want;
      }
    }
  }
  return d;
}

}  // namespace qrb
