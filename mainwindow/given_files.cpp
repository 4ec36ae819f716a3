#include "mainwindow/given_files.h"

#include <algorithm>
#include <system_error>

#include "shop/text_ops.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;

bool HasExtension(const fs::path& name, std::string_view extension) {
  const std::string text = name.filename().string();
  return text.size() > extension.size() &&
         EqualsIgnoringCase(std::string_view(text).substr(text.size() - extension.size()), extension);
}

enum class Kind { kMissing, kUnreadable, kFolder, kInputProgram, kOutputProgram, kOther };

// What a path is; for one that cannot be looked at (kUnreadable), `why`
// says why: a path longer than the system takes is there, but too long to
// open, which is not the same as missing.
Kind KindOf(const fs::path& path, std::string* why = nullptr) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    if (why != nullptr) {
      *why = error == std::errc::filename_too_long
                 ? "its path is too long for the system to open (" + std::to_string(path.native().size()) +
                       " characters)"
                 : "it cannot be looked at: " + error.message();
    }
    return Kind::kUnreadable;
  }
  if (error || !fs::exists(status)) return Kind::kMissing;
  if (fs::is_directory(status)) return Kind::kFolder;
  if (!fs::is_regular_file(status)) return Kind::kOther;
  if (IsInputProgramName(path)) return Kind::kInputProgram;
  if (IsOutputProgramName(path)) return Kind::kOutputProgram;
  return Kind::kOther;
}

fs::path Absolute(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

// Programs of one side, each with its folder, in the order given.
struct Programs {
  std::vector<fs::path> paths;

  // The first program's folder and the names there; the others to `leftOut`.
  void Choose(fs::path& folder, std::vector<fs::path>& names, std::vector<NotOpened>& leftOut) const {
    for (const fs::path& path : paths) {
      if (folder.empty()) folder = path.parent_path();
      if (path.parent_path() == folder) {
        names.push_back(path.filename());
      } else {
        leftOut.push_back({path, "it is in another folder than " + folder.string() +
                                     ", whose programs are selected: a list shows one folder at a time"});
      }
    }
  }
};

}  // namespace

std::vector<fs::path> GivenPaths(const std::vector<fs::path>& arguments, std::vector<fs::path>& unknownOptions) {
  std::vector<fs::path> paths;
  bool options = true;
  for (const fs::path& argument : arguments) {
    const auto& text = argument.native();
    if (options && text == fs::path("--").native()) {
      options = false;
    } else if (options && text.size() > 1 && text[0] == '-') {
      unknownOptions.push_back(argument);
    } else {
      paths.push_back(argument);
    }
  }
  return paths;
}

bool IsInputProgramName(const fs::path& name) { return HasExtension(name, ".tap"); }

bool IsOutputProgramName(const fs::path& name) { return HasExtension(name, ".ncd"); }

GivenFiles SortGivenFiles(const std::vector<fs::path>& paths, GivenTo to) {
  GivenFiles given;
  Programs inputs;
  Programs outputs;
  std::vector<fs::path> folders;
  for (const fs::path& original : paths) {
    const fs::path path = Absolute(original);
    std::string why;
    switch (KindOf(path, &why)) {
      case Kind::kMissing:
        given.refused.push_back({original, "there is no such file or folder"});
        break;
      case Kind::kUnreadable:
        given.refused.push_back({original, why});
        break;
      case Kind::kFolder:
        folders.push_back(path);
        break;
      case Kind::kInputProgram:
        if (to == GivenTo::kOutputSide) {
          given.refused.push_back({original, "it is an input program: drop it on the input side"});
        } else {
          inputs.paths.push_back(path);
        }
        break;
      case Kind::kOutputProgram:
        if (to == GivenTo::kInputSide) {
          given.refused.push_back({original, "it is a converted program: drop it on the output side"});
        } else {
          outputs.paths.push_back(path);
        }
        break;
      case Kind::kOther:
        given.refused.push_back({original, "it is neither a \".tap\" nor a \".ncd\" program, nor a folder"});
        break;
    }
  }

  inputs.Choose(given.inputFolder, given.inputPrograms, given.leftOut);
  outputs.Choose(given.outputFolder, given.outputPrograms, given.leftOut);
  // A folder opens on its side unless programs open one there.
  fs::path& folderSide = to == GivenTo::kOutputSide ? given.outputFolder : given.inputFolder;
  for (const fs::path& folder : folders) {
    if (folderSide.empty()) {
      folderSide = folder;
    } else {
      given.leftOut.push_back({folder, "the side opens " + folderSide.string() + " already"});
    }
  }
  if (!given.inputPrograms.empty() && !given.outputPrograms.empty()) {
    // Convert takes the input side's selection; the converted programs'
    // folder still opens on the output side.
    for (const fs::path& name : given.outputPrograms) {
      given.leftOut.push_back({given.outputFolder / name,
                               "shown on the output side but not selected: the input programs are, and only one "
                               "side holds a selection"});
    }
    given.outputPrograms.clear();
  }
  return given;
}

int NotOpenedListed(int screenHeight, int lineSpacing) {
  // Half the screen for the list, the rest for the box's frame, its first
  // line, its buttons and the count; a name and its reason may take three
  // lines where the reason wraps.
  const int lines = screenHeight / 2 / std::max(lineSpacing, 1);
  return std::max(3, lines / 3);
}

bool CanDrop(const std::vector<fs::path>& paths, GivenTo to) {
  bool usable = false;
  for (const fs::path& path : paths) {
    switch (KindOf(path)) {
      case Kind::kMissing:
      case Kind::kUnreadable:
        return false;
      case Kind::kFolder:
        usable = true;
        break;
      case Kind::kInputProgram:
        usable = usable || to != GivenTo::kOutputSide;
        break;
      case Kind::kOutputProgram:
        usable = usable || to != GivenTo::kInputSide;
        break;
      case Kind::kOther:
        break;
    }
  }
  return usable;
}

}  // namespace trelvane
