// Host files as the front ends read them: a descriptor holder, and one way to read a whole file
// that refuses what is not a regular file (a FIFO would block the open or the read for ever, a
// device such as /dev/zero never ends) and caps what it reads.
#pragma once

#include <cstddef>
#include <string>

#include "frontends/common/status.h"

namespace qrb {

// A host file descriptor, closed on every path.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now, so that a failure to close (a full disk can show up only there) is reported.
  bool Close();

 private:
  int fd_ = -1;
};

// Reads the regular file at path into out. Fails, with the reason worded for the user, on a file
// that cannot be opened or read, a folder, any other kind of file than a regular one, and a file
// of more than maxBytes (also one that grows past it while it is read).
Status ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out);

// A path cut at its last slash: the folder ("." for a bare name, "/" at the root) and the name.
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts SplitPath(const std::string& path);

// Writes all of bytes to fd, retrying short writes and interrupted ones; false with errno set.
bool WriteAll(int fd, const void* bytes, std::size_t size);

}  // namespace qrb
