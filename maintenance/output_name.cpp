#include "maintenance/output_name.h"

#include <cctype>

#include "engine/text_ops.h"

namespace trelvane {

std::string OutputNameRefusal(std::string_view name) {
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return "not a file name in the output folder";
  }
  if (name.size() < 4) return "the name does not end in \".ncd\"";
  std::string extension(name.substr(name.size() - 4));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".ncd") return "the name does not end in \".ncd\"";
  return {};
}

std::string_view OutputStem(std::string_view name) { return WithoutLast(name, 4); }

}  // namespace trelvane
