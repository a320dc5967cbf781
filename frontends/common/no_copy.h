// A base for a class that owns something of the host's (a descriptor, a folder, a session, a
// signal handler): copying one would let two objects give the same thing back.
#pragma once

namespace qrb {

class NoCopy {
 public:
  NoCopy(const NoCopy&) = delete;
  NoCopy& operator=(const NoCopy&) = delete;

 protected:
  NoCopy() = default;
  ~NoCopy() = default;
};

}  // namespace qrb
