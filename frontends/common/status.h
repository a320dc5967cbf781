// What a host operation that can fail gives back: success, or the reason it failed, worded for
// the user. [[nodiscard]], so a caller cannot drop an error by accident.
#pragma once

#include <string>
#include <utility>

namespace qrb {

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  static Status Failure(std::string reason) { return Status(std::move(reason)); }

  bool Ok() const { return reason_.empty(); }
  explicit operator bool() const { return Ok(); }
  // Empty on success.
  const std::string& Reason() const { return reason_; }

 private:
  explicit Status(std::string reason) : reason_(reason.empty() ? "failed" : std::move(reason)) {}
  std::string reason_;
};

}  // namespace qrb
