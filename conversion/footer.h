#pragma once

#include <string_view>

#include "files/line_writer.h"

namespace trelvane {

// Writes a converted program's footer: the footer template, given as the
// bytes the conversion read of it, line by line, annotation lines left out.
// Throws FileError.
void WriteFooter(std::string_view footerTemplate, LineWriter& output);

}  // namespace trelvane
