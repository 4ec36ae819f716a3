#include "files/safe_output_file.h"

#include <cstdio>
#include <string>

#include "files/file_error.h"
#include "files/part_names.h"

namespace trelvane {
namespace {

// Gives the new file `rights`. Returns the reason they cannot be given, or
// an empty text: a rewritten program that would end up with other rights
// than the old one (mode 0600 where it was 0644, say) is not written.
std::string GiveRights(const platform::NativeFile& file, platform::Rights rights) {
  std::string error;
  if (platform::SetRights(file, rights, &error)) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(rights & platform::kAllRights));
  return std::string("its rights (mode ") + mode + ") cannot be kept: " + error;
}

// Gives the new file `owner`, unless it has it already. Returns the reason
// it cannot be given, or an empty text.
std::string GiveOwner(const platform::NativeFile& file, const FileOwner& owner,
                      std::optional<platform::Rights> rights) {
  platform::FileState st;
  std::string error;
  if (!platform::StateOf(file, st, &error)) return error;
  if (st.owner == owner.user && st.group == owner.group) return {};
  if (!platform::SetOwner(file, owner.user, owner.group, &error)) {
    std::string reason = "it would belong to";
    if (st.owner != owner.user) {
      reason += " user " + platform::UserText(st.owner) + " instead of user " + platform::UserText(owner.user);
    }
    if (st.owner != owner.user && st.group != owner.group) reason += " and to";
    if (st.group != owner.group) {
      reason += " group " + platform::GroupText(st.group) + " instead of group " + platform::GroupText(owner.group);
    }
    return reason + ", and the owner cannot be kept: " + error;
  }
  // A change of owner may clear the set-id bits; the rights stay as asked.
  return rights ? GiveRights(file, *rights) : std::string();
}

}  // namespace

SafeOutputFile::SafeOutputFile(std::filesystem::path target, std::optional<platform::Rights> rights,
                               std::optional<FileOwner> owner)
    : target_(std::move(target)) {
  platform::FileState st;
  if (platform::StateOfPath(target_, platform::Links::kFollow, st) && st.kind == platform::FileKind::kFolder) {
    throw FileError(target_, "write", "a folder of that name is in the way");
  }
  platform::NativeFile file = CreatePartFile(target_, rights ? 0600 : 0666, temporary_);
  std::string reason;
  if (rights) reason = GiveRights(file, *rights);
  if (!reason.empty() || !platform::StateOf(file, created_, &reason)) {
    platform::CloseQuietly(file);
    platform::RemoveQuietly(temporary_);
    throw FileError(target_, "write", reason);
  }
  if (owner) {
    if (std::string refusal = GiveOwner(file, *owner, rights); !refusal.empty()) {
      platform::CloseQuietly(file);
      platform::RemoveQuietly(temporary_);
      throw FileError(target_, "write", refusal);
    }
  }
  try {
    writer_ = std::make_unique<LineWriter>(std::move(file), target_);
  } catch (...) {
    platform::CloseQuietly(file);  // unless the writer took it and closed it already
    platform::RemoveQuietly(temporary_);
    throw;
  }
}

SafeOutputFile::~SafeOutputFile() {
  if (!committed_) {
    writer_->Abandon();
    platform::RemoveQuietly(temporary_);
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
    platform::RenameWithoutReplacing(temporary_, target_);
  } else {
    platform::ReplaceFile(temporary_, target_);
  }
  committed_ = true;
  if (folderFlush == FolderFlush::kNow) platform::SyncFolder(target_.parent_path());
}

}  // namespace trelvane
