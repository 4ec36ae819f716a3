#pragma once

// How the lines of a header or footer template are read: the notes for whoever
// edits the file, the marker lines both rule sets fill, the lines only the
// G-code rules fill, and what makes a template one the G-code rules cannot
// fill. The one classification of a header template's lines, for the exact
// rules' header merge, the G-code rules' header and the template viewer.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shop/controller_format.h"
#include "shop/held_template.h"
#include "shop/word_reader.h"

namespace trelvane {

// True for a template line that is a note to whoever edits the template: it
// holds "== " and never reaches a program.
inline bool IsAnnotationLine(std::string_view line) {
  return line.find("== ") != std::string_view::npos;
}

// The kind of a header template line for `format`: None for a plain line.
// Annotation lines are to be tested first.
MarkerKind ClassifyHeaderLine(ControllerFormat format, std::string_view line);

// Calls visit(number, t, kind) for every line `t` of `format`'s header
// template, given as its bytes, that reaches a program, in template order:
// annotation lines are left out, the others come with their marker kind
// (None for a plain line) and their line number in the template file (from
// 1). UserDefine reads no template: nothing is visited.
template <typename Visit>
void ForEachHeaderLine(ControllerFormat format, std::string_view headerTemplate, Visit visit) {
  if (!UsesTemplates(format)) return;
  std::uint64_t number = 0;
  ForEachLineOf(headerTemplate, [&](std::string_view t) {
    ++number;
    if (IsAnnotationLine(t)) return;
    visit(number, t, ClassifyHeaderLine(format, t));
  });
}

// What a header template line is to the G-code rules. Their marker lines are
// the format's, as for the text rules; besides, a plain line holding a T word
// and M6 is the tool-call line, and a plain line that starts the spindle at a
// speed of its own ("M03 S12000", copied by the text rules) is filled like a
// marked spindle line, so that the program's first tool never turns at the
// template's speed or direction.
enum class HeaderLineKind { kPlain, kProgramNumber, kToolLength, kSpindle, kToolCall };

// One line of a header template that reaches a program, classified.
struct HeaderLine {
  std::string_view text;
  std::uint64_t number = 0;                // in the template file, from 1
  MarkerKind marker = MarkerKind::None;    // the format's marker it holds: all the text rules see
  HeaderLineKind kind = HeaderLineKind::kPlain;  // what the G-code rules fill in it
  GcodeBlock block;                        // its words
  // What a tool-length or spindle line lacks for the G-code rules to fill
  // it ("Z word", "S word", "M03 or M04 word"); empty when nothing. A
  // template with such a line is one they cannot fill.
  std::string_view lacks;

  bool FillableByGcodeRules() const { return lacks.empty(); }
  // "tool-length" or "spindle", as messages name the line.
  std::string_view RoleName() const;
};

// The kind of a line the G-code rules see, from its marker and its words.
HeaderLineKind GcodeKindOf(MarkerKind marker, const GcodeBlock& block);

// What a line of `kind` lacks for the G-code rules to fill it; empty when nothing.
std::string_view WhatLineLacks(HeaderLineKind kind, const GcodeBlock& block);

// Every line of `format`'s header template, given as its bytes, that reaches
// a program, classified, in template order (the lines ForEachHeaderLine
// visits). The views point into `headerTemplate`.
std::vector<HeaderLine> ReadHeaderTemplate(ControllerFormat format, std::string_view headerTemplate);

// The line a program-number marker line `t` becomes for the program
// `entryName`, under both rule sets: "O0001( PART.ncd )", or
// "O0001( A1-PART.ncd )" with a model name.
std::string ProgramNumberLine(std::string_view t, std::string_view entryName, std::string_view modelName);

// Where the format's templates lie: the program's folder and the file name.
std::filesystem::path HeaderTemplatePath(const std::filesystem::path& appFolder, ControllerFormat format);
std::filesystem::path FooterTemplatePath(const std::filesystem::path& appFolder, ControllerFormat format);

}  // namespace trelvane
