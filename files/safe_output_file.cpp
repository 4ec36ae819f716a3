#include "files/safe_output_file.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/file_error.h"
#include "files/posix_file.h"

namespace trelvane {
namespace {

// "alice (1000)", or the number alone for a user the system has no name for.
std::string UserText(uid_t user) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
  const std::string number = std::to_string(user);
  return found != nullptr ? std::string(found->pw_name) + " (" + number + ")" : number;
}

std::string GroupText(gid_t group) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  ::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
  const std::string number = std::to_string(group);
  return found != nullptr ? std::string(found->gr_name) + " (" + number + ")" : number;
}

// Gives the new file `owner`, unless it has it already. Returns the reason
// it cannot be given, or an empty text.
std::string GiveOwner(int fd, const FileOwner& owner, std::optional<mode_t> rights) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ErrorText(errno);
  if (st.st_uid == owner.user && st.st_gid == owner.group) return {};
  if (::fchown(fd, owner.user, owner.group) != 0) {
    const int error = errno;
    std::string reason = "it would belong to";
    if (st.st_uid != owner.user) {
      reason += " user " + UserText(st.st_uid) + " instead of user " + UserText(owner.user);
    }
    if (st.st_uid != owner.user && st.st_gid != owner.group) reason += " and to";
    if (st.st_gid != owner.group) {
      reason += " group " + GroupText(st.st_gid) + " instead of group " + GroupText(owner.group);
    }
    return reason + ", and the owner cannot be kept: " + ErrorText(error);
  }
  // A change of owner may clear the set-id bits; the rights stay as asked.
  if (rights) ::fchmod(fd, *rights);
  return {};
}

}  // namespace

SafeOutputFile::SafeOutputFile(std::filesystem::path target, std::optional<mode_t> rights,
                               std::optional<FileOwner> owner)
    : target_(std::move(target)) {
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw FileError(target_, "write", "a folder of that name is in the way");
  }
  const int fd = CreatePartFile(target_, rights ? 0600 : 0666, temporary_);
  if (rights) ::fchmod(fd, *rights);
  if (!StateOfDescriptor(fd, created_)) {
    const int error = errno;
    ::close(fd);
    RemoveQuietly(temporary_);
    throw FileError::FromErrno(target_, "write", error);
  }
  if (owner) {
    if (std::string refusal = GiveOwner(fd, *owner, rights); !refusal.empty()) {
      ::close(fd);
      RemoveQuietly(temporary_);
      throw FileError(target_, "write", refusal);
    }
  }
  try {
    writer_ = std::make_unique<LineWriter>(fd, target_);
  } catch (...) {
    RemoveQuietly(temporary_);  // the writer closed the descriptor
    throw;
  }
}

SafeOutputFile::~SafeOutputFile() {
  if (!committed_) {
    writer_->Abandon();
    RemoveQuietly(temporary_);
  }
}

void SafeOutputFile::SyncToDisk() {
  if (synced_) return;
  writer_->SyncAndClose();
  synced_ = true;
}

void SafeOutputFile::Commit(FolderFlush folderFlush, Existing existing) {
  SyncToDisk();
  if (existing == Existing::kKeep) {
    RenameWithoutReplacing(temporary_, target_);
  } else {
    ReplaceFile(temporary_, target_);
  }
  committed_ = true;
  if (folderFlush == FolderFlush::kNow) SyncFolder(target_.parent_path());
}

}  // namespace trelvane
