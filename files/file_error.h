#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace trelvane {

// A file could not be opened, read, written, flushed, renamed or removed.
// The message names the file and the system's reason, ready to show a user.
class FileError : public std::runtime_error {
 public:
  FileError(const std::filesystem::path& path, const std::string& action, const std::string& reason)
      : std::runtime_error("cannot " + action + " \"" + path.string() + "\": " + reason),
        path_(path), reason_(reason) {}

  // Same, with the reason taken from an errno value.
  static FileError FromErrno(const std::filesystem::path& path, const std::string& action, int error);

  const std::filesystem::path& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path path_;
  std::string reason_;
};

}  // namespace trelvane
