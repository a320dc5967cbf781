#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qrb {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

bool UniqueFd::Close() {
  int fd = Release();
  // After EINTR the descriptor is gone all the same on Linux; retrying could close another one.
  return fd < 0 || ::close(fd) == 0 || errno == EINTR;
}

Status ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out) {
  out.clear();
  // Non-blocking, so that a FIFO without a writer cannot hold the open; the type is then checked
  // on the open descriptor, so nothing can be swapped in between the check and the read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) return Status::Failure(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return Status::Failure(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Status::Failure("it is a folder");
  if (!S_ISREG(st.st_mode)) return Status::Failure("it is not a regular file (a device, a FIFO or a socket)");
  auto tooLarge = [&] { return Status::Failure("it is larger than " + std::to_string(maxBytes) + " bytes"); };
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) return tooLarge();
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::Failure(std::strerror(errno));
    if (n == 0) return {};
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
      out.clear();
      return tooLarge();
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, const void* bytes, std::size_t size) {
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

PathParts SplitPath(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace qrb
