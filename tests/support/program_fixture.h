// Runs the whole program on a fresh emulated machine with the scripted runner's host, in a
// temporary folder of article files, and keeps what a test inspects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frontends/common/no_copy.h"
#include "frontends/replay/dump.h"
#include "frontends/replay/script.h"
#include "frontends/replay/replay_host.h"
#include "platform/emulated/machine.h"
#include "test_helpers.h"

namespace qrbtest {

// A folder of its own for each test, removed afterwards.
class TempDir : qrb::NoCopy {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Writes an article file as the packer does: each byte shifted, CR LF after every line.
void WriteArticle(const std::string& path, const std::vector<std::string>& plainLines);
// Lines "Line 1".."Line n", each padded so that the line number is easy to find on screen.
std::vector<std::string> NumberedLines(int count);

struct ProgramRun {
  int exitCode = -1;
  bool scriptRanOut = false;
  std::vector<std::string> snaps;  // dumps taken at Snap
  std::string finalDump;
  std::vector<pc::TraceEntry> trace;
};

// Runs the program with keys typed from script; the machine is left for inspection.
ProgramRun RunProgramScript(pc::Machine& machine, const std::string& dir, const std::string& script);

// Row r (0-based) of the characters of a dump, as UTF-8, and of its attributes as hex.
std::string DumpRow(const std::string& dump, int row);
std::string DumpAttributes(const std::string& dump, int row);
std::string DumpStatusLine(const std::string& dump);

// The Preset Row Scan values the trace wrote, in order.
std::vector<int> PresetRowScans(const std::vector<pc::TraceEntry>& trace);

}  // namespace qrbtest
