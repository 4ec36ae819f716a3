/*
 * Builds the text the viewers show. ReadAll joins a file's lines, each ended by CR LF, and
 * PendingBox lets a viewer open both of its files before reading either. Open and Missing start a
 * box, and Finish reads and closes it, turning a FileError into the box's failure message so the
 * other box still fills. ChooseInputOutputPrograms picks the converted program and the input it
 * was made from by stem.
 */
#include "conversion/view_text.h"

#include <memory>
#include <string_view>

#include "files/file_error.h"
#include "conversion/entry.h"
#include "files/line_reader.h"
#include "conversion/template_rules.h"

namespace trelvane {
namespace {

std::string ReadAll(LineReader& reader) {
  std::string text;
  std::string_view line;
  while (reader.Next(line)) {
    text.append(line);
    // The last line gets CR LF too: lines "A" and "B" give "A\r\nB\r\n".
    text.append("\r\n");
  }
  return text;
}

// A box being filled: its reader is opened first, read later, so that a
// viewer can open both of its files before it reads either.
struct PendingBox {
  ViewBox box;
  // This is null when opening failed or there was no file, and Finish then reads nothing.
  std::unique_ptr<LineReader> reader;
};

PendingBox Open(const std::filesystem::path& path) {
  PendingBox pending;
  pending.box.path = path;
  try {
    pending.reader = std::make_unique<LineReader>(path);
  } catch (const FileError& error) {
    // Only a FileError becomes the message, and the box keeps its path.
    pending.box.failure = error.what();
  }
  return pending;
}

PendingBox Missing(std::string message) {
  PendingBox pending;
  pending.box.failure = std::move(message);
  return pending;
}

ViewBox Finish(PendingBox pending) {
  if (pending.reader) {
    try {
      pending.box.text = ReadAll(*pending.reader);
    } catch (const FileError& error) {
      // Any partial text is dropped, so a failed box shows none of the file.
      pending.box.text.clear();
      pending.box.failure = error.what();
    }
    pending.reader.reset();  // closed before the next file is read
  }
  return std::move(pending.box);
}

}  // namespace

std::string ReadViewText(const std::filesystem::path& path) {
  LineReader reader(path);
  return ReadAll(reader);
}

TemplateFiles ChooseTemplateFiles(ControllerFormat format, const std::filesystem::path& appFolder) {
  TemplateFiles files;
  if (!UsesTemplates(format)) return files;
  files.caption = std::string(Caption(format)) + " Format";
  files.header = HeaderTemplatePath(appFolder, format);
  files.footer = FooterTemplatePath(appFolder, format);
  return files;
}

TemplateView LoadTemplateView(ControllerFormat format, const std::filesystem::path& appFolder) {
  TemplateView view;
  const TemplateFiles files = ChooseTemplateFiles(format, appFolder);
  // No caption means a format without templates: no file is opened and both boxes stay default.
  if (!files.caption) return view;
  view.caption = files.caption;
  PendingBox header = Open(*files.header);
  PendingBox footer = Open(*files.footer);
  // Reads happen only after both files are open, the header first.
  view.header = Finish(std::move(header));
  view.footer = Finish(std::move(footer));
  return view;
}

ChosenPrograms ChooseInputOutputPrograms(const std::filesystem::path& inputFolder,
                                         const std::vector<Entry>& inputEntries,
                                         const std::filesystem::path& outputFolder,
                                         const std::vector<Entry>& outputEntries) {
  // The first selected output entry wins, else the first entry, else none.
  const Entry* output = outputEntries.empty() ? nullptr : &outputEntries.front();
  for (const Entry& entry : outputEntries) {
    if (entry.selected) {
      output = &entry;
      break;
    }
  }
  const Entry* input = inputEntries.empty() ? nullptr : &inputEntries.front();
  // An empty stem is not matched, since it would pair with any input whose stem is also empty.
  // Example: output "P12.ncd" picks input "P12.tap" over the first entry.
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
    chosen.input.path = inputFolder / input->name;
  } else {
    chosen.input.failure = "no \".tap\" program to show in \"" + inputFolder.string() + "\"";
  }
  if (output) {
    chosen.output.path = outputFolder / output->name;
  } else {
    chosen.output.failure = "no \".ncd\" program to show in \"" + outputFolder.string() + "\"";
  }
  return chosen;
}

InputOutputView LoadInputOutputView(const std::filesystem::path& inputFolder,
                                    const std::vector<Entry>& inputEntries,
                                    const std::filesystem::path& outputFolder,
                                    const std::vector<Entry>& outputEntries) {
  const ChosenPrograms chosen = ChooseInputOutputPrograms(inputFolder, inputEntries, outputFolder, outputEntries);
  auto open = [](const ChosenProgram& program) {
    // A program with no file becomes a box that carries the message and has no reader.
    return program.failure ? Missing(*program.failure) : Open(program.path);
  };
  PendingBox in = open(chosen.input);
  PendingBox out = open(chosen.output);
  InputOutputView view;
  view.input = Finish(std::move(in));
  view.output = Finish(std::move(out));
  return view;
}

}  // namespace trelvane
