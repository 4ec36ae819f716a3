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

}  // namespace trelvane
