#pragma once

// The one place where the plain-C++ libraries meet the operating system.
// Everything the file layer, the line index, the conversion run, Modify,
// Delete and the command line ask of the system goes through these calls;
// platform_posix.cpp implements them with POSIX, and a Windows version sits
// beside it in the same form. The types here name nothing of either system.
//
// Calls that throw throw FileError (files/file_error.h): it names the file
// the user knows and carries the system's own text as its reason. A call
// whose failure the caller weighs itself returns false instead and, when
// asked, hands back that text.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_error.h"

namespace trelvane {

class CancelToken;

namespace platform {

// An open file or folder of the system: a descriptor on POSIX, a HANDLE on
// Windows (whose INVALID_HANDLE_VALUE is -1 as well). Moves, never copies,
// and closes quietly when it goes; Close() reports what closing found.
class NativeFile {
 public:
  using Handle = std::intptr_t;
  static constexpr Handle kNone = -1;

  NativeFile() = default;
  explicit NativeFile(Handle handle) noexcept : handle_(handle) {}
  NativeFile(NativeFile&& other) noexcept : handle_(other.Release()) {}
  NativeFile& operator=(NativeFile&& other) noexcept;
  ~NativeFile();
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;

  bool IsOpen() const noexcept { return handle_ != kNone; }
  Handle handle() const noexcept { return handle_; }
  // Hands the handle over to the caller; this object is closed afterwards.
  Handle Release() noexcept {
    const Handle handle = handle_;
    handle_ = kNone;
    return handle;
  }

 private:
  Handle handle_ = kNone;
};

// Permission bits as POSIX numbers them (0644, 04755, ...), whatever the
// system: on one without them, the implementation maps its own flags onto
// these (a read-only file lacks the write bits).
using Rights = std::uint32_t;
constexpr Rights kAllRights = 07777;   // every bit a Rights value may hold
constexpr Rights kOwnerWrite = 0200;   // the owner may write the file

enum class FileKind { kRegular, kFolder, kLink, kOther };

// Thrown by the calls that make a new name when something bears it already;
// the reason is the system's "File exists". A caller that picked the name at
// random picks another.
class NameTaken : public FileError {
 public:
  using FileError::FileError;
};

// Which file a path or an open file is and what state it is in.
struct FileState {
  // Together they name one file on the machine, whatever path leads to it:
  // the device and inode on POSIX, the volume serial and file index on Windows.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  // Nanoseconds since the system's epoch: the last write of the bytes, and
  // the last change of the bytes or of what is kept about the file.
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  FileKind kind = FileKind::kOther;
  Rights rights = 0;
  std::uint64_t links = 0;
  // The owning user and group by number; 0 where the system has none.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;

  // The same file: links and other spellings of the path included.
  bool SameFileAs(const FileState& other) const { return device == other.device && inode == other.inode; }
  // The same file with the same size and modification and change times.
  bool Unchanged(const FileState& other) const {
    return SameFileAs(other) && size == other.size && modified == other.modified && changed == other.changed;
  }
};

// --- Reading -----------------------------------------------------------------

// Opens `path` for reading and makes sure it is a regular file, without ever
// blocking on a FIFO or a device, and tells the system it will be read from
// start to end. Fills `state` when given. Throws FileError ("open"): "it is a
// folder, not a file", "it is not a regular file", or the system's reason.
NativeFile OpenForReading(const std::filesystem::path& path, FileState* state = nullptr);

// Reads up to `bytes` bytes at `offset` into `into`, without moving any
// shared position, so several readers can pass over one open file. Returns
// how many came, 0 only at the end of the file. Throws FileError naming
// `path` ("read").
std::size_t ReadAt(const NativeFile& file, char* into, std::size_t bytes, std::uint64_t offset,
                   const std::filesystem::path& path);

// --- Writing -----------------------------------------------------------------

// Creates `path` as a new, empty file with `rights` (less what the user's
// defaults take away), open for writing. A file, folder or link that bears
// the name already is never followed: the call throws NameTaken. Throws
// FileError naming `path` ("create").
NativeFile CreateNew(const std::filesystem::path& path, Rights rights);

// Writes all of `bytes`, however many calls it takes. Throws FileError
// naming `path` ("write").
void WriteAll(const NativeFile& file, const char* bytes, std::size_t size, const std::filesystem::path& path);

// Asks the system to start writing `length` bytes from `offset` to the disk,
// without waiting: only a hint, so that a flush at the end waits for the
// last stretch alone. A failure comes back from FlushToDisk.
void StartWriteBack(const NativeFile& file, std::uint64_t offset, std::uint64_t length) noexcept;

// Waits until the file's bytes are on the disk. A file system that cannot
// flush (read-only, or of a kind without it) counts as flushed. Throws
// FileError naming `path` ("flush to disk").
void FlushToDisk(const NativeFile& file, const std::filesystem::path& path);

// Closes the file, which stays closed whatever happens. A late write error
// the system reports here throws FileError naming `path` ("close").
void Close(NativeFile& file, const std::filesystem::path& path);

// Closes the file and ignores every failure: for files being thrown away.
void CloseQuietly(NativeFile& file) noexcept;

// Both systems close a NativeFile the same way: quietly, through the call above.
inline NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly(*this);
    handle_ = other.Release();
  }
  return *this;
}

inline NativeFile::~NativeFile() { CloseQuietly(*this); }

// An output that takes everything and keeps nothing, for a run that only
// checks; NullOutputPath() names it in messages. Throws FileError.
NativeFile OpenNullOutput();
const std::filesystem::path& NullOutputPath();

// --- What a file is, and who owns it -----------------------------------------

// The state of the open file; false, with the system's reason in `reason`
// when given, when the system cannot say.
bool StateOf(const NativeFile& file, FileState& state, std::string* reason = nullptr);

// Whether a symbolic link on the way is looked through or looked at.
enum class Links { kFollow, kDoNotFollow };

// The state of what `path` names; false, with the system's reason in
// `reason` when given, when it names nothing or cannot be looked at.
bool StateOfPath(const std::filesystem::path& path, Links links, FileState& state, std::string* reason = nullptr);

// StateOfPath for a caller that must tell a path naming nothing (kMissing:
// no such file, or a folder on the way is gone) from a look that failed
// (kFailed: the disk or the rights), whose reason goes to `reason`.
enum class Found { kYes, kMissing, kFailed };
Found LookAt(const std::filesystem::path& path, Links links, FileState& state, std::string* reason = nullptr);

// Gives the open file `rights`; false, with the reason, when it cannot.
bool SetRights(const NativeFile& file, Rights rights, std::string* reason = nullptr);

// Gives the open file `owner` and `group`; false, with the reason, when it
// cannot (a user may not give a file away). A set-id bit may go with it.
bool SetOwner(const NativeFile& file, std::uint32_t owner, std::uint32_t group, std::string* reason = nullptr);

// "alice (1000)", or the number alone for a user or group the system has no
// name for: how a message shows an owner.
std::string UserText(std::uint32_t user);
std::string GroupText(std::uint32_t group);

// --- Names in a folder -------------------------------------------------------

// Renames `from` to `to`, replacing `to` in one step. Throws FileError
// naming `to` ("replace").
void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to` only while no file bears the name `to`: a file that
// appears there meanwhile is never replaced, and the call fails with the
// system's "File exists". Where the file system cannot refuse in the rename
// itself, a hard link (which cannot replace either) takes the new name and
// the old one goes; where there are no hard links, a look first is the best
// there is. Throws NameTaken or FileError naming `to` ("create").
void RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives `file` the second name `second`, so that its bytes outlive a rename
// over `file`. Where the file system has no hard links, a copy flushed to
// the disk, with the file's rights and, where it may, its owner, takes the
// name. Throws NameTaken when `second` is taken, and FileError; both name
// `file` ("keep a copy of"; "open", "read" or "create" for the copy).
void KeepSecondName(const std::filesystem::path& file, const std::filesystem::path& second);

// Removes the name `path` (a file or a link; never a folder). Throws
// FileError naming `path` ("remove").
void Remove(const std::filesystem::path& path);

// Removes a name, ignoring every failure; for temporary files being thrown away.
void RemoveQuietly(const std::filesystem::path& path) noexcept;

// Flushes a folder's list of names to the disk, so that a rename in it
// survives a power cut; an empty path is the current folder. A file system
// that cannot flush a folder counts as flushed. Throws FileError naming the
// folder ("flush the folder").
void SyncFolder(const std::filesystem::path& folder);

// A folder opened to be locked against every other process that locks it;
// the lock, once taken, is held until the handle is closed, also when the
// process dies. An empty path is the current folder. Throws FileError naming
// the folder ("lock") when it cannot be opened.
NativeFile OpenFolderToLock(const std::filesystem::path& folder);

// One try at the folder's exclusive lock, never waiting: kHeld, kBusy while
// another process holds it, or kUnavailable where the file system has no
// locks (a network share, say), with the system's reason in `reason`.
enum class LockTry { kHeld, kBusy, kUnavailable };
LockTry TryLockFolder(const NativeFile& folder, std::string& reason);

// --- What differs by system ---------------------------------------------------

#ifdef _WIN32
// The calls on one file handle wait for each other: a flush on another
// thread would hold the writing up and gain nothing.
inline constexpr bool kFlushWhileWriting = false;
// "\\" separates folders and is never part of a name.
inline constexpr bool kBackslashSeparates = true;
// A file open for reading cannot always be replaced (ReplaceFile): only
// where Windows renames with POSIX semantics (Windows 10 1607 and later, on
// NTFS) does it go; elsewhere (an older Windows, FAT, a network share, Wine)
// the open file blocks the replace. A file shown for a long time (a
// program in a viewer) is therefore opened for each read and let go.
inline constexpr bool kHoldFilesWhileShown = false;
#else
inline constexpr bool kFlushWhileWriting = true;
inline constexpr bool kBackslashSeparates = false;
inline constexpr bool kHoldFilesWhileShown = true;
#endif

// Why this system cannot hold a file called `name` (one name, no folder),
// or an empty text when it can (Windows refuses device names and some
// characters; POSIX takes any name the other checks let through).
std::string OutputNameRefusal(std::string_view name);

// Allocates `bytes` aligned to `alignment`, or null; freed by FreeAligned.
char* AllocateAligned(std::size_t alignment, std::size_t bytes);
void FreeAligned(char* bytes);

// --- The running program -----------------------------------------------------

// The program's arguments as UTF-8, the program's name first: on Windows
// taken from the UTF-16 command line (argv holds them in the ANSI code page,
// which turns any letter outside it into "?"), elsewhere argv as it is.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Makes standard output and error take bytes as they are (no CR added
// before LF) and shows them as UTF-8 where a console would not.
void UseUtf8ByteOutput();

// The running program's own file, or an empty path where the system cannot say.
std::filesystem::path RunningProgramPath();

// Whether standard error goes to a terminal a person watches.
bool StandardErrorIsTerminal();

// From InstallStopHandlers to RemoveStopHandlers, the requests to stop the
// program from outside (Ctrl-C, the terminal closing, a polite kill: SIGINT,
// SIGHUP and SIGTERM on POSIX) raise `token` instead of ending it. The first
// request is kept for StopExitStatus. One installation at a time.
void InstallStopHandlers(CancelToken& token);
void RemoveStopHandlers();

// The exit status of a program stopped that way, as a shell reports one that
// the request ended: 128 and the signal's number (130 for Ctrl-C, 143 for a
// kill); Ctrl-C's when no request came since InstallStopHandlers.
int StopExitStatus();

}  // namespace platform
}  // namespace trelvane
