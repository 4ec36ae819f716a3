#pragma once

// Helpers for tests that work on real files: a scratch folder that removes
// itself, whole-file reads and writes, and running a program without a shell.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane::test_support {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path` exactly, creating or replacing it.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// Writes each line followed by CR LF.
void WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines);

// The whole file as bytes; fails the current test when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);

// Joins lines, each followed by CR LF: what a converted program looks like.
std::string CrLf(const std::vector<std::string>& lines);

// The names of the files in `folder`, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& folder);

// Changes a file's bytes in place while its size and times stay as they
// were: what a save within the same second looks like on a file system with
// one-second times, and what any writer through a shared memory map does.
// The file is mapped and each page written once (with its own bytes) when
// the object is made, which is when the times move; later writes through
// the map move nothing but the bytes. Make it before the code under test
// looks at the file.
class InPlaceWriter {
 public:
  explicit InPlaceWriter(const std::filesystem::path& path);
  ~InPlaceWriter();
  InPlaceWriter(const InPlaceWriter&) = delete;
  InPlaceWriter& operator=(const InPlaceWriter&) = delete;

  // Puts `bytes` at `offset`; they must lie within the file.
  void Write(std::size_t offset, std::string_view bytes);

 private:
  void TouchEveryPage(std::size_t page);

  std::intptr_t file_ = -1;    // a descriptor, or a HANDLE on Windows
  std::intptr_t mapping_ = 0;  // the file mapping object on Windows
  char* map_ = nullptr;
  std::size_t size_ = 0;
};

// What a finished program left behind.
struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally
  int signal = 0;     // the signal that ended it, if any
  std::string out;
  std::string err;
};

// Runs `program` with `args` (no shell), standard input empty, and waits.
ProcessResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args);

#ifdef _WIN32
// How StartChild starts a program on Windows.
struct ChildStart {
  std::filesystem::path program;
  std::vector<std::string> args;         // UTF-8, quoted as the C runtime splits them again
  std::vector<std::string> environment;  // NAME=VALUE, replacing any of the same name
  std::filesystem::path workingFolder;   // empty: this process's
  std::filesystem::path outPath;         // empty: NUL
  std::filesystem::path errPath;         // empty: NUL
};

// Starts the program with standard input empty and hands back its process
// handle (the caller closes it), or 0 with the reason in `reason`.
std::intptr_t StartChild(const ChildStart& start, std::string& reason);
#endif

}  // namespace trelvane::test_support
