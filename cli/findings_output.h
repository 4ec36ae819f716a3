#pragma once

#include <ostream>
#include <vector>

#include "conversion/findings.h"

namespace trelvane {

// Writes each finding as "FILE:LINE: warning: TEXT", the form compilers use,
// so editors and build logs can jump to the block; a finding about the whole
// program has no line number.
void PrintFindings(std::ostream& out, const std::vector<ProgramFindings>& programs);

}  // namespace trelvane
