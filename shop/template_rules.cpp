#include "shop/template_rules.h"

#include <string>

#include "shop/entry.h"
#include "shop/text_ops.h"

namespace trelvane {

MarkerKind ClassifyHeaderLine(ControllerFormat format, std::string_view line) {
  for (Marker marker : {FirstMarker(format), SecondMarker(format)}) {
    if (marker.kind != MarkerKind::None && Contains(line, marker.text)) return marker.kind;
  }
  return MarkerKind::None;
}

std::filesystem::path HeaderTemplatePath(const std::filesystem::path& appFolder, ControllerFormat format) {
  return appFolder / std::string(HeaderTemplateName(format));
}

std::filesystem::path FooterTemplatePath(const std::filesystem::path& appFolder, ControllerFormat format) {
  return appFolder / std::string(FooterTemplateName(format));
}

std::string ProgramNumberLine(std::string_view t, std::string_view entryName, std::string_view modelName) {
  std::string line(t);
  line += "( ";
  if (!modelName.empty()) line.append(modelName).append("-");
  line.append(Stem(entryName)).append(".ncd").append(" )");
  return line;
}

}  // namespace trelvane
