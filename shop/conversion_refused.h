#pragma once

// A program the rules refuse to convert, apart from a file that could not be
// read or written (FileError): every file was read, and what it holds is not
// something the rules may write a program from. The G-code rules that cannot
// find what the header needs, a header template they cannot fill, a proof
// that finds the converted program would run otherwise, a name the output
// cannot carry, a strict run's findings, a folder that may not be written in
// without its lock. Every refusal ends alike: nothing was written, and the
// program's old output, where there is one, is as it was.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace trelvane {

// What every refusal's message ends with.
inline constexpr const char* kRefusedTail = "nothing was written; its old output is untouched";

class ConversionRefused : public std::runtime_error {
 public:
  // "REASON; nothing was written; its old output is untouched".
  explicit ConversionRefused(const std::string& reason)
      : std::runtime_error(reason + "; " + kRefusedTail), reason_(reason) {}
  // The same, naming the file: "cannot ACTION "PATH": REASON; ...", as FileError names it.
  ConversionRefused(const std::filesystem::path& path, const std::string& action, const std::string& reason)
      : std::runtime_error("cannot " + action + " \"" + path.string() + "\": " + reason + "; " + kRefusedTail),
        path_(path), reason_(reason) {}

  // The file refused, when the message names one; empty otherwise.
  const std::filesystem::path& path() const { return path_; }
  // Why, without the file and the tail.
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path path_;
  std::string reason_;
};

}  // namespace trelvane
