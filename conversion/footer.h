#pragma once

#include <filesystem>

#include "conversion/controller_format.h"
#include "files/line_writer.h"
#include "files/open_file.h"

namespace trelvane {

// Writes a converted program's footer: the format's footer template line by
// line, annotation lines left out. UserDefine reads and writes nothing.
// Throws FileError.
void WriteFooter(ControllerFormat format, const std::filesystem::path& footerTemplatePath,
                 LineWriter& output);

// The same, reading a template already open; nothing for UserDefine.
void WriteFooter(ControllerFormat format, const OpenFile& footerTemplate, LineWriter& output);

}  // namespace trelvane
