/*
 * Helpers for tests that touch files and processes: a temporary folder that removes itself with
 * all its contents, a writer that changes an existing file's bytes in place through a memory map,
 * small file reading and writing helpers, and running a program to completion with its output
 * captured. Windows and POSIX each have their own TempDir constructor, InPlaceWriter and
 * RunProgram. On Windows, RunProgram goes through StartChild, which quotes the command line,
 * builds the environment block and lets the child inherit only its three standard handles.
 * RunProgram keeps the child's output in a TempDir of its own, so those files are removed when it
 * returns.
 */
#include "tests/support/test_files.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <iterator>
#include <random>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The environment posix_spawn hands on to the child.
extern char** environ;
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace trelvane::test_support {

#ifdef _WIN32
TempDir::TempDir() {
  std::random_device entropy;
  // The process id, shifted 20 bits up, is XORed into the seed, so two test processes started
  // together still draw different names.
  std::mt19937_64 random(entropy() ^ static_cast<std::uint64_t>(::GetCurrentProcessId()) << 20);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // The name is "trelvane-test-" followed by 8 hex digits taken from the low 32 bits of the
    // random draw.
    std::snprintf(name, sizeof name, "trelvane-test-%08llx", static_cast<unsigned long long>(random() & 0xffffffffu));
    const std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
    // Returns false when the name is already taken, so that attempt moves on to another name;
    // other errors throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}
#else
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trelvane-test-XXXXXX").string();
  // mkdtemp replaces the six X's in the buffer itself, so pattern then holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  // Every step here takes an error_code, so nothing throws out of the destructor.
  std::error_code ignored;
  // Tests may take write or read rights away; give them back before removing.
  // An entry that cannot be looked at ends the walk: a failed step does not
  // move the iterator on (seen on Windows), and trying it again would spin.
  std::error_code walk;
  for (auto it = std::filesystem::recursive_directory_iterator(path_, walk);
       !walk && it != std::filesystem::recursive_directory_iterator(); it.increment(walk)) {
    // Rights are added, never replaced, so any other bits an entry has stay as they are.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  // Runs after the rights are given back, since entries without write rights could otherwise not
  // be removed.
  std::filesystem::remove_all(path_, ignored);
}

#ifdef _WIN32
InPlaceWriter::InPlaceWriter(const std::filesystem::path& path) {
  // The share flags let other opens read, write or delete the file while it is mapped.
  const HANDLE file = ::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  file_ = reinterpret_cast<std::intptr_t>(file);
  LARGE_INTEGER size{};
  // A size of zero is refused with the same error as a failed open, since an empty file cannot be
  // mapped.
  if (file == INVALID_HANDLE_VALUE || !::GetFileSizeEx(file, &size) || size.QuadPart == 0) {
    throw std::runtime_error("InPlaceWriter: cannot open " + path.string() + " or it is empty");
  }
  size_ = static_cast<std::size_t>(size.QuadPart);
  const HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  mapping_ = reinterpret_cast<std::intptr_t>(mapping);
  // The view covers the whole file, size_ bytes, with write access.
  void* map = mapping == nullptr ? nullptr : ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size_);
  if (map == nullptr) throw std::runtime_error("InPlaceWriter: cannot map " + path.string());
  map_ = static_cast<char*>(map);
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  TouchEveryPage(system.dwPageSize);
}

InPlaceWriter::~InPlaceWriter() {
  if (map_ != nullptr) ::UnmapViewOfFile(map_);
  if (mapping_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  if (file_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(file_));
}
#else
InPlaceWriter::InPlaceWriter(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  file_ = fd;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) {
    throw std::runtime_error("InPlaceWriter: cannot open " + path.string() + " or it is empty");
  }
  size_ = static_cast<std::size_t>(st.st_size);
  // MAP_SHARED makes the writes go to the file itself, not to a private copy.
  void* map = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) throw std::runtime_error("InPlaceWriter: cannot map " + path.string());
  map_ = static_cast<char*>(map);
  TouchEveryPage(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
}

InPlaceWriter::~InPlaceWriter() {
  if (map_ != nullptr) ::munmap(map_, size_);
  if (file_ >= 0) ::close(static_cast<int>(file_));
}
#endif

// The first write to each page is the one that moves the times.
void InPlaceWriter::TouchEveryPage(std::size_t page) {
  // Steps by whole pages and writes each byte back onto itself, so the contents do not change; a
  // 10000-byte file with 4096-byte pages is touched at 0, 4096 and 8192. volatile keeps the
  // compiler from dropping the self-assignment.
  for (std::size_t at = 0; at < size_; at += page) {
    volatile char* p = map_ + at;
    *p = *p;
  }
}

void InPlaceWriter::Write(std::size_t offset, std::string_view bytes) {
  // offset is checked first, so size_ - offset cannot wrap. For example, with size 100, offset 98
  // and 3 bytes, 3 > 2 throws; an empty write at offset 100 passes.
  if (offset > size_ || bytes.size() > size_ - offset) throw std::out_of_range("InPlaceWriter: beyond the file");
  std::memcpy(map_ + offset, bytes.data(), bytes.size());
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  // trunc replaces anything already in the file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The failure is recorded but the test goes on.
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  WriteBytes(path, CrLf(lines));
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    // The test is failed and an empty string stands for the contents.
    return {};
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  // Every line ends in CR LF, the last included: {"A","B"} gives "A\r\nB\r\n", and no lines give
  // an empty string.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> FileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // Gives only the file names, without their folder, and throws when the folder cannot be read.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32
namespace {

std::wstring Wide(const std::string& utf8) {
  // An empty input returns early. Otherwise the first call only measures the wide length and the
  // second fills the string.
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

// One argument quoted as the C runtime splits a command line back into argv.
std::wstring Quoted(const std::wstring& arg) {
  // Only an argument with a blank, tab, newline, vertical tab or quote gets quoted. An empty one
  // is quoted too, so that it still reaches the child as an argument.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes only matter before a quote: n of them followed by a quote become 2n + 1
    // backslashes, so a"b turns into "a\"b".
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

HANDLE OpenForChild(const std::filesystem::path& path, bool write) {
  // The handle is made inheritable. Write mode creates or truncates the file, and read mode needs
  // the file to exist.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(path.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The names of a NAME=VALUE environment entry compare without letter case.
std::wstring VariableName(const std::wstring& entry) {
  // The search for "=" starts at position 1, so an entry whose name begins with "=" keeps that
  // character in its name.
  std::wstring name = entry.substr(0, entry.find(L'=', 1));
  for (wchar_t& c : name) c = static_cast<wchar_t>(::towupper(c));
  return name;
}

// This process's environment with `own` added, replacing any of the same
// name, as the block CreateProcessW takes.
std::wstring EnvironmentBlock(const std::vector<std::string>& own) {
  std::vector<std::wstring> entries;
  for (const std::string& entry : own) entries.push_back(Wide(entry));
  wchar_t* inherited = ::GetEnvironmentStringsW();
  for (const wchar_t* e = inherited; e != nullptr && *e != L'\0'; e += std::wcslen(e) + 1) {
    const std::wstring entry = e;
    // Only the entries from own are compared, so the inherited entries are never checked against
    // each other, and two own entries with one name are both kept.
    const bool replaced = std::any_of(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(own.size()),
                                      [&](const std::wstring& mine) { return VariableName(mine) == VariableName(entry); });
    if (!replaced) entries.push_back(entry);
  }
  if (inherited != nullptr) ::FreeEnvironmentStringsW(inherited);
  std::wstring block;
  // Each entry ends in a NUL and one more NUL ends the block, as CreateProcessW expects.
  for (const std::wstring& entry : entries) block += entry + L'\0';
  block += L'\0';
  return block;
}

}  // namespace

std::intptr_t StartChild(const ChildStart& start, std::string& reason) {
  std::wstring commandLine = Quoted(start.program.wstring());
  for (const std::string& arg : start.args) commandLine += L" " + Quoted(Wide(arg));
  std::wstring environment = EnvironmentBlock(start.environment);

  // Exactly the three standard handles are inherited, so that programs
  // started at the same time from other threads never hold each other's.
  HANDLE handles[3] = {OpenForChild(L"NUL", false), OpenForChild(start.outPath.empty() ? L"NUL" : start.outPath, true),
                       OpenForChild(start.errPath.empty() ? L"NUL" : start.errPath, true)};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles[0];
  startup.StartupInfo.hStdOutput = handles[1];
  startup.StartupInfo.hStdError = handles[2];
  PROCESS_INFORMATION process{};
  BOOL started = FALSE;
  const bool opened = std::none_of(std::begin(handles), std::end(handles),
                                   [](HANDLE h) { return h == INVALID_HANDLE_VALUE; });
  // The handle list limits what is inherited to these three, while the TRUE passed to
  // CreateProcessW is still needed for any inheritance at all.
  if (opened && ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
      ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                                  nullptr)) {
    startup.lpAttributeList = list;
    started = ::CreateProcessW(start.program.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                               CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, environment.data(),
                               start.workingFolder.empty() ? nullptr : start.workingFolder.wstring().c_str(),
                               &startup.StartupInfo, &process);
    ::DeleteProcThreadAttributeList(list);
  }
  // Read before CloseHandle, which could change the last error.
  const DWORD error = ::GetLastError();
  for (HANDLE handle : handles) {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  if (!started) {
    // On failure the result is 0 and reason says why; on success the caller owns the returned
    // process handle.
    reason = "cannot start " + start.program.string() + " (Windows error " + std::to_string(error) + ")";
    return 0;
  }
  ::CloseHandle(process.hThread);
  return reinterpret_cast<std::intptr_t>(process.hProcess);
}

ProcessResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // Output goes to files, not pipes, so a chatty program cannot fill a pipe and stall.
  TempDir scratch;
  ChildStart start;
  start.program = program;
  start.args = args;
  start.outPath = scratch / "out";
  start.errPath = scratch / "err";
  ProcessResult result;
  std::string reason;
  const auto process = reinterpret_cast<HANDLE>(StartChild(start, reason));
  if (process == nullptr) {
    ADD_FAILURE() << reason;
    return result;
  }
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  result.exitCode = static_cast<int>(code);
  // Read before scratch goes out of scope and removes both files.
  result.out = ReadBytes(start.outPath);
  result.err = ReadBytes(start.errPath);
  return result;
}

#else
namespace {

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

}  // namespace

ProcessResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // Output goes to files, not pipes, so a chatty program cannot fill a pipe and stall.
  TempDir scratch;
  std::string outPath = (scratch / "out").string();
  std::string errPath = (scratch / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's input is /dev/null, so it never waits for input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The argv pointers point into all, which outlives the spawn; argv[0] is the program's own path.
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);

  ProcessResult result;
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno.
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return result;
  }
  int status = 0;
  // A wait broken by a signal is started again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // exitCode is set only on a normal exit and signal only when a signal ended the child.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  int outFd = ::open(outPath.c_str(), O_RDONLY);
  int errFd = ::open(errPath.c_str(), O_RDONLY);
  result.out = ReadAll(outFd);
  result.err = ReadAll(errFd);
  ::close(outFd);
  ::close(errFd);
  return result;
}

#endif

}  // namespace trelvane::test_support
