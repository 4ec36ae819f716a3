#pragma once

// Shared by the fuzz targets: carving typed values out of the fuzzer's bytes,
// a scratch folder on a RAM disk where there is one, whole-file reads and
// writes, and the line splitting every target compares the engine against.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <process.h>
#endif

namespace trelvane::fuzz {

// Stops the process with a message; the fuzzer records the input as a crash.
[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail (%zu bytes): ", detail.size());
    for (unsigned char c : detail.substr(0, 400)) {
      if (c >= 32 && c < 127 && c != '\\') {
        std::fputc(c, stderr);
      } else {
        std::fprintf(stderr, "\\x%02x", c);
      }
    }
    std::fputc('\n', stderr);
  }
  std::abort();
}

#define FUZZ_CHECK(condition, detail) \
  do {                                \
    if (!(condition)) ::trelvane::fuzz::Fail(#condition, detail); \
  } while (0)

// Reads the fuzzer's bytes front to back; past the end everything is zero or empty.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t Byte() {
    if (bytes_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return b;
  }

  // A text of at most `limit` bytes, its length given by one byte.
  std::string Text(std::size_t limit) {
    std::size_t n = Byte();
    if (n > limit) n %= limit + 1;
    if (n > bytes_.size()) n = bytes_.size();
    std::string text(bytes_.substr(0, n));
    bytes_.remove_prefix(n);
    return text;
  }

  // A text whose length is given by two bytes.
  std::string LongText() {
    std::size_t n = Byte();
    n = n << 8 | Byte();
    if (n > bytes_.size()) n = bytes_.size();
    std::string text(bytes_.substr(0, n));
    bytes_.remove_prefix(n);
    return text;
  }

  std::string Rest() {
    std::string text(bytes_);
    bytes_ = {};
    return text;
  }

 private:
  std::string_view bytes_;
};

// A folder of this process's own, made once, on /dev/shm when it can be (the
// targets write and flush files on every run).
inline const std::filesystem::path& Scratch() {
  static const std::filesystem::path folder = [] {
    std::error_code ignored;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ignored)) base = std::filesystem::temp_directory_path();
#ifdef _WIN32
    // No mkdtemp there: a name of this process's own.
    std::filesystem::path made = base / ("trelvane-fuzz-" + std::to_string(_getpid()));
    std::filesystem::remove_all(made, ignored);
    if (!std::filesystem::create_directory(made, ignored)) Fail("cannot make a scratch folder");
#else
    std::string pattern = (base / "trelvane-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder");
    std::filesystem::path made = pattern;
#endif
    static struct Cleanup {
      std::filesystem::path path;
      ~Cleanup() {
        std::error_code ignored2;
        std::filesystem::remove_all(path, ignored2);
      }
    } cleanup{made};
    return made;
  }();
  return folder;
}

// std::fopen with the path as the system spells it.
inline std::FILE* OpenStdio(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
  return ::_wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::FILE* f = OpenStdio(path, true);
  if (!f) Fail("cannot write a scratch file", path.string());
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    Fail("cannot write a scratch file", path.string());
  }
  if (std::fclose(f) != 0) Fail("cannot close a scratch file", path.string());
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::FILE* f = OpenStdio(path, false);
  if (!f) Fail("cannot read a file the engine should have written", path.string());
  std::string bytes;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  std::fclose(f);
  return bytes;
}

// The lines of a file (views into `bytes`), split the slow and obvious way: CR LF, a lone CR and a
// lone LF each end a line; a last line without one is a line.
inline std::vector<std::string_view> SplitLineViews(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.emplace_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

inline std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  for (std::string_view line : SplitLineViews(bytes)) lines.emplace_back(line);
  return lines;
}

inline std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A byte string folded into a plain file name: no '/', no NUL, not "." or "..".
inline std::string FileNamePart(std::string text, const char* fallback) {
  for (char& c : text) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (text.empty() || text == "." || text == "..") text = fallback;
  if (text.size() > 200) text.resize(200);
  return text;
}

}  // namespace trelvane::fuzz
