// qrb-picture-compare: does a picture (a window's screenshot, say) show one of the expected
// pictures, dot for dot or magnified by a whole factor? For the scripted window test.
#include <iostream>
#include <string>
#include <vector>

#include "picture_compare.h"
#include "frontends/picture/png_file.h"

namespace {

const char kUsage[] =
    "usage: qrb-picture-compare ACTUAL.png EXPECTED.png [EXPECTED.png ...]\n"
    "Exit status 0 when ACTUAL shows one of the EXPECTED pictures (magnified by a whole factor or\n"
    "not), 1 when it shows none of them, 2 when a picture cannot be read.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << kUsage;
    return 2;
  }
  qrb::Picture actual;
  if (qrb::Status read = qrb::ReadPng(argv[1], actual); !read) {
    std::cerr << "qrb-picture-compare: " << read.Reason() << "\n";
    return 2;
  }
  std::vector<std::string> report;
  for (int i = 2; i < argc; ++i) {
    qrb::Picture expected;
    if (qrb::Status read = qrb::ReadPng(argv[i], expected); !read) {
      std::cerr << "qrb-picture-compare: " << read.Reason() << "\n";
      return 2;
    }
    qrb::PictureDifference d = qrb::ComparePictures(actual, expected);
    if (d.Same()) {
      std::cout << argv[1] << " shows " << argv[i] << " at scale " << d.scale << "\n";
      return 0;
    }
    report.push_back(std::string(argv[i]) + ": " + d.Describe());
  }
  std::cout << argv[1] << " (" << actual.width << "x" << actual.height << ") shows none of the expected pictures:\n";
  for (const std::string& line : report) std::cout << "  " << line << "\n";
  return 1;
}
