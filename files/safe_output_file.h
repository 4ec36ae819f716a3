#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "files/line_writer.h"
#include "files/open_file.h"
#include "files/platform.h"

namespace trelvane {

// Who a file belongs to.
struct FileOwner {
  std::uint32_t user = 0;
  std::uint32_t group = 0;
};

// A program being written to its final name without ever leaving a half
// written file there. The lines go to a new temporary file beside the target,
// named so that it matches neither "*.ncd" nor "*.tmp"; Commit flushes it to
// the disk and renames it over the target in one step. Destroyed without
// Commit, it removes the temporary file and the target keeps its old bytes.
class SafeOutputFile {
 public:
  // Creates the temporary file, with `rights` when they are given (a
  // rewritten program keeps the old one's) and the usual ones otherwise, and
  // with `owner` when it is given. Throws FileError naming the target when
  // the folder cannot be written, the target's name is taken by a folder, or
  // the file would belong to someone other than `owner` and cannot be given.
  explicit SafeOutputFile(std::filesystem::path target, std::optional<platform::Rights> rights = std::nullopt,
                          std::optional<FileOwner> owner = std::nullopt);
  ~SafeOutputFile();
  SafeOutputFile(const SafeOutputFile&) = delete;
  SafeOutputFile& operator=(const SafeOutputFile&) = delete;

  LineWriter& writer() { return *writer_; }

  // Flushes the temporary file to the disk and closes it; Commit then only
  // renames. A failure throws FileError and the target keeps its bytes.
  void SyncToDisk();

  // Flushes and closes the temporary file (unless SyncToDisk did), renames it over the target and
  // flushes the folder, unless the caller flushes it later, once for many
  // files (kByCaller). With Existing::kKeep a file that bears the target's
  // name by then is never replaced: the rename fails with "File exists"
  // (see RenameWithoutReplacing). Throws FileError; a failure before the
  // rename leaves the target as it was.
  enum class FolderFlush { kNow, kByCaller };
  enum class Existing { kReplace, kKeep };
  void Commit(FolderFlush folderFlush = FolderFlush::kNow, Existing existing = Existing::kReplace);

  // The new file as it was created: its device and inode stay the same
  // through the rename, so the caller can tell later whether the target
  // still is this file.
  const FileState& created() const { return created_; }


 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::unique_ptr<LineWriter> writer_;
  FileState created_;
  bool synced_ = false;
  bool committed_ = false;
};

}  // namespace trelvane
