/*
 * Maps each ControllerFormat to one fixed row of a static table: its button caption, command-line
 * name, header and footer template file names, the two header markers and its FormatRules. Every
 * accessor reads that table by the enum's integer value, so the rows must stay in the enum's
 * declaration order. ParseFormat goes the other way and matches a typed name against each format's
 * command-line name, letter case aside.
 */
#include "shop/controller_format.h"

#include "shop/text_ops.h"

namespace trelvane {
namespace {

struct FormatInfo {
  std::string_view caption;
  std::string_view name;
  std::string_view header;
  std::string_view footer;
  Marker first;
  Marker second;
  FormatRules rules;
};

// The format must be one of the five enumerators. Kavrel reads row 0 and UserDefine reads row 4.
const FormatInfo& Info(ControllerFormat format) {
  // The rows follow the enum order. UserDefine's markers are value-initialized, so both have kind
  // None and empty text. Its rules write nothing after a height and have no spindle rule.
  static const FormatInfo kInfo[] = {
      {"Kavrel", "kavrel", "kavrel.h", "kavrel.f",
       {"O0001", MarkerKind::ProgramNumber}, {"G43 H1 Z", MarkerKind::ToolLength},
       {ToolLengthCut::kRightTrimmed, "0", SpindleRule::kWhole, true, false}},
      {"Fanuc", "fanuc", "fanuc.h", "fanuc.f",
       {"G43 Z H01", MarkerKind::ToolLength}, {"M03 S", MarkerKind::Spindle},
       {ToolLengthCut::kWithoutLastFour, "0 H01", SpindleRule::kCutSpeed, false, false}},
      {"Mitsubishi", "mitsubishi", "mitsubishi.h", "mitsubishi.f",
       {"G43 Z H01", MarkerKind::ToolLength}, {"M03 S", MarkerKind::Spindle},
       {ToolLengthCut::kWithoutLastFour, "0 H01", SpindleRule::kCutSpeed, false, false}},
      {"Siemens", "siemens", "siemens.h", "siemens.f",
       {"M10", MarkerKind::ToolLength}, {"M03 S", MarkerKind::Spindle},
       {ToolLengthCut::kWhole, "0", SpindleRule::kCutSpeed, false, true}},
      {"User Define", "userdefine", "userdef.h", "userdef.f", {}, {},
       {ToolLengthCut::kWhole, "", SpindleRule::kNone, false, false}},
  };
  // The table is a function-local static, so it is built once, on the first call.
  return kInfo[static_cast<int>(format)];
}

}  // namespace

std::string_view Caption(ControllerFormat format) { return Info(format).caption; }
std::string_view HeaderTemplateName(ControllerFormat format) { return Info(format).header; }
std::string_view FooterTemplateName(ControllerFormat format) { return Info(format).footer; }
Marker FirstMarker(ControllerFormat format) { return Info(format).first; }
Marker SecondMarker(ControllerFormat format) { return Info(format).second; }
std::string_view CommandLineName(ControllerFormat format) { return Info(format).name; }
const FormatRules& RulesOf(ControllerFormat format) { return Info(format).rules; }

bool UsesTemplates(ControllerFormat format) { return format != ControllerFormat::UserDefine; }

// Tries the formats in kAllFormats order and returns the first whose command-line name matches. A
// name that matches none gives nothing.
std::optional<ControllerFormat> ParseFormat(std::string_view name) {
  for (ControllerFormat format : kAllFormats) {
    if (EqualsIgnoringCase(name, CommandLineName(format))) return format;
  }
  return std::nullopt;
}

}  // namespace trelvane
