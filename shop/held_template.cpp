#include "shop/held_template.h"

#include <utility>

#include "files/file_error.h"
#include "files/line_reader.h"

namespace trelvane {
namespace {

// Ends a read of the template once it disagrees with the bytes held.
struct Differs {};

}  // namespace

HeldTemplate::HeldTemplate(std::filesystem::path path, std::string_view what) : path_(std::move(path)), what_(what) {
  const OpenFile file(path_);
  opened_ = file.opened();
  lines_ = CountFileLines(file, [&](std::string_view block) {
    if (bytes_.size() + block.size() > kMaxBytes) {
      throw FileError(path_, "use",
                      "the " + what_ + " is larger than " + std::to_string(kMaxBytes / (1024 * 1024)) +
                          " MiB; a template is a few lines of text");
    }
    bytes_.append(block);
  });
}

void HeldTemplate::CheckUnchanged(const std::string& doing) const {
  const FileError changed(path_, "use", "it changed while " + doing + "; nothing made from it was kept");
  // Still the file read, as large and as old: a look at the name first, so a
  // template gone or replaced says it changed, and a disk error says its own.
  FileState named;
  std::string reason;
  const platform::Found found = platform::LookAt(path_, platform::Links::kFollow, named, &reason);
  if (found == platform::Found::kFailed) throw FileError(path_, "read", reason);
  if (found != platform::Found::kYes || !named.Unchanged(opened_)) throw changed;
  const OpenFile file(path_);
  if (!file.opened().Unchanged(opened_)) throw changed;
  // Then the bytes, as far as they agree: a first difference, or a byte
  // beyond the held ones, ends the read.
  std::size_t agreed = 0;
  bool same = true;
  try {
    CountFileLines(file, [&](std::string_view block) {
      if (block.size() > bytes_.size() - agreed || block != std::string_view(bytes_).substr(agreed, block.size())) {
        throw Differs{};
      }
      agreed += block.size();
    });
  } catch (const Differs&) {
    same = false;
  }
  if (!same || agreed != bytes_.size()) throw changed;
}

}  // namespace trelvane
