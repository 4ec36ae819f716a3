#pragma once

// The rules Windows sets on file names, where Linux has none, as plain text
// functions: they run, and are tested, on both systems; the conversion
// applies them on Windows only.

#include <string>
#include <string_view>

namespace trelvane {

// True where two names differing only in letter case name one file (NTFS,
// FAT): on Windows builds.
#ifdef _WIN32
inline constexpr bool kNamesFoldCase = true;
#else
inline constexpr bool kNamesFoldCase = false;
#endif

// Why Windows cannot hold a file called `name` (one name, no folder), or an
// empty text when it can: a device's name (CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, in any case and also with an extension, "CON.ncd"), a name
// ending in a dot or a space, or a character Windows refuses in names
// (< > : " / \ | ? * and the control characters).
std::string WindowsNameRefusal(std::string_view name);

// `name` with A-Z as a-z: the key two names share when a file system that
// folds case takes them for one. (NTFS also folds letters beyond ASCII; the
// names of programs are ASCII in practice.)
std::string FoldedName(std::string_view name);

}  // namespace trelvane
