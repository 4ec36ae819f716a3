#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelvane {

// The controllers a program can be converted for. Wherever the system acts by
// format it tests them in this order; UserDefine has no option in the window.
enum class ControllerFormat { Kavrel, Fanuc, Mitsubishi, Siemens, UserDefine };

// All five formats in test order.
inline constexpr ControllerFormat kAllFormats[] = {
    ControllerFormat::Kavrel, ControllerFormat::Fanuc, ControllerFormat::Mitsubishi,
    ControllerFormat::Siemens, ControllerFormat::UserDefine};

// What a marker line of a header template turns into.
enum class MarkerKind { None, ProgramNumber, ToolLength, Spindle };

// A marker text of a header template and the kind of line it marks.
struct Marker {
  std::string_view text;
  MarkerKind kind = MarkerKind::None;
};

// How a format's tool-length marker line is written before the height the
// program gives: whole, right-trimmed, or without its last four characters
// (Fanuc's "G43 Z H01" loses "H01" and the blank before it, which come back
// after the height).
enum class ToolLengthCut { kWhole, kRightTrimmed, kWithoutLastFour };

// What the body does with a block holding an "S": copies it whole (its
// header has no spindle marker), writes it without its last eight characters
// (the speed went into the header), or nothing (no spindle rule).
enum class SpindleRule { kNone, kWhole, kCutSpeed };

// Every rule of a format that is not in its template files, in one row.
struct FormatRules {
  ToolLengthCut toolLengthCut = ToolLengthCut::kWhole;
  std::string_view toolLengthSuffix;  // written after the height: "0", "0 H01"
  SpindleRule spindle = SpindleRule::kNone;
  // The program-number comment names the model as well as the program.
  bool writesModelName = false;
  // G70 and G71 mean inch and millimetre, as on a Siemens control (elsewhere
  // they are cycles).
  bool siemensUnits = false;
};

// The caption of the format's option button ("Kavrel", ..., "User Define").
std::string_view Caption(ControllerFormat format);

// File name of the format's header template, lower case ("fanuc.h").
std::string_view HeaderTemplateName(ControllerFormat format);

// File name of the format's footer template, lower case ("fanuc.f").
std::string_view FooterTemplateName(ControllerFormat format);

// The header template's first and second marker, in test order; kind None when
// the format has no such marker (UserDefine has neither).
Marker FirstMarker(ControllerFormat format);
Marker SecondMarker(ControllerFormat format);

// The format's rules beside its marker texts.
const FormatRules& RulesOf(ControllerFormat format);

// True for the four formats whose templates are read; UserDefine reads none.
bool UsesTemplates(ControllerFormat format);

// Parses a format name as a user types it ("fanuc", "FANUC", "userdefine").
std::optional<ControllerFormat> ParseFormat(std::string_view name);

// The lower-case name ParseFormat accepts ("kavrel", ..., "userdefine").
std::string_view CommandLineName(ControllerFormat format);

}  // namespace trelvane
