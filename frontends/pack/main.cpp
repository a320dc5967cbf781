// qrb-pack: turns an article written as UTF-8 text into the file the reader loads, and shows a
// packed file the way the reader sees it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "articles/line_store.h"
#include "frontends/pack/article_pack.h"
#include "platform/runtime.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;  // also for a file that cannot be read or written

// Enough to point at the trouble; a file in the wrong encoding would otherwise print one line
// for every character.
constexpr std::size_t kRefusalsShown = 20;

const char kUsage[] =
    "usage: qrb-pack encode IN.txt OUT.DAT\n"
    "       qrb-pack decode IN.DAT\n"
    "       qrb-pack --help\n"
    "\n"
    "encode  packs UTF-8 text into an article file: every character as its code page 437 byte,\n"
    "        shifted, every line ended by CR LF. Lines may end in LF or CR LF. A character the\n"
    "        reader cannot show as written is refused with its line and column, and OUT.DAT is\n"
    "        then neither written nor changed. Lines over 78 characters are packed, with a\n"
    "        warning: the reader shows their first 78.\n"
    "decode  writes the lines of an article file as the reader reads them, as UTF-8 text on\n"
    "        standard output (long lines are not cut).\n"
    "\n"
    "Exit status: 0 done; 1 input refused; 2 usage error, or a file could not be read or written.\n";

int Usage(const std::string& why) {
  std::fprintf(stderr, "qrb-pack: %s\n%s", why.c_str(), kUsage);
  return kExitUsage;
}

// A host file descriptor, closed on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  // Closes now, so that a failure to close (a full disk shows up there) can be reported.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The output is written beside its final place and renamed over it only when complete, so a
// failure never leaves a partial or stale article where the reader would load it.
class PendingFile {
 public:
  ~PendingFile() {
    if (!path_.empty() && !committed_) ::unlink(path_.c_str());
  }
  bool Create(const std::string& finalPath) {
    std::string::size_type slash = finalPath.rfind('/');
    std::string dir = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    path_ = name.data();
    fd_ = std::make_unique<FileDescriptor>(fd);
    // mkstemp makes the file private; an article is an ordinary file like any other output.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return true;
  }
  bool Write(const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_->Get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Commit(const std::string& finalPath) {
    if (!fd_->Close()) return false;
    if (::rename(path_.c_str(), finalPath.c_str()) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  std::string path_;
  std::unique_ptr<FileDescriptor> fd_;
  bool committed_ = false;
};

bool ReadWholeFile(const std::string& path, std::string& out, std::string& error) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "it is a directory" : std::strerror(errno);
    return false;
  }
  out.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

int Encode(const std::string& inPath, const std::string& outPath) {
  std::string text, error;
  if (!ReadWholeFile(inPath, text, error)) {
    std::fprintf(stderr, "qrb-pack: cannot read '%s': %s\n", inPath.c_str(), error.c_str());
    return kExitUsage;
  }
  qrb::PackedArticle packed = qrb::PackArticle(text);
  for (const qrb::LongLine& l : packed.longLines) {
    std::fprintf(stderr, "%s:%zu: warning: line of %zu characters; the reader shows the first %zu\n",
                 inPath.c_str(), l.line, l.length, qrb::kShownLineLength);
  }
  if (!packed.refusals.empty()) {
    std::size_t shown = 0;
    for (const qrb::PackRefusal& r : packed.refusals) {
      if (shown++ == kRefusalsShown) break;
      std::fprintf(stderr, "%s:%zu:%zu: refused: %s\n", inPath.c_str(), r.line, r.column, r.reason.c_str());
    }
    if (packed.refusals.size() > kRefusalsShown) {
      std::fprintf(stderr, "qrb-pack: ... and %zu more\n", packed.refusals.size() - kRefusalsShown);
    }
    std::fprintf(stderr, "qrb-pack: %s: %zu character%s refused; '%s' not written\n", inPath.c_str(),
                 packed.refusals.size(), packed.refusals.size() == 1 ? "" : "s", outPath.c_str());
    return kExitRefused;
  }

  PendingFile out;
  if (!out.Create(outPath) || !out.Write(packed.bytes) || !out.Commit(outPath)) {
    std::fprintf(stderr, "qrb-pack: cannot write '%s': %s\n", outPath.c_str(), std::strerror(errno));
    return kExitUsage;
  }
  return kExitOk;
}

int Decode(const std::string& inPath) {
  std::string::size_type slash = inPath.rfind('/');
  std::string dir = slash == std::string::npos ? "." : inPath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? inPath : inPath.substr(slash + 1);
  // The reader's file layer takes a DOS name, in which a backslash separates folders.
  if (name.find('\\') != std::string::npos) {
    std::fprintf(stderr, "qrb-pack: cannot read '%s': a backslash in the name reads as a DOS folder\n",
                 inPath.c_str());
    return kExitUsage;
  }
  qrb::ArticleLines lines;
  uint16_t code = qrb::ReadArticleLines(dir, name, lines);
  if (code != 0) {
    std::fprintf(stderr, "qrb-pack: cannot read '%s': %s (DOS error %u)\n", inPath.c_str(), pc::ErrorText(code),
                 static_cast<unsigned>(code));
    return kExitUsage;
  }
  std::string text = qrb::ArticleLinesAsUtf8(lines);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "qrb-pack: cannot write standard output: %s\n", std::strerror(errno));
    return kExitUsage;
  }
  if (lines.size() > kMaxLines) {
    std::fprintf(stderr, "qrb-pack: note: '%s' has %zu lines; the reader loads the first %u\n", inPath.c_str(),
                 lines.size(), static_cast<unsigned>(kMaxLines));
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
  }
  if (args.empty()) return Usage("no command given");
  if (args[0] == "encode") {
    if (args.size() != 3) return Usage("encode takes an input text and an output file");
    return Encode(args[1], args[2]);
  }
  if (args[0] == "decode") {
    if (args.size() != 2) return Usage("decode takes one article file");
    return Decode(args[1]);
  }
  return Usage("unknown command '" + args[0] + "'");
}
