// The platform calls of platform.h on Windows, over HANDLEs and the wide
// (UTF-16) file calls, so every name the file system can hold can be opened.
//
// Choices where Windows differs from POSIX:
// - Paths go to the system as wide strings made absolute; one of 240
//   characters or more is given the \\?\ prefix (\\?\UNC\ for a share), so
//   folders deeper than the old 260-character limit work.
// - Files are opened with FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE:
//   other readers get in, and another program may replace or remove a file
//   being read, which the reader then sees as on POSIX (the identity or the
//   times changed).
// - A replace is first the POSIX-semantics rename of Windows 10 1607 and
//   later (SetFileInformationByHandle, FileRenameInfoEx with
//   FILE_RENAME_FLAG_POSIX_SEMANTICS | FILE_RENAME_FLAG_REPLACE_IF_EXISTS),
//   which replaces a file a reader holds open as POSIX does; where that is
//   refused (an older Windows, a file system without it, Wine), it is
//   MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). Either
//   way the file was flushed (FlushFileBuffers) by the caller: the old
//   program or the new one, never half of either. A rename that must not replace is
//   MoveFileExW without MOVEFILE_REPLACE_EXISTING, which fails when the name
//   is taken. A read-only target is replaced or removed as POSIX does
//   (where only the folder's rights count): its read-only flag is lifted for
//   the call and put back when the call fails.
// - Identity is the volume serial number and the file index; the times are
//   the last write and the change time (FileBasicInfo); the rights are 0666,
//   or 0444 for a read-only file (0777 and 0555 for folders); there are no
//   numeric owners, so owner and group are 0.
// - The folder lock: Windows cannot lock a folder itself, and a lock file in
//   the folder would show in every listing. The lock is LockFileEx on a
//   small file named after the folder's identity (volume serial and file
//   index) in %ProgramData%\Trelvane\locks (the temporary folder when that
//   cannot be made): every spelling of the folder's path takes the same
//   lock, and the system releases it when the handle closes or the process
//   dies. Its limit: it guards against the Trelvane processes of the same
//   machine only, not against one on another computer writing to the same
//   network share. Where no lock file can be made, the folder is open all
//   the same and `locked` is false.
// - Stop requests come from SetConsoleCtrlHandler: Ctrl+C (exit status 130,
//   as 128 + SIGINT), Ctrl+Break (149, as 128 + SIGBREAK) and the console
//   window closing, a log-off or a shutdown (129, as 128 + SIGHUP). All
//   raise the CancelToken. For the last three Windows ends the process a few
//   seconds after the handler is called (about 5 s for a closed window), so
//   the handler keeps the process alive while the program stops the run and
//   removes its hidden files; a run that needs longer is cut off there,
//   leaving at worst a hidden part file, never a half program.
// - The null output is "NUL". The running program is GetModuleFileNameW's.
//   Standard error is a terminal when GetConsoleMode accepts its handle.
// - A folder's list of names cannot be flushed by a program without
//   administrator rights; renames are made with MOVEFILE_WRITE_THROUGH
//   instead, and SyncFolder only checks that the folder opens.
// - A reason the system gives is worded as on POSIX where there is a
//   match (so messages read the same on both systems), else Windows's own.

#include "files/platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#undef ReplaceFile  // windows.h names ReplaceFileW so; platform.h has its own

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "files/cancel.h"
#include "files/file_error.h"
#include "files/path_text.h"
#include "files/windows_names.h"

namespace trelvane {

FileError FileError::FromErrno(const std::filesystem::path& path, const std::string& action, int error) {
  return FileError(path, action, std::strerror(error));
}

namespace platform {
namespace {

HANDLE H(const NativeFile& file) { return reinterpret_cast<HANDLE>(file.handle()); }
NativeFile::Handle FromHandle(HANDLE handle) { return reinterpret_cast<NativeFile::Handle>(handle); }

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                        nullptr);
  return text;
}

// The system's text for a Win32 error, worded as POSIX words it where the
// two mean the same.
std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return std::strerror(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::strerror(EEXIST);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::strerror(ENOSPC);
    case ERROR_WRITE_PROTECT:
      return "Read-only file system";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "it is in use by another program";
    case ERROR_FILENAME_EXCED_RANGE:
      return std::strerror(ENAMETOOLONG);
    case ERROR_DIRECTORY:
      return std::strerror(ENOTDIR);
    default:
      break;
  }
  wchar_t* buffer = nullptr;
  const DWORD size = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = size != 0 && buffer != nullptr ? std::wstring(buffer, size) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
    text.pop_back();
  }
  return text.empty() ? "Windows error " + std::to_string(error) : Utf8(text);
}

FileError Win32Error(const std::filesystem::path& path, const std::string& action, DWORD error) {
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return NameTaken(path, action, ErrorText(error));
  return FileError(path, action, ErrorText(error));
}

[[noreturn]] void ThrowLast(const std::filesystem::path& path, const std::string& action) {
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) throw NameTaken(path, action, ErrorText(error));
  throw FileError(path, action, ErrorText(error));
}

bool Failed(std::string* reason, DWORD error) {
  if (reason != nullptr) *reason = ErrorText(error);
  return false;
}

// The path as the wide calls take it: "/" turned to "\", made absolute, and
// with the \\?\ prefix when it is long. A device path (\\.\...) or one with
// the prefix already goes as it is.
std::wstring Native(const std::filesystem::path& path) {
  std::wstring wide = path.wstring();
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (wide.empty()) wide = L".";
  if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return wide;
  full.resize(got);
  if (full.size() < 240 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// 100-nanosecond ticks since 1601 as nanoseconds.
std::int64_t Nanoseconds(std::int64_t ticks) { return ticks * 100; }
std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

Rights RightsFrom(DWORD attributes) {
  Rights rights = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0777 : 0666;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) rights &= ~Rights{0222};
  return rights;
}

bool StateOfHandle(HANDLE handle, bool lookAtLinks, FileState& state, DWORD& error) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    error = ::GetLastError();
    return false;
  }
  FileState result;
  result.device = info.dwVolumeSerialNumber;
  result.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  result.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  result.modified = Nanoseconds(Ticks(info.ftLastWriteTime));
  FILE_BASIC_INFO basic{};
  result.changed = ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
                           basic.ChangeTime.QuadPart != 0
                       ? Nanoseconds(basic.ChangeTime.QuadPart)
                       : result.modified;
  const DWORD attributes = info.dwFileAttributes;
  if (lookAtLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    result.kind = FileKind::kLink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.kind = FileKind::kFolder;
  } else {
    result.kind = ::GetFileType(handle) == FILE_TYPE_DISK ? FileKind::kRegular : FileKind::kOther;
  }
  result.rights = RightsFrom(attributes);
  result.links = info.nNumberOfLinks;
  state = result;
  return true;
}

// Runs `call` with the read-only flag of `path` lifted when the system
// refused it for that flag, and puts the flag back when it fails again.
template <typename Call>
bool WithReadOnlyLifted(const std::wstring& path, Call call) {
  if (call()) return true;
  const DWORD error = ::GetLastError();
  if (error != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::SetLastError(error);
    return false;
  }
  if (!::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    ::SetLastError(error);
    return false;
  }
  if (call()) return true;
  const DWORD again = ::GetLastError();
  ::SetFileAttributesW(path.c_str(), attributes);
  ::SetLastError(again);
  return false;
}

// FILE_RENAME_INFO with the flags of Windows 10 1607 and later, and the
// class that takes them (FileRenameInfoEx), spelled out here so that the
// build does not hinge on the SDK's idea of the target version.
struct RenameInfoEx {
  DWORD flags;
  HANDLE rootDirectory;
  DWORD fileNameLength;
  WCHAR fileName[1];
};
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// Renames `source` over `target` with POSIX semantics: the name moves to the
// new file even while the old one is open (by a reader that shares delete,
// as a viewer does), and that reader keeps the old bytes, as on POSIX. False
// where the system or the file system refuses (Windows before 10 1607, FAT,
// network shares, Wine, a target held without delete sharing or read-only):
// the caller then takes the classic way, which names the failure.
bool PosixReplace(const std::wstring& source, const std::wstring& target) {
  const HANDLE file = ::CreateFileW(source.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::size_t nameBytes = target.size() * sizeof(WCHAR);
  std::vector<unsigned char> buffer(sizeof(RenameInfoEx) + nameBytes, 0);
  auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
  info->flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  info->rootDirectory = nullptr;
  info->fileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->fileName, target.data(), nameBytes);
  const BOOL renamed =
      ::SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
  ::CloseHandle(file);
  return renamed != 0;
}

// Errors of CreateHardLinkW that mean the file system has no hard links.
bool NoHardLinksHere(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED ||
         error == ERROR_NOT_SAME_DEVICE;
}

// KeepSecondName where the file system has no hard links: a flushed copy.
void CopyUnderName(const std::filesystem::path& file, const std::filesystem::path& second) {
  FileState state;
  NativeFile in = OpenForReading(file, &state);
  NativeFile out;
  try {
    out = CreateNew(second, state.rights | kOwnerWrite);
  } catch (const NameTaken& taken) {
    throw NameTaken(file, "create", taken.reason());
  } catch (const FileError& error) {
    throw FileError(file, "create", error.reason());
  }
  try {
    std::vector<char> buffer(256 * 1024);
    std::uint64_t offset = 0;
    for (;;) {
      const std::size_t got = ReadAt(in, buffer.data(), buffer.size(), offset, file);
      if (got == 0) break;
      try {
        WriteAll(out, buffer.data(), got, file);
      } catch (const FileError& error) {
        throw FileError(file, "keep a copy of", error.reason());
      }
      offset += got;
    }
    if (!::FlushFileBuffers(H(out))) ThrowLast(file, "keep a copy of");
    // Its rights are kept, or there is no copy: put back, it would lose them.
    if (std::string why; !SetRights(out, state.rights, &why)) throw FileError(file, "keep a copy of", why);
  } catch (...) {
    CloseQuietly(in);
    CloseQuietly(out);
    RemoveQuietly(second);
    throw;
  }
  CloseQuietly(in);
  if (!::CloseHandle(reinterpret_cast<HANDLE>(out.Release()))) {
    const DWORD error = ::GetLastError();
    RemoveQuietly(second);
    throw Win32Error(file, "keep a copy of", error);
  }
}

// Opens a folder for looking at it (not for listing or changing it).
HANDLE OpenFolder(const std::filesystem::path& folder) {
  return ::CreateFileW(Native(folder).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

// --- Reading -----------------------------------------------------------------

NativeFile OpenForReading(const std::filesystem::path& path, FileState* state) {
  // Backup semantics let a folder open, so that it can be named as one.
  const HANDLE handle = ::CreateFileW(Native(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLast(path, "open");
  NativeFile file(FromHandle(handle));
  if (::GetFileType(handle) != FILE_TYPE_DISK) throw FileError(path, "open", "it is not a regular file");
  FileState st;
  DWORD error = 0;
  if (!StateOfHandle(handle, false, st, error)) throw Win32Error(path, "open", error);
  if (st.kind != FileKind::kRegular) {
    throw FileError(path, "open", st.kind == FileKind::kFolder ? "it is a folder, not a file" : "it is not a regular file");
  }
  if (state != nullptr) *state = st;
  return file;
}

std::size_t ReadAt(const NativeFile& file, char* into, std::size_t bytes, std::uint64_t offset,
                   const std::filesystem::path& path) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes, std::size_t{1} << 30));
  if (!::ReadFile(H(file), into, ask, &got, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    throw Win32Error(path, "read", error);
  }
  return got;
}

// --- Writing -----------------------------------------------------------------

NativeFile CreateNew(const std::filesystem::path& path, Rights rights) {
  // The read-only flag is set once the bytes are written (SetRights), as a
  // file created read-only could not be replaced or removed plainly.
  (void)rights;
  const HANDLE handle =
      ::CreateFileW(Native(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLast(path, "create");
  return NativeFile(FromHandle(handle));
}

void WriteAll(const NativeFile& file, const char* bytes, std::size_t size, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size - done, std::size_t{1} << 30));
    DWORD put = 0;
    if (!::WriteFile(H(file), bytes + done, ask, &put, nullptr)) ThrowLast(path, "write");
    if (put == 0) throw FileError(path, "write", std::strerror(ENOSPC));
    done += put;
  }
}

void StartWriteBack(const NativeFile& file, std::uint64_t offset, std::uint64_t length) noexcept {
  // Windows has no hint of this kind; FlushFileBuffers at the end writes it all.
  (void)file;
  (void)offset;
  (void)length;
}

void FlushToDisk(const NativeFile& file, const std::filesystem::path& path) {
  if (::FlushFileBuffers(H(file))) return;
  const DWORD error = ::GetLastError();
  // The null device and file systems that cannot flush count as flushed.
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_HANDLE ||
      error == ERROR_WRITE_PROTECT) {
    return;
  }
  throw Win32Error(path, "flush to disk", error);
}

void Close(NativeFile& file, const std::filesystem::path& path) {
  if (!::CloseHandle(reinterpret_cast<HANDLE>(file.Release()))) ThrowLast(path, "close");
}

void CloseQuietly(NativeFile& file) noexcept {
  if (file.IsOpen()) ::CloseHandle(reinterpret_cast<HANDLE>(file.Release()));
}

const std::filesystem::path& NullOutputPath() {
  static const std::filesystem::path null("NUL");
  return null;
}

NativeFile OpenNullOutput() {
  const HANDLE handle = ::CreateFileW(L"\\\\.\\NUL", GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLast(NullOutputPath(), "open");
  return NativeFile(FromHandle(handle));
}

// --- What a file is, and who owns it -----------------------------------------

bool StateOf(const NativeFile& file, FileState& state, std::string* reason) {
  DWORD error = 0;
  if (!StateOfHandle(H(file), false, state, error)) return Failed(reason, error);
  return true;
}

Found LookAt(const std::filesystem::path& path, Links links, FileState& state, std::string* reason) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (links == Links::kDoNotFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  const HANDLE handle =
      ::CreateFileW(Native(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    Failed(reason, error);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Found::kMissing : Found::kFailed;
  }
  DWORD error = 0;
  const bool known = StateOfHandle(handle, links == Links::kDoNotFollow, state, error);
  ::CloseHandle(handle);
  if (known) return Found::kYes;
  Failed(reason, error);
  return Found::kFailed;
}

bool StateOfPath(const std::filesystem::path& path, Links links, FileState& state, std::string* reason) {
  return LookAt(path, links, state, reason) == Found::kYes;
}

bool SetRights(const NativeFile& file, Rights rights, std::string* reason) {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(H(file), FileBasicInfo, &basic, sizeof basic)) {
    return Failed(reason, ::GetLastError());
  }
  DWORD attributes = basic.FileAttributes;
  if ((rights & kOwnerWrite) == 0) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  } else {
    attributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
  }
  if (attributes == basic.FileAttributes) return true;
  FILE_BASIC_INFO change{};  // zero times: leave them as they are
  change.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!::SetFileInformationByHandle(H(file), FileBasicInfo, &change, sizeof change)) {
    return Failed(reason, ::GetLastError());
  }
  return true;
}

bool SetOwner(const NativeFile& file, std::uint32_t owner, std::uint32_t group, std::string* reason) {
  (void)file;
  // Files here have no numeric owners; 0 is what StateOf reports for all.
  if (owner == 0 && group == 0) return true;
  if (reason != nullptr) *reason = "Windows has no numeric owners";
  return false;
}

std::string UserText(std::uint32_t user) { return std::to_string(user); }
std::string GroupText(std::uint32_t group) { return std::to_string(group); }

// --- Names in a folder -------------------------------------------------------

void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::wstring source = Native(from);
  const std::wstring target = Native(to);
  if (PosixReplace(source, target)) return;
  const auto move = [&] {
    return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  };
  // Windows cannot put a file in place of one that is open, even for
  // reading with every sharing right: a virus scanner, an indexer, or a
  // Modify reading the program may hold it for a moment, so the replace is
  // tried for about a second before it fails.
  for (int attempt = 0;; ++attempt) {
    if (WithReadOnlyLifted(target, move)) return;
    const DWORD error = ::GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (held && attempt < 20) {
      ::Sleep(50);
      continue;
    }
    if (!held) throw Win32Error(to, "replace", error);
    throw FileError(to, "replace", ErrorText(error) + " (it may be open in another program, a viewer perhaps: "
                                                      "Windows cannot replace an open file)");
  }
}

void RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::MoveFileExW(Native(from).c_str(), Native(to).c_str(), MOVEFILE_WRITE_THROUGH)) return;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) throw NameTaken(to, "create", ErrorText(error));
  throw Win32Error(to, "create", error);
}

void KeepSecondName(const std::filesystem::path& file, const std::filesystem::path& second) {
  if (::CreateHardLinkW(Native(second).c_str(), Native(file).c_str(), nullptr)) return;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
    throw NameTaken(file, "keep a copy of", ErrorText(error));
  }
  if (NoHardLinksHere(error)) return CopyUnderName(file, second);
  throw Win32Error(file, "keep a copy of", error);
}

void Remove(const std::filesystem::path& path) {
  const std::wstring name = Native(path);
  if (!WithReadOnlyLifted(name, [&] { return ::DeleteFileW(name.c_str()) != 0; })) ThrowLast(path, "remove");
}

void RemoveQuietly(const std::filesystem::path& path) noexcept {
  try {
    const std::wstring name = Native(path);
    WithReadOnlyLifted(name, [&] { return ::DeleteFileW(name.c_str()) != 0; });
  } catch (...) {
  }
}

void SyncFolder(const std::filesystem::path& folder) {
  const std::filesystem::path& dir = folder.empty() ? std::filesystem::path(".") : folder;
  const HANDLE handle = OpenFolder(dir);
  if (handle == INVALID_HANDLE_VALUE) ThrowLast(dir, "flush the folder");
  ::CloseHandle(handle);
}

NativeFile OpenFolderToLock(const std::filesystem::path& folder) {
  // LockFileEx takes no folder: the lock is taken on a small file named
  // after the folder's identity (volume serial and file index), kept out of
  // the user's folders. Where none can be made, the folder itself is handed
  // back, and TryLockFolder says it cannot be locked.
  const std::filesystem::path& dir = folder.empty() ? std::filesystem::path(".") : folder;
  const HANDLE opened = OpenFolder(dir);
  if (opened == INVALID_HANDLE_VALUE) ThrowLast(dir, "lock");
  NativeFile folderHandle(FromHandle(opened));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(opened, &info)) return folderHandle;
  wchar_t name[64];
  swprintf(name, 64, L"%08lx-%08lx%08lx.lock", static_cast<unsigned long>(info.dwVolumeSerialNumber),
           static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));

  std::vector<std::wstring> places;
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = ::GetEnvironmentVariableW(L"ProgramData", buffer, MAX_PATH);
  if (length > 0 && length < MAX_PATH) places.push_back(std::wstring(buffer, length) + L"\\Trelvane\\locks");
  length = ::GetTempPathW(MAX_PATH, buffer);
  if (length > 0 && length < MAX_PATH) places.push_back(std::wstring(buffer, length) + L"Trelvane-locks");
  for (const std::wstring& place : places) {
    ::CreateDirectoryW(place.substr(0, place.rfind(L'\\')).c_str(), nullptr);
    ::CreateDirectoryW(place.c_str(), nullptr);
    const std::wstring path = place + L"\\" + name;
    const HANDLE lockFile = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lockFile != INVALID_HANDLE_VALUE) return NativeFile(FromHandle(lockFile));
  }
  return folderHandle;
}

LockTry TryLockFolder(const NativeFile& folder, std::string& reason) {
  OVERLAPPED whole{};
  if (::LockFileEx(reinterpret_cast<HANDLE>(folder.handle()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   1, 0, &whole)) {
    return LockTry::kHeld;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockTry::kBusy;
  reason = ErrorText(error);
  return LockTry::kUnavailable;
}

// --- The running program -----------------------------------------------------

std::filesystem::path RunningProgramPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return {};
    if (got < buffer.size()) {
      buffer.resize(got);
      break;
    }
    if (buffer.size() > 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) return std::filesystem::path(L"\\\\" + buffer.substr(8));
  if (buffer.rfind(L"\\\\?\\", 0) == 0) return std::filesystem::path(buffer.substr(4));
  return std::filesystem::path(buffer);
}

std::string OutputNameRefusal(std::string_view name) { return WindowsNameRefusal(name); }

char* AllocateAligned(std::size_t alignment, std::size_t bytes) {
  return static_cast<char*>(_aligned_malloc(bytes, alignment));  // no aligned_alloc in its C runtime
}
void FreeAligned(char* bytes) { _aligned_free(bytes); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) {
    const int length = static_cast<int>(std::wcslen(wide[i]));
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide[i], length, utf8.data(), size, nullptr, nullptr);
    arguments.push_back(std::move(utf8));
  }
  if (wide != nullptr) ::LocalFree(wide);
  if (arguments.empty()) arguments.assign(argv, argv + argc);
  return arguments;
}

void UseUtf8ByteOutput() {
  // The same bytes as on Linux: lines end in LF, not CR LF, on both outputs,
  // and names are UTF-8, which the console is told to show as such.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

namespace {

// The statuses a stop request leaves, as a POSIX shell would show them.
constexpr int kStopCtrlC = 128 + 2;      // SIGINT
constexpr int kStopCtrlBreak = 128 + 21;  // SIGBREAK
constexpr int kStopClosed = 128 + 1;     // SIGHUP: the console went away

std::atomic<CancelToken*> gStopToken{nullptr};
std::atomic<int> gStopStatus{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int status = 0;
  switch (event) {
    case CTRL_C_EVENT:
      status = kStopCtrlC;
      break;
    case CTRL_BREAK_EVENT:
      status = kStopCtrlBreak;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      status = kStopClosed;
      break;
    default:
      return FALSE;
  }
  int none = 0;
  gStopStatus.compare_exchange_strong(none, status);
  CancelToken* token = gStopToken.load();
  if (token == nullptr) return FALSE;
  token->Request();
  if (status == kStopClosed) {
    // Windows ends the process as soon as this returns: wait here instead,
    // so the run can stop cleanly until the process exits or the system's
    // few seconds are up.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void InstallStopHandlers(CancelToken& token) {
  gStopStatus.store(0);
  gStopToken.store(&token);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void RemoveStopHandlers() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  gStopToken.store(nullptr);
}

int StopExitStatus() {
  const int status = gStopStatus.load();
  return status != 0 ? status : kStopCtrlC;
}

}  // namespace platform

std::filesystem::path PathOfText(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
  return std::filesystem::path(std::move(wide));
}

}  // namespace trelvane
