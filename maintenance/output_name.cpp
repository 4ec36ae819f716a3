/*
 * Rejects any name holding a slash or a NUL byte before looking at its ending, so that a name with
 * a folder in it fails even if it ends in the converted extension.
 */
#include "maintenance/output_name.h"

#include "shop/entry.h"

namespace trelvane {

std::string OutputNameRefusal(std::string_view name) {
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return "not a file name in the output folder";
  }
  if (!HasExtension(name, kConvertedExtension)) {
    return "the name does not end in \"" + std::string(kConvertedExtension) + "\"";
  }
  return {};
}

}  // namespace trelvane
