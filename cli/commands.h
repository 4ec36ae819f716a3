#pragma once

// The subcommands of trelvane-cli. Each registers itself on the application
// and returns the function that runs it once the arguments are parsed.

#include <functional>

#include <CLI/CLI.hpp>

namespace trelvane {

// Exit statuses shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;      // some file failed; the others were done
inline constexpr int kExitUsage = 2;       // bad arguments; nothing was touched
// A run stopped by a signal exits with 128 and the signal's number.

using CommandRunner = std::function<int()>;

// `convert`: .tap programs into .ncd programs for a controller.
CommandRunner AddConvertCommand(CLI::App& app, const char* argv0);

// `check`: what the checks of a conversion find, without writing anything.
CommandRunner AddCheckCommand(CLI::App& app, const char* argv0);

// `modify`: new feed and spindle speed in converted .ncd programs.
CommandRunner AddModifyCommand(CLI::App& app);

// `verify`: whether a machine runs a converted program as it runs its input.
CommandRunner AddVerifyCommand(CLI::App& app);

#ifdef TRELVANE_PLOT
// `plot`: a program's toolpath drawn into a PNG picture (where libpng is built in).
CommandRunner AddPlotCommand(CLI::App& app);
#endif

}  // namespace trelvane
