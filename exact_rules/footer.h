#pragma once

#include <cstdint>
#include <string_view>

#include "shop/held_template.h"
#include "shop/template_rules.h"
#include "files/line_writer.h"

namespace trelvane {

// Calls visit(number, t) for every line `t` of a footer template, given as
// its bytes, that reaches a program, in order, with its line number in the
// template file (from 1): every line but the annotation lines.
template <typename Visit>
void ForEachFooterLine(std::string_view footerTemplate, Visit visit) {
  std::uint64_t number = 0;
  ForEachLineOf(footerTemplate, [&](std::string_view t) {
    ++number;
    if (!IsAnnotationLine(t)) visit(number, t);
  });
}

// Writes a converted program's footer: the footer template, given as the
// bytes the conversion read of it, line by line, annotation lines left out.
// Throws FileError.
void WriteFooter(std::string_view footerTemplate, LineWriter& output);

}  // namespace trelvane
