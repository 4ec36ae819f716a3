#include "tests/support/flock_switch.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>

namespace trelvane::test_support {
namespace {

std::atomic<int> gFlockError{0};

}  // namespace

FlockFailure::FlockFailure(int error) { gFlockError = error; }

FlockFailure::~FlockFailure() { gFlockError = 0; }

}  // namespace trelvane::test_support

// Linked into the test program, this flock comes before the system's.
extern "C" int flock(int fd, int operation) {
  if (const int error = trelvane::test_support::gFlockError.load(); error != 0) {
    errno = error;
    return -1;
  }
  using Flock = int (*)(int, int);
  static const auto system = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
  return system(fd, operation);
}
