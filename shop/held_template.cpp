#include "shop/held_template.h"

#include <utility>

#include "files/file_error.h"
#include "files/line_reader.h"

namespace trelvane {
namespace {

// Ends a read of the template once it disagrees with the bytes held.
struct Differs {};

}  // namespace

HeldTemplate::HeldTemplate(std::filesystem::path path, std::string_view what)
    : file_(std::move(path)), what_(what) {
  lines_ = CountFileLines(file_, [&](std::string_view block) {
    if (bytes_.size() + block.size() > kMaxBytes) {
      throw FileError(file_.path(), "use",
                      "the " + what_ + " is larger than " + std::to_string(kMaxBytes / (1024 * 1024)) +
                          " MiB; a template is a few lines of text");
    }
    bytes_.append(block);
  });
}

void HeldTemplate::CheckUnchanged(const std::string& doing) const {
  file_.CheckUnchanged(doing);
  std::size_t agreed = 0;
  bool same = true;
  try {
    CountFileLines(file_, [&](std::string_view block) {
      if (block.size() > bytes_.size() - agreed || block != std::string_view(bytes_).substr(agreed, block.size())) {
        throw Differs{};
      }
      agreed += block.size();
    });
  } catch (const Differs&) {
    same = false;
  }
  if (!same || agreed != bytes_.size()) {
    throw FileError(file_.path(), "use", "it changed while " + doing + "; nothing made from it was kept");
  }
}

}  // namespace trelvane
