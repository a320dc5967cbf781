// What every program of ours says about itself, before it looks at anything else: --help and
// --version, and where the report it reads is installed.
#pragma once

#include <string>
#include <string_view>

namespace qrb {

// The project's version, set once in the build.
extern const char* const kVersion;

// --help (or -h) or --version anywhere among the arguments: prints the usage text or
// "NAME VERSION" on stdout (the first of them that stands there) and gives true; the caller then
// ends with exit code 0, whatever else the arguments say. Nothing else is needed for it: no
// terminal, no display, no locale.
bool PrintInfoOption(int argc, char** argv, std::string_view name, std::string_view usage);

// The folder of the report installed with the running program: BIN/../share/qrb beside the
// program's own folder BIN where that holds the report, else BIN itself (the build folder, where
// the packed report lies beside the programs). "." where the program's own path cannot be read.
std::string InstalledReportDir();

}  // namespace qrb
