#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_window.h"
#include "cli/interrupt.h"
#include "engine/app_folder.h"
#include "engine/conversion.h"

namespace trelvane {
namespace {

struct ConvertOptions {
  std::string format;
  std::string model;
  std::string templates;
  std::string output;
  std::vector<std::string> inputs;
};

int RunConvert(const ConvertOptions& options, const char* argv0) {
  ConversionSettings settings;
  settings.format = *ParseFormat(options.format);
  settings.modelName = options.model;
  settings.appFolder = options.templates.empty() ? AppFolder(argv0) : std::filesystem::path(options.templates);
  settings.outputFolder = options.output;

  int refused = 0;
  std::vector<ConversionJob> jobs;
  for (const std::string& input : options.inputs) {
    std::filesystem::path path(input);
    std::string name = path.filename().string();
    if (std::string refusal = ProgramNameRefusal(name); !refusal.empty()) {
      std::cerr << "trelvane-cli: " << input << ": not converted: " << refusal << "\n";
      ++refused;
      continue;
    }
    jobs.push_back({path, name});
  }

  ConsoleWindow window;
  InterruptGuard interrupt;
  RunResult result = ConvertPrograms(jobs, settings, window, interrupt.token());
  for (const EntryFailure& failure : result.failures) {
    std::cerr << "trelvane-cli: " << failure.entryName << ": " << failure.reason << "\n";
  }
  if (result.cancelled) {
    std::cerr << "trelvane-cli: interrupted; the program in progress was not written\n";
    return kExitCancelled;
  }
  return refused == 0 && result.failures.empty() ? kExitOk : kExitFailed;
}

}  // namespace

CommandRunner AddConvertCommand(CLI::App& app, const char* argv0) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* convert = app.add_subcommand(
      "convert",
      "Convert .tap part programs into .ncd programs with the chosen controller's header and footer.");
  convert->add_option("-f,--format", options->format,
                      "Controller format: kavrel, fanuc, mitsubishi, siemens or userdefine")
      ->required()
      ->check([](const std::string& value) {
        return ParseFormat(value) ? std::string()
                                  : "unknown format \"" + value +
                                        "\" (kavrel, fanuc, mitsubishi, siemens or userdefine)";
      });
  convert->add_option("-m,--model", options->model,
                      "Model name written into the Kavrel program-number comment, exactly as given");
  convert->add_option("-t,--templates", options->templates,
                      "Folder of the header and footer templates (default: the program's folder)")
      ->check(CLI::ExistingDirectory);
  convert->add_option("-o,--output", options->output, "Folder the .ncd programs are written to")
      ->required()
      ->check(CLI::ExistingDirectory);
  convert->add_option("inputs", options->inputs, "The .tap programs, converted in the order given")
      ->required();
  return [convert, options, argv0]() -> int {
    if (!convert->parsed()) return -1;
    return RunConvert(*options, argv0);
  };
}

}  // namespace trelvane
