#pragma once

namespace trelvane {

// The program's version, as the window's caption, the About box and
// `--version` show it. Set once, by the build, from the project's version.
inline constexpr const char* kVersion = TRELVANE_VERSION;

}  // namespace trelvane
