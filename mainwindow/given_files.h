#pragma once

// What the window makes of the files it is given: named on its command line
// (a file manager's "Open with" starts it so) or dropped on one of its sides.
// Programs open their folder on their side and come selected there; a folder
// opens on the side it is given to. A list shows one folder, so programs of
// other folders are left out, and anything that is neither a program nor a
// folder, or that is not there, is refused; the window names both.

#include <filesystem>
#include <string>
#include <vector>

namespace trelvane {

// Where the files were given: the command line sorts programs onto both
// sides and opens a folder on the input side; a drop keeps to its side.
enum class GivenTo { kWindow, kInputSide, kOutputSide };

// A file or folder the window does not open, and why.
struct NotOpened {
  std::filesystem::path path;
  std::string reason;
};

struct GivenFiles {
  // The folder each side opens (empty: the side stays where it is) and the
  // names of the programs there to select.
  std::filesystem::path inputFolder;
  std::vector<std::filesystem::path> inputPrograms;
  std::filesystem::path outputFolder;
  std::vector<std::filesystem::path> outputPrograms;
  // Given programs and folders left out, and files refused, in the order given.
  std::vector<NotOpened> leftOut;
  std::vector<NotOpened> refused;

  bool Empty() const { return inputFolder.empty() && outputFolder.empty(); }
};

// The files and folders named on the window's command line, after its
// options (the toolkit has taken its own): "--" ends the options, and any
// other argument beginning with "-" before it goes to `unknownOptions`.
std::vector<std::filesystem::path> GivenPaths(const std::vector<std::filesystem::path>& arguments,
                                              std::vector<std::filesystem::path>& unknownOptions);

// ".tap" and ".ncd" in any letter case, as the file lists' patterns match them.
bool IsInputProgramName(const std::filesystem::path& name);
bool IsOutputProgramName(const std::filesystem::path& name);

// Sorts `paths` (relative ones taken from the working folder) as the window
// opens them. Programs of the first program's folder are selected; a folder
// given beside programs, and programs of other folders, are left out; the
// input side's programs win a selection over the output side's, which stand
// in their folder unselected (only one list holds a selection at a time).
GivenFiles SortGivenFiles(const std::vector<std::filesystem::path>& paths, GivenTo to);

// How many of the files not opened the window's box names, on a screen
// `screenHeight` pixels high in a font of `lineSpacing`: what fits in half
// of it, three lines to a file (a wrapped reason), and never fewer than 3.
// The box counts the rest. Each path there is shortened in its middle to
// the width of kNotOpenedPathChars characters.
int NotOpenedListed(int screenHeight, int lineSpacing);
inline constexpr int kNotOpenedPathChars = 60;

// Whether a drag holding `paths` may be dropped on that side: every path is
// there, and at least one is a program of that side or a folder.
bool CanDrop(const std::vector<std::filesystem::path>& paths, GivenTo to);

}  // namespace trelvane
