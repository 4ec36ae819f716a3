#pragma once

// Which files the viewers show: the template viewer's header and footer of a
// format, and the input and output viewer's two programs. Only the choice is
// made here, no file is opened; the viewers read what they show themselves,
// as they show it. Plain C++, no Qt, so the choice is tested without a window.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shop/controller_format.h"
#include "shop/entry.h"

namespace trelvane {

// The files the template viewer shows for a format.
struct TemplateFiles {
  std::optional<std::string> caption;           // "Kavrel Format", ...; none for UserDefine
  std::optional<std::filesystem::path> header;  // none for UserDefine
  std::optional<std::filesystem::path> footer;
};

// The header and footer templates of `format` in `appFolder`, and the
// viewer's caption. UserDefine reads no template: no caption and no files.
TemplateFiles ChooseTemplateFiles(ControllerFormat format, const std::filesystem::path& appFolder);

// One program the input and output viewer shows: its path, or why there is
// none to show.
struct ChosenProgram {
  std::filesystem::path path;          // empty when there is none
  std::optional<std::string> failure;  // set when there is none to show: the viewer reports it
  // Set instead when there is none and that is no fault: the other program
  // of a pair to compare is not there (not converted yet, or its input
  // moved away). Names what was looked for; the viewer's box says it.
  std::optional<std::string> absent;
};
struct ChosenPrograms {
  ChosenProgram input;
  ChosenProgram output;
};

// The two programs of the input and output viewer. The converted program is
// the first selected entry of the output list (the first entry when none is
// selected). The input program is the input list's entry with the same stem
// (the name without its last four characters), so that a ".ncd" is shown
// under the ".tap" it was made from; when the input list holds no such entry,
// its first entry. An empty list gives a failure naming its folder instead
// of a path.
ChosenPrograms ChooseInputOutputPrograms(const std::filesystem::path& inputFolder,
                                         const std::vector<Entry>& inputEntries,
                                         const std::filesystem::path& outputFolder,
                                         const std::vector<Entry>& outputEntries);

// Which file list of the main window a program is on.
enum class ProgramSide { kInput, kOutput };

// The two programs of the compare view for one program of a file list:
// `name` in `folder` on its `side`, and on the other side the first of
// `otherEntries` (in `otherFolder`) with the same stem, the pairing
// ChooseInputOutputPrograms makes. Which entries are selected does not
// count. Without such an entry that side is `absent`, naming the program
// a conversion would pair with it ("PART.ncd" in the output folder, "PART.tap"
// in the input folder).
ChosenPrograms ChooseComparedPrograms(ProgramSide side, const std::filesystem::path& folder, const std::string& name,
                                      const std::filesystem::path& otherFolder,
                                      const std::vector<Entry>& otherEntries);

}  // namespace trelvane
