/*
 * Chooses which files the viewers show, without opening any of them. For a format, it gives the
 * template header and footer paths and a caption. For the input and output viewer, it gives two
 * programs paired by stem. ChooseInputOutputPrograms starts from the output list's selection,
 * while ChooseComparedPrograms starts from one named program on either side. Both fill a
 * ChosenPrograms in which each side holds either a path or a text saying why there is none.
 * FirstWithStem is the pairing step both of them use.
 */
#include "conversion/viewed_files.h"

#include <string_view>

#include "shop/template_rules.h"
#include "files/path_text.h"

namespace trelvane {
namespace {

// The first of `entries` whose stem is `stem`: the program paired with one of
// that stem on the other side. None for an empty stem.
const Entry* FirstWithStem(const std::vector<Entry>& entries, std::string_view stem) {
  // Without this check, two names whose stems are both empty would pair with each other.
  if (stem.empty()) return nullptr;
  for (const Entry& entry : entries) {
    if (Stem(entry.name) == stem) return &entry;
  }
  return nullptr;
}

}  // namespace

TemplateFiles ChooseTemplateFiles(ControllerFormat format, const std::filesystem::path& appFolder) {
  TemplateFiles files;
  // Formats for which UsesTemplates is false return all three fields unset.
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
  // Falls back to the first entry, and the loop then replaces it with the first selected one: for
  // [A, B selected, C selected] the output is B.
  const Entry* output = outputEntries.empty() ? nullptr : &outputEntries.front();
  for (const Entry& entry : outputEntries) {
    if (entry.selected) {
      output = &entry;
      break;
    }
  }
  const Entry* input = output != nullptr ? FirstWithStem(inputEntries, Stem(output->name)) : nullptr;
  // The input falls back to the list's first entry even when it is unrelated to the output, so the
  // input side only fails when its list is empty.
  if (input == nullptr && !inputEntries.empty()) input = &inputEntries.front();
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
  const Entry* partner = FirstWithStem(otherEntries, stem);
  ChosenPrograms chosen;
  // These references decide which half of the pair takes `name` and which takes the partner, so
  // one body serves both sides.
  ChosenProgram& own = side == ProgramSide::kInput ? chosen.input : chosen.output;
  ChosenProgram& other = side == ProgramSide::kInput ? chosen.output : chosen.input;
  own.path = Join(folder, name);
  if (partner) {
    other.path = Join(otherFolder, partner->name);
  } else {
    // From the input side the missing partner is a converted program, so its extension is used;
    // from the output side the input extension is used, giving names like "PART.ncd" or
    // "PART.tap".
    const std::string_view extension = side == ProgramSide::kInput ? kConvertedExtension : kProgramExtension;
    const char* what = side == ProgramSide::kInput ? "No converted program \"" : "No input program \"";
    other.absent = what + std::string(stem) + std::string(extension) +
                   "\" in \"" + otherFolder.string() + "\"";
  }
  return chosen;
}

}  // namespace trelvane
