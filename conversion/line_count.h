#pragma once

#include <filesystem>

#include "conversion/controller_format.h"
#include "files/open_file.h"

namespace trelvane {

// Adds to `runningCount` the lines a conversion of one program will read: the
// header template, the input and the footer template, every line counted
// (annotation and marker lines too); for UserDefine the input only. The sum
// scales the progress bar. Saturates instead of overflowing. Throws FileError.
void CountLines(ControllerFormat format, const std::filesystem::path& appFolder,
                const std::filesystem::path& inputPath, int& runningCount);

// The same over files already open: the templates (null for UserDefine) and
// the input. Returns the input's own number of lines, which the body pass
// must then read.
long long CountLines(const OpenFile* headerTemplate, const OpenFile& input, const OpenFile* footerTemplate,
                     int& runningCount);

}  // namespace trelvane
