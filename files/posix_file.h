#pragma once

// Small POSIX helpers shared by the readers and writers of this library.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace trelvane {

// Opens `path` read-only and makes sure it is a regular file, without ever
// blocking on a FIFO or a device. Returns the descriptor; throws FileError.
int OpenRegularFileForReading(const std::filesystem::path& path);

// Flushes a folder's entry list to the disk, so that a rename in it survives
// a power cut. Throws FileError naming `folder`.
void SyncFolder(const std::filesystem::path& folder);

// Creates a new, empty file beside `target` under a hidden name that no file
// list of programs and no Modify takes for one of its own: PartNamePrefix,
// eight random hex digits and ".part", matching neither "*.ncd" nor "*.tmp".
// The name has the same short length for every target, so any legal program
// name can be written. Created exclusively (O_EXCL), so an existing file or
// link of that name is never followed. Returns the descriptor, open for
// writing; `part` gets the name. Throws FileError naming `target`.
int CreatePartFile(const std::filesystem::path& target, mode_t mode, std::filesystem::path& part);

// The start of the hidden names of `target`'s part files: ".trelvane-", eight
// hex digits that stand for the target's name, and "-". A crash leaves at
// most such files behind; they can be deleted.
std::string PartNamePrefix(const std::filesystem::path& target);

// Gives `file` a second, hidden name beside it, of CreatePartFile's form,
// and returns that name: the bytes then outlive a rename over `file`, and
// can be renamed back. Where the file system has no hard links, a copy
// flushed to the disk, with the file's rights, takes the second name.
// Throws FileError naming `file`.
std::filesystem::path KeepUnderPartName(const std::filesystem::path& file);

// Renames `from` to `to` only while no file bears the name `to`: a file that
// appears there meanwhile is never replaced, and the call fails with the
// system's "File exists". Throws FileError naming `to`.
void RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to`, replacing `to` in one step. Throws FileError naming `to`.
void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file, ignoring every failure; for temporary files being thrown away.
void RemoveQuietly(const std::filesystem::path& path) noexcept;

// The system's text for an errno value.
std::string ErrorText(int error);

}  // namespace trelvane
