#pragma once

#include <filesystem>
#include <string_view>

#include "engine/cancel.h"
#include "engine/controller_format.h"
#include "engine/line_writer.h"

namespace trelvane {

// Writes a converted program's header: the format's header template line by
// line, annotation lines left out and marker lines replaced by lines built from
// the input program (one full pass over the input per tool-length or spindle
// marker line). UserDefine reads and writes nothing. Throws FileError, or
// Cancelled when `cancel` is raised.
void WriteHeader(ControllerFormat format, const std::filesystem::path& headerTemplatePath,
                 const std::filesystem::path& inputPath, std::string_view entryName,
                 std::string_view modelName, LineWriter& output,
                 const CancelToken& cancel = CancelToken::Never());

// The four characters of a spindle block just before its last three
// ("1000" of "G97 S1000 M3"); on a shorter block, those of that range that exist.
std::string_view SpindleDigits(std::string_view inputLine);

}  // namespace trelvane
