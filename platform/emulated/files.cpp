// DOS files on the host: directory search with DOS name matching, and read-only buffered text
// files with the DOS text-file line rules. Host failures become DOS error codes for CheckIO.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "machine.h"
#include "runtime.h"

namespace pc {
namespace {

using ::kCr;
using ::kLf;
using ::kEndOfFileMark;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// DOS wildcard matching without regard to case: ? is any one character, * any run.
bool Matches(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
  if (*name == '\0') return false;
  if (*pattern != '?' && Upper(*pattern) != Upper(*name)) return false;
  return Matches(pattern + 1, name + 1);
}

// A name DOS could hold: up to 8 characters, then an optional dot and up to 3 more.
bool IsShortName(const std::string& name) {
  if (name.empty() || name.size() > 12 || name[0] == '.') return false;
  auto dot = name.find('.');
  std::size_t base = dot == std::string::npos ? name.size() : dot;
  if (base < 1 || base > 8) return false;
  if (dot == std::string::npos) return true;
  std::size_t ext = name.size() - dot - 1;
  return ext <= 3 && name.find('.', dot + 1) == std::string::npos;
}

// A DOS path (backslashes) as a host path below the machine's current directory.
std::string HostPath(const Machine& m, const std::string& dosPath) {
  std::string path = dosPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.empty() && path[0] == '/') return path;
  return m.dos.directory + "/" + path;
}

OpenFile* FileOf(Machine& m, const TextFile& file) {
  if (file.handle == 0 || file.handle > m.dos.files.size()) return nullptr;
  OpenFile& f = m.dos.files[file.handle - 1u];
  return f.fd >= 0 ? &f : nullptr;
}

void Fail(Machine& m, uint16_t code, ErrorSite site) {
  m.dos.ioResult = code;
  m.dos.ioSite = static_cast<uint16_t>(site);
}

// Makes a byte available at f.pos; false at the physical end or on a read error (reported).
bool Fill(Machine& m, OpenFile& f, ErrorSite site) {
  if (f.pos < f.fill) return true;
  ssize_t n;
  do {
    n = ::read(f.fd, f.buffer.data(), f.buffer.size());
  } while (n < 0 && errno == EINTR);
  f.pos = 0;
  if (n < 0) {
    f.fill = 0;
    Fail(m, DosErrorFromErrno(errno, kErrReadFault), site);
    return false;
  }
  f.fill = static_cast<std::size_t>(n);
  // A huge line or a file that keeps growing is read for as long as it lasts; the host gets its
  // turn now and then, so that a signal or a Ctrl-Break does not wait for the end.
  f.readSinceBusy += f.fill;
  if (f.readSinceBusy >= Host::kBusyPollBytes && m.host != nullptr) {
    f.readSinceBusy = 0;
    m.host->Busy(m);
    CheckBreak(m);
  }
  return n > 0;
}

}  // namespace
}  // namespace pc

using pc::CurrentMachine;
using pc::Machine;

namespace pc {
namespace {

// The short names in dir that match pattern, sorted: the host lists entries in no fixed order,
// and the first by name keeps a search repeatable. A folder that is not there (or a file in the
// way of one) is DOS's "path not found", as for an open, and is no failure; a folder that cannot
// be listed (no descriptor left, no permission, a read error) is the listing's failure, which
// also waits for CheckIO, mapped as an open's would be.
uint16_t ListMatches(Machine& m, const std::string& dir, const std::string& pattern,
                     std::vector<std::string>& matches) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return kErrPathNotFound;
    uint16_t code = DosErrorFromErrno(error, kErrReadFault);
    Fail(m, code, ErrorSite::kFind);
    return code;
  }
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (IsShortName(entry) && Matches(pattern.c_str(), entry.c_str())) matches.push_back(entry);
    errno = 0;
  }
  int error = errno;
  ::closedir(d);
  if (error != 0) {
    uint16_t code = DosErrorFromErrno(error, kErrReadFault);
    Fail(m, code, ErrorSite::kFind);
    return code;
  }
  std::sort(matches.begin(), matches.end());
  return 0;
}

// The entry's attribute and size. An entry that is there is found whatever it leads to: a link
// that leads nowhere or round in a loop is found by its own name, and the open then fails.
void Describe(const std::string& path, uint8_t& attribute, uint32_t& size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) st = {};
  attribute = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (::access(path.c_str(), W_OK) != 0) attribute |= kAttrReadOnly;
  size = static_cast<uint32_t>(st.st_size);
}

}  // namespace
}  // namespace pc

uint16_t FindFile(const uint8_t* name, std::size_t nameLength, uint8_t mask, SearchRecord& record) {
  Machine& m = CurrentMachine();
  std::string path(reinterpret_cast<const char*>(name), nameLength);
  std::replace(path.begin(), path.end(), '\\', '/');
  auto slash = path.rfind('/');
  std::string dirPart = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
  if (pattern.empty() || pattern.find('\0') != std::string::npos) return pc::kErrNoMoreFiles;
  std::string dir = dirPart.empty() ? m.dos.directory : pc::HostPath(m, dirPart);

  std::vector<std::string> matches;
  if (uint16_t error = pc::ListMatches(m, dir, pattern, matches); error != 0) return error;
  for (const std::string& entry : matches) {
    uint8_t attribute;
    uint32_t size;
    pc::Describe(dir + "/" + entry, attribute, size);
    // Plain files always match; directories, hidden and system entries only when asked for.
    if ((attribute & (kAttrDirectory | kAttrHidden | kAttrSystem)) & ~mask) continue;
    record.attribute = attribute;
    record.size = size;
    AssignBytes(record.name, reinterpret_cast<const uint8_t*>(entry.data()), entry.size());
    return 0;
  }
  return pc::kErrNoMoreFiles;
}

void OpenTextFile(TextFile& file, const uint8_t* name, std::size_t nameLength) {
  Machine& m = CurrentMachine();
  file.handle = 0;
  std::size_t slot = 0;
  while (slot < m.dos.files.size() && m.dos.files[slot].fd >= 0) ++slot;
  if (slot == m.dos.files.size()) {
    pc::Fail(m, pc::kErrTooManyOpenFiles, pc::ErrorSite::kOpen);
    return;
  }
  std::string dosName(reinterpret_cast<const char*>(name), nameLength);
  if (dosName.empty() || dosName.find('\0') != std::string::npos) {
    pc::Fail(m, pc::kErrFileNotFound, pc::ErrorSite::kOpen);
    return;
  }
  // Non-blocking, so that a FIFO without a writer cannot hold the open (and with it the program)
  // for ever; the type is checked on the open descriptor, so nothing can be swapped in between.
  // A regular file ignores the flag, and only a regular file is kept open.
  int fd;
  do {
    fd = ::open(pc::HostPath(m, dosName).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    pc::Fail(m, pc::DosErrorFromErrno(errno, pc::kErrAccessDenied), pc::ErrorSite::kOpen);
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // DOS cannot open a directory (or a device we do not offer: a FIFO, a socket, a character
    // device) as a file.
    ::close(fd);
    pc::Fail(m, pc::kErrAccessDenied, pc::ErrorSite::kOpen);
    return;
  }
  pc::OpenFile& f = m.dos.files[slot];
  f.fd = fd;
  f.pos = 0;
  f.fill = 0;
  f.readSinceBusy = 0;
  file.handle = static_cast<uint8_t>(slot + 1);
}

bool AtEndOfFile(TextFile& file) {
  Machine& m = CurrentMachine();
  pc::OpenFile* f = pc::FileOf(m, file);
  if (f == nullptr) {
    pc::Fail(m, pc::kErrFileNotOpen, pc::ErrorSite::kEndOfFile);
    return true;
  }
  if (!pc::Fill(m, *f, pc::ErrorSite::kEndOfFile)) return true;
  return f->buffer[f->pos] == pc::kEndOfFileMark;
}

void ReadTextLine(TextFile& file, ShortString<255>& line) {
  Machine& m = CurrentMachine();
  line.length = 0;
  pc::OpenFile* f = pc::FileOf(m, file);
  if (f == nullptr) {
    pc::Fail(m, pc::kErrFileNotOpen, pc::ErrorSite::kReadLine);
    return;
  }
  while (pc::Fill(m, *f, pc::ErrorSite::kReadLine)) {
    uint8_t b = f->buffer[f->pos];
    if (b == pc::kEndOfFileMark) return;  // left in place: the file ends here
    ++f->pos;
    if (b == pc::kCr) {
      if (pc::Fill(m, *f, pc::ErrorSite::kReadLine) && f->buffer[f->pos] == pc::kLf) ++f->pos;
      return;
    }
    if (line.length < 255) line.chars[line.length++] = b;  // the rest of a long line is skipped
  }
}

void CloseTextFile(TextFile& file) {
  Machine& m = CurrentMachine();
  pc::OpenFile* f = pc::FileOf(m, file);
  file.handle = 0;
  if (f == nullptr) {
    pc::Fail(m, pc::kErrFileNotOpen, pc::ErrorSite::kClose);
    return;
  }
  int rc = ::close(f->fd);
  f->fd = -1;
  if (rc != 0 && errno != EINTR) pc::Fail(m, pc::DosErrorFromErrno(errno, pc::kErrReadFault), pc::ErrorSite::kClose);
}
