/*
 * Answers the information options and works out the report's folder from the running program's own
 * path, not from the current folder.
 */
#include "frontends/common/program_info.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <sys/stat.h>

#include "frontends/common/host_file.h"

#ifndef QRB_VERSION
#error "QRB_VERSION is set by the build"
#endif

namespace qrb {

const char* const kVersion = QRB_VERSION;

bool PrintInfoOption(int argc, char** argv, std::string_view name, std::string_view usage) {
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fwrite(usage.data(), 1, usage.size(), stdout);
    } else if (option == "--version") {
      // A string_view need not end in NUL, so the name is printed by its length.
      std::printf("%.*s %s\n", static_cast<int>(name.size()), name.data(), kVersion);
    } else {
      continue;
    }
    return std::fflush(stdout) == 0;
  }
  return false;
}

namespace {

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string InstalledReportDir() {
  char self[4096];
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return ".";
  // readlink adds no NUL, so the length bounds the string. For /usr/bin/qrb the folder is /usr/bin
  // and the first place tried /usr/bin/../share/qrb.
  std::string bin = SplitPath(std::string(self, static_cast<std::size_t>(length))).folder;
  std::string shared = bin + "/../share/qrb";
  if (IsFile(shared + "/QRB_REP1.DAT")) return shared;
  return bin;
}

}  // namespace qrb
