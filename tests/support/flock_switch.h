#pragma once

// Folders that cannot be locked, in the test program itself: while a
// FlockFailure lives, every flock the program makes fails with its error,
// as on a network share that has no locks. A test program that uses it
// holds its own flock (flock_switch.cpp), which passes every call on to the
// system's otherwise.

namespace trelvane::test_support {

class FlockFailure {
 public:
  explicit FlockFailure(int error);  // ENOLCK, EOPNOTSUPP, EINVAL...
  ~FlockFailure();
  FlockFailure(const FlockFailure&) = delete;
  FlockFailure& operator=(const FlockFailure&) = delete;
};

}  // namespace trelvane::test_support
