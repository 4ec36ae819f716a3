// trelvane-cli: the command line front end for scripted and very large batches.

#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/printable.h"
#include "cli/run_report.h"
#include "files/platform.h"
#include "shop/version.h"

int main(int argc, char** argv) {
  // Arguments as UTF-8 on every system, output bytes as written.
  trelvane::platform::UseUtf8ByteOutput();
  std::vector<std::string> arguments = trelvane::platform::CommandLineArguments(argc, argv);
  std::vector<char*> utf8Argv;
  for (std::string& argument : arguments) utf8Argv.push_back(argument.data());
  utf8Argv.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  argv = utf8Argv.data();
  CLI::App app{"Trelvane: puts your controller's header and footer on CNC part programs."};
  app.name("trelvane-cli");
  // CLI11 takes "/x" for an option on Windows; here it is a path everywhere.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("trelvane-cli ") + trelvane::kVersion);
  app.require_subcommand(1, 1);

  std::vector<trelvane::CommandRunner> commands = {trelvane::AddConvertCommand(app, argv[0]),
                                                  trelvane::AddCheckCommand(app, argv[0]),
                                                  trelvane::AddModifyCommand(app),
                                                  trelvane::AddVerifyCommand(app)};
#ifdef TRELVANE_PLOT
  commands.push_back(trelvane::AddPlotCommand(app));
#endif

  // Help and the version go to standard output: one that cannot take them
  // fails the command, as any report does.
  const auto printed = [](int status) {
    return trelvane::ReportWritten(std::cout) ? status : trelvane::kExitFailed;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return printed(app.exit(help));
  } catch (const CLI::CallForAllHelp& help) {
    return printed(app.exit(help));
  } catch (const CLI::CallForVersion& version) {
    return printed(app.exit(version));
  } catch (const CLI::ParseError& error) {
    std::cerr << "trelvane-cli: " << trelvane::Printable(error.what()) << "\n\n";
    const CLI::App* failed = &app;
    for (const CLI::App* sub : app.get_subcommands()) failed = sub;
    std::cerr << failed->help();
    return trelvane::kExitUsage;
  }
  for (const trelvane::CommandRunner& run : commands) {
    int status = run();
    if (status >= 0) return status;
  }
  return trelvane::kExitUsage;
}
