#pragma once

// How the lines of a header or footer template are read: the notes for whoever
// edits the file, and the marker lines the header merge replaces.

#include <filesystem>
#include <string>
#include <string_view>

#include "shop/controller_format.h"

namespace trelvane {

// True for a template line that is a note to whoever edits the template: it
// holds "== " and never reaches a program.
inline bool IsAnnotationLine(std::string_view line) {
  return line.find("== ") != std::string_view::npos;
}

// The kind of a header template line for `format`: None for a plain line.
// Annotation lines are to be tested first.
MarkerKind ClassifyHeaderLine(ControllerFormat format, std::string_view line);

// The line a program-number marker line `t` becomes for the program
// `entryName`, under both rule sets: "O0001( PART.ncd )", or
// "O0001( A1-PART.ncd )" with a model name.
std::string ProgramNumberLine(std::string_view t, std::string_view entryName, std::string_view modelName);

// Where the format's templates lie: the program's folder and the file name.
std::filesystem::path HeaderTemplatePath(const std::filesystem::path& appFolder, ControllerFormat format);
std::filesystem::path FooterTemplatePath(const std::filesystem::path& appFolder, ControllerFormat format);

}  // namespace trelvane
