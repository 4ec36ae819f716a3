#pragma once

// The hidden names a program's bytes pass through on their way to, or away
// from, its real name.

#include <filesystem>
#include <string>

#include "files/platform.h"

namespace trelvane {

// The start of the hidden names of `target`'s part files: ".trelvane-", eight
// hex digits that stand for the target's name, and "-". A crash leaves at
// most such files behind; they can be deleted.
std::string PartNamePrefix(const std::filesystem::path& target);

// Creates a new, empty file beside `target` under a hidden name that no file
// list of programs and no Modify takes for one of its own: PartNamePrefix,
// eight random hex digits and ".part", matching neither "*.ncd" nor "*.tmp".
// The name has the same short length for every target, so any legal program
// name can be written. Created exclusively, so an existing file or link of
// that name is never followed. Returns the file, open for writing; `part`
// gets the name. Throws FileError naming `target`.
platform::NativeFile CreatePartFile(const std::filesystem::path& target, platform::Rights rights,
                                    std::filesystem::path& part);

// Gives `file` a second, hidden name beside it, of CreatePartFile's form,
// and returns that name: the bytes then outlive a rename over `file`, and
// can be renamed back. Where the file system has no hard links, a copy
// flushed to the disk, with the file's rights, takes the second name.
// Throws FileError naming `file`.
std::filesystem::path KeepUnderPartName(const std::filesystem::path& file);

}  // namespace trelvane
