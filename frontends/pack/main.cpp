// qrb-pack: turns an article written as UTF-8 text into the file the reader loads, and shows a
// packed file the way the reader sees it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "articles/line_store.h"
#include "frontends/common/host_file.h"
#include "frontends/common/utf8.h"
#include "frontends/pack/article_pack.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/runtime.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;  // also for a file that cannot be read or written

// An article the reader loads is at most 801 lines of 255 characters, some 200 KB; a text
// thousands of times that is no article, and reading it would only exhaust memory.
constexpr std::size_t kMaxTextBytes = 256u << 20;

const char kUsage[] =
    "usage: qrb-pack encode [--fold] IN.txt OUT.DAT\n"
    "       qrb-pack decode IN.DAT\n"
    "       qrb-pack --help\n"
    "\n"
    "encode  packs UTF-8 text into an article file: every character as its code page 437 byte,\n"
    "        shifted, every line ended by CR LF. Lines may end in LF or CR LF. A character the\n"
    "        reader cannot show as written is refused with its line and column, and OUT.DAT is\n"
    "        then neither written nor changed. Lines over 78 characters are packed, with a\n"
    "        warning: the reader shows their first 78; so is text on line 1, which the banner\n"
    "        covers. --fold writes typographic characters code page 437 lacks (dashes, curly\n"
    "        quotes, the ellipsis, special spaces) as their plain forms, counted in one line.\n"
    "        IN.txt must be a regular file of at most 256 MiB; OUT.DAT, if it exists, a regular\n"
    "        file (a link, device, FIFO or folder there is refused and left alone).\n"
    "decode  writes the lines of an article file as the reader reads them, as UTF-8 text on\n"
    "        standard output (long lines are not cut).\n"
    "\n"
    "Exit status: 0 done; 1 input refused; 2 usage error, or a file could not be read or written.\n";

int Usage(const std::string& why) {
  std::fprintf(stderr, "qrb-pack: %s\n%s", why.c_str(), kUsage);
  return kExitUsage;
}

// What an output path may already hold: nothing, or a regular file that the article replaces.
// Renaming over anything else would turn /dev/null into a file, cut a FIFO's readers off or
// replace a link instead of writing where it points: that is refused, and the thing left alone.
qrb::Status CheckReplaceable(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return qrb::Status::Failure(std::strerror(errno));
  }
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return qrb::Status::Failure("it is a folder, and is left as it is");
  if (S_ISLNK(st.st_mode)) return qrb::Status::Failure("it is a symbolic link, and is left as it is");
  return qrb::Status::Failure("it is not a regular file (a device, a FIFO or a socket), and is left as it is");
}

// The output is written beside its final place and renamed over it only when complete, so a
// failure never leaves a partial or stale article where the reader would load it.
class PendingFile {
 public:
  ~PendingFile() {
    if (!path_.empty() && !committed_) ::unlink(path_.c_str());
  }
  qrb::Status Create(const std::string& finalPath) {
    std::string::size_type slash = finalPath.rfind('/');
    std::string dir = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    qrb::UniqueFd fd(::mkstemp(name.data()));
    if (!fd.Valid()) return Failed();
    path_ = name.data();
    fd_ = std::move(fd);
    // mkstemp makes the file private; an article is an ordinary file like any other output.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_.Get(), 0666 & ~mask);
    return {};
  }
  qrb::Status Write(const std::vector<uint8_t>& bytes) {
    return qrb::WriteAll(fd_.Get(), bytes.data(), bytes.size()) ? qrb::Status() : Failed();
  }
  qrb::Status Commit(const std::string& finalPath) {
    if (!fd_.Close()) return Failed();
    // Checked again at the last moment: the output path may have changed while the text was packed.
    if (qrb::Status replaceable = CheckReplaceable(finalPath); !replaceable.Ok()) return replaceable;
    if (::rename(path_.c_str(), finalPath.c_str()) != 0) return Failed();
    committed_ = true;
    return {};
  }

 private:
  static qrb::Status Failed() { return qrb::Status::Failure(std::strerror(errno)); }
  std::string path_;
  qrb::UniqueFd fd_;
  bool committed_ = false;
};

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Long lines are packed all the same; like refusals, the first few are shown with their place.
void WarnLongLines(const std::string& inPath, const qrb::PackedArticle& packed) {
  for (const qrb::LongLine& l : packed.longLines) {
    std::fprintf(stderr, "%s:%zu: warning: line of %zu characters; the reader shows the first %zu\n",
                 inPath.c_str(), l.line, l.length, qrb::kShownLineLength);
  }
  if (packed.longLineCount > packed.longLines.size()) {
    std::size_t more = packed.longLineCount - packed.longLines.size();
    std::fprintf(stderr, "qrb-pack: ... and %zu more long line%s\n", more, more == 1 ? "" : "s");
  }
}

void ReportFolds(const std::string& inPath, const qrb::PackedArticle& packed) {
  if (packed.folds.empty()) return;
  std::size_t total = 0;
  std::string each;
  for (const qrb::FoldCount& f : packed.folds) {
    total += f.count;
    // A special space looks like any blank: it is named by its code point.
    std::string from;
    if (f.to == " ") {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(f.from));
      from = name;
    } else {
      from = "'";
      qrb::AppendUtf8(from, f.from);
      from += "'";
    }
    each += (each.empty() ? "" : ", ") + std::to_string(f.count) + " " + from + " to '" + std::string(f.to) + "'";
  }
  std::fprintf(stderr, "qrb-pack: %s: folded %s: %s\n", inPath.c_str(),
               Plural(total, "character", "characters").c_str(), each.c_str());
}

int Encode(const std::string& inPath, const std::string& outPath, qrb::Fold fold) {
  // Refused before anything is read, so that the refusal does not wait for a large input.
  if (qrb::Status replaceable = CheckReplaceable(outPath); !replaceable.Ok()) {
    std::fprintf(stderr, "qrb-pack: cannot write '%s': %s\n", outPath.c_str(), replaceable.Reason().c_str());
    return kExitUsage;
  }
  std::string text;
  if (qrb::Status read = qrb::ReadRegularFile(inPath, kMaxTextBytes, text); !read.Ok()) {
    std::fprintf(stderr, "qrb-pack: cannot read '%s': %s\n", inPath.c_str(), read.Reason().c_str());
    return kExitUsage;
  }
  qrb::PackedArticle packed = qrb::PackArticle(text, fold);
  text = std::string();
  if (packed.firstLineHasText) {
    std::fprintf(stderr, "%s:1: warning: line 1 is not blank; the banner covers it, so no reader sees it\n",
                 inPath.c_str());
  }
  WarnLongLines(inPath, packed);
  ReportFolds(inPath, packed);
  if (packed.refusalCount > 0) {
    for (const qrb::PackRefusal& r : packed.refusals) {
      std::fprintf(stderr, "%s:%zu:%zu: refused: %s\n", inPath.c_str(), r.line, r.column, r.reason.c_str());
    }
    if (packed.refusalCount > packed.refusals.size()) {
      std::fprintf(stderr, "qrb-pack: ... and %zu more\n", packed.refusalCount - packed.refusals.size());
    }
    std::fprintf(stderr, "qrb-pack: %s: %s refused; '%s' not written\n", inPath.c_str(),
                 Plural(packed.refusalCount, "character", "characters").c_str(), outPath.c_str());
    if (packed.foldWouldHelp) {
      std::fprintf(stderr, "qrb-pack: 'encode --fold' writes typographic dashes, quotes, ellipses and spaces "
                           "as their plain forms\n");
    }
    return kExitRefused;
  }

  PendingFile out;
  qrb::Status written = out.Create(outPath);
  if (written.Ok()) written = out.Write(packed.bytes);
  if (written.Ok()) written = out.Commit(outPath);
  if (!written.Ok()) {
    std::fprintf(stderr, "qrb-pack: cannot write '%s': %s\n", outPath.c_str(), written.Reason().c_str());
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
  // Each line goes out as it is read: a file of a billion empty lines is a billion line ends of
  // output, not a billion lines held in memory.
  pc::Machine machine;
  machine.dos.directory = dir;
  std::size_t lineCount = 0;
  bool outputFailed = false;
  std::string text;
  uint16_t code = qrb::ForEachArticleLine(machine, name, [&](const uint8_t* plain, std::size_t length) {
    ++lineCount;
    text.clear();
    qrb::AppendArticleLineUtf8(text, plain, length);
    outputFailed = std::fwrite(text.data(), 1, text.size(), stdout) != text.size();
    return !outputFailed;
  });
  if (code != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "qrb-pack: cannot read '%s': %s (DOS error %u)\n", inPath.c_str(), pc::ErrorText(code),
                 static_cast<unsigned>(code));
    return kExitUsage;
  }
  if (outputFailed || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "qrb-pack: cannot write standard output: %s\n", std::strerror(errno));
    return kExitUsage;
  }
  if (lineCount > kMaxLines) {
    std::fprintf(stderr, "qrb-pack: note: '%s' has %zu lines; the reader loads the first %u\n", inPath.c_str(),
                 lineCount, static_cast<unsigned>(kMaxLines));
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
    std::vector<std::string> files;
    qrb::Fold fold = qrb::Fold::kNo;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--fold") {
        fold = qrb::Fold::kTypographic;
      } else {
        files.push_back(args[i]);
      }
    }
    if (files.size() != 2) return Usage("encode takes an input text and an output file");
    return Encode(files[0], files[1], fold);
  }
  if (args[0] == "decode") {
    if (args.size() != 2) return Usage("decode takes one article file");
    return Decode(args[1]);
  }
  return Usage("unknown command '" + args[0] + "'");
}
