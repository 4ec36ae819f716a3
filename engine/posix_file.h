#pragma once

// Small POSIX helpers shared by the readers and writers of this library.

#include <filesystem>
#include <string>

namespace trelvane {

// Opens `path` read-only and makes sure it is a regular file, without ever
// blocking on a FIFO or a device. Returns the descriptor; throws FileError.
int OpenRegularFileForReading(const std::filesystem::path& path);

// Flushes a folder's entry list to the disk, so that a rename in it survives
// a power cut. Throws FileError naming `folder`.
void SyncFolder(const std::filesystem::path& folder);

// Renames `from` to `to`, replacing `to` in one step. Throws FileError naming `to`.
void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file, ignoring every failure; for temporary files being thrown away.
void RemoveQuietly(const std::filesystem::path& path) noexcept;

// The system's text for an errno value.
std::string ErrorText(int error);

}  // namespace trelvane
