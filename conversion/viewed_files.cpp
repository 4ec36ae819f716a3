#include "conversion/viewed_files.h"

#include "conversion/template_rules.h"
#include "files/path_text.h"

namespace trelvane {

TemplateFiles ChooseTemplateFiles(ControllerFormat format, const std::filesystem::path& appFolder) {
  TemplateFiles files;
  if (!UsesTemplates(format)) return files;
  files.caption = std::string(Caption(format)) + " Format";
  files.header = HeaderTemplatePath(appFolder, format);
  files.footer = FooterTemplatePath(appFolder, format);
  return files;
}

ChosenPrograms ChooseInputOutputPrograms(const std::filesystem::path& inputFolder,
                                         const std::vector<Entry>& inputEntries,
                                         const std::filesystem::path& outputFolder,
                                         const std::vector<Entry>& outputEntries) {
  const Entry* output = outputEntries.empty() ? nullptr : &outputEntries.front();
  for (const Entry& entry : outputEntries) {
    if (entry.selected) {
      output = &entry;
      break;
    }
  }
  const Entry* input = inputEntries.empty() ? nullptr : &inputEntries.front();
  if (output != nullptr && !Stem(output->name).empty()) {
    for (const Entry& entry : inputEntries) {
      if (Stem(entry.name) == Stem(output->name)) {
        input = &entry;
        break;
      }
    }
  }
  ChosenPrograms chosen;
  if (input) {
    chosen.input.path = Join(inputFolder, input->name);
  } else {
    chosen.input.failure = "no \".tap\" program to show in \"" + inputFolder.string() + "\"";
  }
  if (output) {
    chosen.output.path = Join(outputFolder, output->name);
  } else {
    chosen.output.failure = "no \".ncd\" program to show in \"" + outputFolder.string() + "\"";
  }
  return chosen;
}

ChosenPrograms ChooseComparedPrograms(ProgramSide side, const std::filesystem::path& folder, const std::string& name,
                                      const std::filesystem::path& otherFolder,
                                      const std::vector<Entry>& otherEntries) {
  const std::string_view stem = Stem(name);
  const Entry* partner = nullptr;
  for (const Entry& entry : otherEntries) {
    if (!stem.empty() && Stem(entry.name) == stem) {
      partner = &entry;
      break;
    }
  }
  ChosenPrograms chosen;
  ChosenProgram& own = side == ProgramSide::kInput ? chosen.input : chosen.output;
  ChosenProgram& other = side == ProgramSide::kInput ? chosen.output : chosen.input;
  own.path = Join(folder, name);
  if (partner) {
    other.path = Join(otherFolder, partner->name);
  } else {
    const std::string_view extension = side == ProgramSide::kInput ? kConvertedExtension : kProgramExtension;
    const char* what = side == ProgramSide::kInput ? "No converted program \"" : "No input program \"";
    other.absent = what + std::string(stem) + std::string(extension) +
                   "\" in \"" + otherFolder.string() + "\"";
  }
  return chosen;
}

}  // namespace trelvane
