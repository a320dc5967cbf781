/*
 * Drives the program from a key script on the caller's machine and collects its exit code, dumps
 * and trace, in a folder that lives as long as its TempDir. A dump is plain text, and the row
 * helpers pick lines out of it by fixed position, so they depend on the layout that ScreenDump
 * writes.
 */
#include "program_fixture.h"

#include <stdlib.h>

#include <sstream>

#include "shell/shell.h"
#include "test_helpers.h"

namespace qrbtest {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qrb-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in pattern itself, so path_ is taken from it
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken rights away from the folder, which would stop its removal. The error
  // codes keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteArticle(const std::string& path, const std::vector<std::string>& plainLines) {
  Bytes file;
  for (const std::string& line : plainLines) {
    Bytes stored = Shifted(line);
    file.insert(file.end(), stored.begin(), stored.end());
    file.insert(file.end(), {'\r', '\n'});
  }
  WriteFile(path, file);
}

std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("Line " + std::to_string(i));
  return lines;
}

ProgramRun RunProgramScript(pc::Machine& machine, const std::string& dir, const std::string& script) {
  ProgramRun run;
  qrb::ScriptParse parsed = qrb::ParseScript(script);
  // A script that does not parse fails the test here, but the run still goes on with the steps it
  // has.
  EXPECT_EQ(parsed.status.Reason(), "");
  qrb::ReplayHost host(parsed.steps);
  host.onDump = [&](const std::string& dump) { run.snaps.push_back(dump); };
  machine.dos.directory = dir;
  machine.traceEnabled = true;
  run.exitCode = pc::RunProgram(machine, host, ProgramMain);
  run.scriptRanOut = host.ScriptRanOut();
  run.finalDump = qrb::ScreenDump(machine);
  run.trace = machine.trace;
  return run;
}

namespace {

std::string Line(const std::string& dump, int index) {
  std::istringstream in(dump);
  std::string line;
  for (int i = 0; i <= index && std::getline(in, line); ++i) {
  }
  return line;
}

}  // namespace

std::string DumpRow(const std::string& dump, int row) { return Line(dump, row); }
std::string DumpAttributes(const std::string& dump, int row) { return Line(dump, 26 + row); }
std::string DumpStatusLine(const std::string& dump) { return Line(dump, 51); }

std::vector<int> PresetRowScans(const std::vector<pc::TraceEntry>& trace) {
  std::vector<int> values;
  for (const pc::TraceEntry& e : trace) {
    if (e.kind == pc::TraceEntry::Kind::kRegister && e.index == kCrtcPresetRowScan) values.push_back(e.value);
  }
  return values;
}

}  // namespace qrbtest
