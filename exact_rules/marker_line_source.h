#pragma once

// Where the header's marker lines find the program's lines they are built
// from. The conversion's first read of a program collects them (the
// pre-pass); the header merge only asks for them, so the exact rules need not
// know how the program was read.

#include <functional>
#include <string_view>

#include "files/cancel.h"

namespace trelvane {

class MarkerLineSource {
 public:
  virtual ~MarkerLineSource() = default;

  // Calls each(line) for every line of the program holding `condition`, in
  // program order. Throws FileError when the program cannot be read, or
  // Cancelled when `cancel` is raised.
  virtual void ForEachLineHolding(std::string_view condition, const std::function<void(std::string_view)>& each,
                                  const CancelToken& cancel) const = 0;
};

}  // namespace trelvane
