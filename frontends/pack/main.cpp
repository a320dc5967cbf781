// qrb-pack: turns an article written as UTF-8 text into the file the reader loads, and shows a
// packed file the way the reader sees it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "articles/line_store.h"
#include "frontends/common/exit_codes.h"
#include "frontends/common/host_file.h"
#include "frontends/common/no_copy.h"
#include "frontends/common/program_info.h"
#include "frontends/common/utf8.h"
#include "frontends/pack/article_pack.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/runtime.h"

namespace {

namespace codes = qrb::exit_codes::pack;
constexpr int kExitOk = codes::kDone;
constexpr int kExitRefused = codes::kRefused;
constexpr int kExitUsage = codes::kUsage;  // also for a file that cannot be read or written

// An article the reader loads is at most 801 lines of 255 characters, some 200 KB; a text
// thousands of times that is no article, and reading it would only exhaust memory.
constexpr std::size_t kMaxTextBytes = 256u << 20;

const char kUsage[] =
    "usage: qrb-pack encode [--fold] IN.txt OUT.DAT\n"
    "       qrb-pack decode IN.DAT\n"
    "       qrb-pack --help | --version\n"
    "\n"
    "encode  packs UTF-8 text into an article file: every character as its code page 437 byte,\n"
    "        shifted, every line ended by CR LF. Lines may end in LF or CR LF. A character the\n"
    "        reader cannot show as written is refused with its line and column, and OUT.DAT is\n"
    "        then neither written nor changed. Lines over 78 characters are packed, with a\n"
    "        warning: the reader shows their first 78; so is text on line 1, which the banner\n"
    "        covers. --fold writes typographic characters code page 437 lacks (dashes, curly\n"
    "        quotes, the ellipsis, special spaces) as their plain forms, counted in one line.\n"
    "        IN.txt must be a regular file of at most 256 MiB; OUT.DAT, if it exists, a regular\n"
    "        file that may be written and is not IN.txt itself (a read-only file, a link, device,\n"
    "        FIFO or folder there is refused and left alone, as is the input).\n"
    "decode  writes the lines of an article file as the reader reads them, as UTF-8 text on\n"
    "        standard output (long lines are not cut).\n"
    "\n"
    "Exit status: 0 done; 1 input refused; 2 usage error, a file could not be read or written,\n"
    "or too little memory to run.\n";

int Usage(const std::string& why) {
  std::fprintf(stderr, "qrb-pack: %s\n%s", why.c_str(), kUsage);
  return kExitUsage;
}

// What an output path may already hold: nothing, or a regular file that the article replaces.
// Renaming over anything else would turn /dev/null into a file, cut a FIFO's readers off or
// replace a link instead of writing where it points: that is refused, and the thing left alone.
// So is a read-only file, as cp refuses one without -f (root included: the mode says it is
// meant to stay), and the input itself by any path or link, which packing would overwrite.
qrb::Status CheckReplaceable(const std::string& path, const struct stat* input) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return qrb::Status::Failure(std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) return qrb::Status::Failure("it is a folder, and is left as it is");
  if (S_ISLNK(st.st_mode)) return qrb::Status::Failure("it is a symbolic link, and is left as it is");
  if (!S_ISREG(st.st_mode)) {
    return qrb::Status::Failure("it is not a regular file (a device, a FIFO or a socket), and is left as it is");
  }
  if (input != nullptr && st.st_dev == input->st_dev && st.st_ino == input->st_ino) {
    return qrb::Status::Failure("it is the input itself, and is left as it is");
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0) {
    return qrb::Status::Failure("it is read-only, and is left as it is");
  }
  return {};
}

// The temporary file of an encode in progress, for the signal handler: a signal that ends the
// program removes it first. Only async-signal-safe calls touch it there.
char pendingPath[4096];
volatile std::sig_atomic_t pendingSet = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemovePendingAndEnd(int signal) {
  if (pendingSet != 0) ::unlink(pendingPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The ending signals held off while the temporary file is made and recorded, so that none can
// come between the two.
class EndingSignalsHeld : qrb::NoCopy {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// The output is written beside its final place and renamed over it only when complete, so a
// failure never leaves a partial or stale article where the reader would load it.
class PendingFile {
 public:
  ~PendingFile() {
    if (path_.empty() || committed_) return;
    EndingSignalsHeld held;
    ::unlink(path_.c_str());
    pendingSet = 0;
  }
  qrb::Status Create(const std::string& finalPath) {
    qrb::PathParts parts = qrb::SplitPath(finalPath);
    std::string pattern = parts.folder + "/." + parts.name + ".XXXXXX";
    if (pattern.size() >= sizeof pendingPath) return qrb::Status::Failure(std::strerror(ENAMETOOLONG));
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    EndingSignalsHeld held;
    qrb::UniqueFd fd(::mkstemp(name.data()));
    if (!fd.Valid()) return Failed();
    path_ = name.data();
    std::memcpy(pendingPath, name.data(), name.size());
    pendingSet = 1;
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
  qrb::Status Commit(const std::string& finalPath, const struct stat& input) {
    if (!fd_.Close()) return Failed();
    // Checked again at the last moment: the output path may have changed while the text was packed.
    if (qrb::Status replaceable = CheckReplaceable(finalPath, &input); !replaceable.Ok()) return replaceable;
    EndingSignalsHeld held;
    if (::rename(path_.c_str(), finalPath.c_str()) != 0) return Failed();
    committed_ = true;
    pendingSet = 0;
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

// Refusals with their places, then what they come to; false when there were none.
bool ReportRefusals(const std::string& inPath, const std::string& outPath, const qrb::PackedArticle& packed) {
  if (packed.refusalCount == 0) return false;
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
  return true;
}

int CannotWrite(const std::string& outPath, const qrb::Status& why) {
  std::fprintf(stderr, "qrb-pack: cannot write '%s': %s\n", outPath.c_str(), why.Reason().c_str());
  return kExitUsage;
}

int Encode(const std::string& inPath, const std::string& outPath, qrb::Fold fold) {
  struct stat input {};
  const struct stat* inputInfo = ::stat(inPath.c_str(), &input) == 0 ? &input : nullptr;
  // Refused before anything is read, so that the refusal does not wait for a large input.
  if (qrb::Status replaceable = CheckReplaceable(outPath, inputInfo); !replaceable.Ok()) {
    return CannotWrite(outPath, replaceable);
  }
  // Made at once, so that a folder that cannot be written is told before a large input is read.
  PendingFile out;
  if (qrb::Status created = out.Create(outPath); !created.Ok()) return CannotWrite(outPath, created);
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
  if (ReportRefusals(inPath, outPath, packed)) return kExitRefused;
  qrb::Status written = out.Write(packed.bytes);
  if (written.Ok()) written = out.Commit(outPath, input);
  return written.Ok() ? kExitOk : CannotWrite(outPath, written);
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

// The command line past --help and --version, which main answered wherever they stood.
int Run(const std::vector<std::string>& args) {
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

}  // namespace

int main(int argc, char** argv) {
  if (qrb::PrintInfoOption(argc, argv, "qrb-pack", kUsage)) return kExitOk;
  // Past a file size limit a write fails with EFBIG and is reported, rather than kill the run.
  std::signal(SIGXFSZ, SIG_IGN);
  for (int signal : kEndingSignals) {
    // A signal ignored by whoever started us stays ignored.
    if (std::signal(signal, RemovePendingAndEnd) == SIG_IGN) std::signal(signal, SIG_IGN);
  }
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // The temporary file went with the unwinding; an older article is left as it was.
    std::fprintf(stderr, "qrb-pack: cannot run: out of memory\n");
    return kExitUsage;
  }
}
