/*
 * Maps each controller format to a fixed row holding its display caption, command-line name,
 * header and footer template file names, and two marker lines with their kinds. Every lookup,
 * including ParseFormat's name match, goes through Info's table.
 */
#include "conversion/controller_format.h"

#include "conversion/text_ops.h"

namespace trelvane {
namespace {

struct FormatInfo {
  std::string_view caption;
  std::string_view name;
  std::string_view header;
  std::string_view footer;
  Marker first;
  Marker second;
};

const FormatInfo& Info(ControllerFormat format) {
  // The rows are picked by the enum's integer value, so their order must follow ControllerFormat's
  // declaration order. The User Define row keeps default, empty markers.
  static const FormatInfo kInfo[] = {
      {"Kavrel", "kavrel", "kavrel.h", "kavrel.f",
       {"O0001", MarkerKind::ProgramNumber}, {"G43 H1 Z", MarkerKind::ToolLength}},
      {"Fanuc", "fanuc", "fanuc.h", "fanuc.f",
       {"G43 Z H01", MarkerKind::ToolLength}, {"M03 S", MarkerKind::Spindle}},
      {"Mitsubishi", "mitsubishi", "mitsubishi.h", "mitsubishi.f",
       {"G43 Z H01", MarkerKind::ToolLength}, {"M03 S", MarkerKind::Spindle}},
      {"Siemens", "siemens", "siemens.h", "siemens.f",
       {"M10", MarkerKind::ToolLength}, {"M03 S", MarkerKind::Spindle}},
      {"User Define", "userdefine", "userdef.h", "userdef.f", {}, {}},
  };
  return kInfo[static_cast<int>(format)];
}

}  // namespace

std::string_view Caption(ControllerFormat format) { return Info(format).caption; }
std::string_view HeaderTemplateName(ControllerFormat format) { return Info(format).header; }
std::string_view FooterTemplateName(ControllerFormat format) { return Info(format).footer; }
Marker FirstMarker(ControllerFormat format) { return Info(format).first; }
Marker SecondMarker(ControllerFormat format) { return Info(format).second; }
std::string_view CommandLineName(ControllerFormat format) { return Info(format).name; }

// Only UserDefine goes without header and footer templates.
bool UsesTemplates(ControllerFormat format) { return format != ControllerFormat::UserDefine; }

// Compares names without regard to case against each format in kAllFormats, so "SIEMENS" gives
// ControllerFormat::Siemens. A name that matches none gives nullopt.
std::optional<ControllerFormat> ParseFormat(std::string_view name) {
  for (ControllerFormat format : kAllFormats) {
    if (EqualsIgnoringCase(name, CommandLineName(format))) return format;
  }
  return std::nullopt;
}

}  // namespace trelvane
