#pragma once

// What the viewers show: files line for line as they stand on disk. Plain C++,
// no Qt, so the reading can be tested and reused without a window.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conversion/controller_format.h"
#include "conversion/entry.h"

namespace trelvane {

// The view text of a file: every line, from the first to the last, each
// followed by CR LF. Blank lines, trailing blanks, notes and marker lines all
// stay; an empty file gives an empty text. Lines may end in CR LF, LF or CR on
// disk. Throws FileError naming the file and the reason.
std::string ReadViewText(const std::filesystem::path& path);

// One box of a viewer: the file it shows and either its view text or, when the
// file could not be shown, a message naming the file and the reason.
struct ViewBox {
  std::filesystem::path path;      // empty when there was no file to show
  std::string text;                // the view text; empty on failure
  std::optional<std::string> failure;

  bool ok() const { return !failure.has_value(); }
};

// What the template viewer shows for a format.
struct TemplateView {
  std::optional<std::string> caption;  // "Kavrel Format", ...; none for UserDefine
  ViewBox header;
  ViewBox footer;
};

// The files a template viewer shows for a format, chosen but not read: for
// viewers that read them as they show them.
struct TemplateFiles {
  std::optional<std::string> caption;  // "Kavrel Format", ...; none for UserDefine
  std::optional<std::filesystem::path> header;  // none for UserDefine
  std::optional<std::filesystem::path> footer;
};
TemplateFiles ChooseTemplateFiles(ControllerFormat format, const std::filesystem::path& appFolder);

// Reads the header and footer templates of `format` from `appFolder`. Both are
// opened before either is read, and both are closed on return. A template
// that cannot be opened or read leaves its box empty with a failure message;
// the other box is still filled. UserDefine opens no file: no caption and two
// empty boxes.
TemplateView LoadTemplateView(ControllerFormat format, const std::filesystem::path& appFolder);

// What the input and output viewer shows.
struct InputOutputView {
  ViewBox input;
  ViewBox output;
};

// One program the input and output viewer shows: its path, or why there is
// none to show.
struct ChosenProgram {
  std::filesystem::path path;          // empty when there is none
  std::optional<std::string> failure;  // set when there is none
};
struct ChosenPrograms {
  ChosenProgram input;
  ChosenProgram output;
};

// Chooses the two programs of the input and output viewer as
// LoadInputOutputView does, without opening either.
ChosenPrograms ChooseInputOutputPrograms(const std::filesystem::path& inputFolder,
                                         const std::vector<Entry>& inputEntries,
                                         const std::filesystem::path& outputFolder,
                                         const std::vector<Entry>& outputEntries);

// Chooses and reads the two programs of the input and output viewer. The
// converted program is the first selected entry of the output list (the
// first entry when none is selected). The input program is the input list's
// entry with the same stem (the name without its last four characters), so
// that a ".ncd" is shown under the ".tap" it was made from; when the input
// list holds no such entry, its first entry. Both files are opened before
// either is read. An empty list, or a file that cannot be opened or read,
// leaves its box empty with a failure message; the other box is still filled.
InputOutputView LoadInputOutputView(const std::filesystem::path& inputFolder,
                                    const std::vector<Entry>& inputEntries,
                                    const std::filesystem::path& outputFolder,
                                    const std::vector<Entry>& outputEntries);

}  // namespace trelvane
