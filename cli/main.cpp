// trelvane-cli: the command line front end for scripted and very large batches.

#include <cwchar>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

#include "cli/commands.h"
#include "cli/printable.h"
#include "cli/run_report.h"
#include "conversion/version.h"

#ifdef _WIN32
namespace {

// The arguments as UTF-8, as every name is carried inside the program:
// main's own argv holds them in the ANSI code page, which turns any letter
// outside it into "?".
std::vector<std::string> Utf8Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) {
    const int length = static_cast<int>(std::wcslen(wide[i]));
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide[i], length, utf8.data(), size, nullptr, nullptr);
    arguments.push_back(std::move(utf8));
  }
  if (wide != nullptr) ::LocalFree(wide);
  return arguments;
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // The same bytes as on Linux: lines end in LF, not CR LF, on both outputs,
  // and names are UTF-8, which the console is told to show as such.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> utf8Arguments = Utf8Arguments();
  std::vector<char*> utf8Argv;
  for (std::string& argument : utf8Arguments) utf8Argv.push_back(argument.data());
  utf8Argv.push_back(nullptr);
  if (!utf8Arguments.empty()) {
    argc = static_cast<int>(utf8Arguments.size());
    argv = utf8Argv.data();
  }
#endif
  CLI::App app{"Trelvane: puts your controller's header and footer on CNC part programs."};
  app.name("trelvane-cli");
  // CLI11 takes "/x" for an option on Windows; here it is a path everywhere.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("trelvane-cli ") + trelvane::kVersion);
  app.require_subcommand(1, 1);

  std::vector<trelvane::CommandRunner> commands = {trelvane::AddConvertCommand(app, argv[0]),
                                                  trelvane::AddCheckCommand(app, argv[0]),
                                                  trelvane::AddModifyCommand(app)};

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
