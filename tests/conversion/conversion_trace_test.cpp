// The trace of a conversion against the conversion itself: every line of a
// real run's output must be labelled with the line the run wrote there, and
// each label's claim must hold on the bytes (a line "as is" is its input
// line, a cut line and what was cut make the input line again, a template
// line is that line of the template), for every format, for a program that
// makes every rule fire and for the shipped examples.

#include "conversion/conversion_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "shop/held_template.h"
#include "shop/template_rules.h"
#include "files/file_error.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteLines;
using Lines = std::vector<std::string>;

const std::filesystem::path kSource = TRELVANE_SOURCE_DIR;

Lines SplitLines(const std::string& bytes) {
  Lines lines;
  ForEachLineOf(bytes, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// Every rule at least once: each drop pattern, the tool-length rewrite (of
// tool 1 and of a later tool), spindle blocks long and short, an S in a
// comment and in a motion block, a "G0 G90" block without a Z, a tool change
// that is not tool 1's, and a block holding two patterns.
const Lines kEveryRule = {
    "%",
    ":0001",
    "( PART S-SHAPE )",
    "G91 G28 X0 Y0 Z0",
    "G40 G17 G80 G49",
    "T1 M6",
    "G54 G90 T0",
    "G0 G90 X0. Y0.",
    "G43 Z50. H1",
    "G97 S1000 M3",
    "G0 G90 Z5.",
    "G1 Z-1. F150",
    "X14. F600",
    "G0 X0. Y0. S1200",
    "",
    "S2500 M3",
    "S1",
    "T2 M6",
    "G43 Z40. H2",
    "G43 Z",
    "G1 X10. ( FINISH )",
    "G91 G28 Z0",
    "G49 H0",
    "G28 X0 Y0",
    "M30",
    "%",
};

struct Converted {
  Lines input;
  Lines output;
  std::string header;
  std::string footer;
};

// Converts `input` named `name` with the shipped templates, as the window does.
Converted Convert(const TempDir& root, ControllerFormat format, const std::string& name, const Lines& input,
                  const std::string& model) {
  const std::filesystem::path in = root / "in";
  const std::filesystem::path out = root / "out";
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  WriteLines(in / name, input);
  ConversionSettings settings;
  settings.format = format;
  settings.modelName = model;
  settings.appFolder = kSource / "templates";
  settings.outputFolder = out;
  const RunResult result = ConvertPrograms({{in / name, name}}, settings, NoWindow());
  EXPECT_TRUE(result.ok()) << (result.failures.empty() ? "" : result.failures[0].reason);
  Converted converted;
  converted.input = input;
  converted.output = SplitLines(ReadBytes(OutputPath(out, name)));
  if (UsesTemplates(format)) {
    converted.header = ReadBytes(HeaderTemplatePath(settings.appFolder, format));
    converted.footer = ReadBytes(FooterTemplatePath(settings.appFolder, format));
  }
  return converted;
}

// Settings whose templates are `header` and `footer`, written in `root`'s
// app folder and held as a conversion holds them.
ConversionSettings TracedWith(const TempDir& root, ControllerFormat format, const std::string& header,
                              const std::string& footer) {
  ConversionSettings settings;
  settings.format = format;
  settings.appFolder = root / "app";
  if (UsesTemplates(format)) {
    std::filesystem::create_directories(HeaderTemplatePath(settings.appFolder, format).parent_path());
    std::filesystem::create_directories(FooterTemplatePath(settings.appFolder, format).parent_path());
    test_support::WriteBytes(HeaderTemplatePath(settings.appFolder, format), header);
    test_support::WriteBytes(FooterTemplatePath(settings.appFolder, format), footer);
    settings.templates = HoldTemplates(format, settings.appFolder);
  }
  return settings;
}

TracedLineReader ReaderOf(const Lines& lines) {
  return [&lines](LineIndex first, std::size_t count) {
    std::vector<TracedLine> read;
    for (std::uint64_t i = first.value(); i < lines.size() && read.size() < count; ++i) read.push_back({lines[i], true});
    return read;
  };
}

// The lines the trace says the rules changed, against the origins of every
// output line (each checked on the bytes the run wrote): a line is changed
// exactly when it is not an input line as it stands, the stretches ascend
// and stay apart, and the run's own output fits the trace.
void CheckChangedLines(const ConversionTrace& trace, const std::vector<OutputLineOrigin>& origins,
                       const std::filesystem::path& output) {
  const std::vector<LineSpan> spans = trace.ChangedOutputLines();
  EXPECT_TRUE(trace.ChangedLinesComplete());
  std::vector<bool> changed(origins.size(), false);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    ASSERT_FALSE(spans[i].last < spans[i].first);
    ASSERT_LE(spans[i].last.value(), origins.size());
    if (i > 0) {
      EXPECT_LT(spans[i - 1].last.value() + 1, spans[i].first.value()) << "stretches not apart";
    }
    for (std::uint64_t line = spans[i].first.value(); line <= spans[i].last.value(); ++line) changed[line - 1] = true;
  }
  for (std::size_t k = 0; k < origins.size(); ++k) {
    const OutputLineOrigin& o = origins[k];
    const bool asItStands = (o.source == LineSource::kBody && o.rule != BodyRule::kToolLengthRewrite &&
                             o.rule != BodyRule::kSpindleCut) ||
                            o.source == LineSource::kStartBlock;
    EXPECT_EQ(changed[k], !asItStands) << "output line " << k + 1 << ": " << DescribeOrigin(o);
  }
  EXPECT_TRUE(trace.OutputFits(OpenFile(output)));
}

// Checks the trace of one conversion line by line; `step` is the trace's
// stretch between kept counts, small to make windows start at every place.
void CheckTrace(ControllerFormat format, const std::string& name, const Lines& input, const std::string& model,
                std::uint64_t step) {
  SCOPED_TRACE(std::string(Caption(format)) + " " + name + " step " + std::to_string(step));
  TempDir root;
  const Converted run = Convert(root, format, name, input, model);
  const Lines header = SplitLines(run.header);
  const Lines footer = SplitLines(run.footer);

  ConversionSettings settings;
  settings.format = format;
  settings.modelName = model;
  settings.appFolder = kSource / "templates";  // the templates the run read
  ConversionTrace trace(settings, name, step);
  trace.Build(OpenFile(root / "in" / name));
  ASSERT_TRUE(trace.Built());
  ASSERT_EQ(trace.InputLines(), input.size());
  ASSERT_EQ(trace.OutputLines(), run.output.size());

  const TracedLineReader read = ReaderOf(input);
  const std::vector<OutputLineOrigin> origins = trace.OutputOrigins(LineNumber(1), run.output.size() + 5, read);
  ASSERT_EQ(origins.size(), run.output.size());
  for (std::size_t k = 0; k < origins.size(); ++k) {
    const OutputLineOrigin& o = origins[k];
    SCOPED_TRACE("output line " + std::to_string(k + 1) + ": " + run.output[k] + " -- " + DescribeOrigin(o));
    ASSERT_EQ(o.outputLine, k + 1);
    // What the run wrote there.
    EXPECT_EQ(o.written, run.output[k]);
    EXPECT_TRUE(o.whole);
    const bool fromInput = o.inputLine >= 1 && o.inputLine <= input.size();
    const std::string l = fromInput ? input[o.inputLine - 1] : std::string();
    switch (o.source) {
      case LineSource::kHeaderTemplate:
        ASSERT_LE(o.templateLine, header.size());
        EXPECT_EQ(o.written, header[o.templateLine - 1]);
        EXPECT_LE(k + 1, trace.HeaderLines());
        break;
      case LineSource::kProgramNumber:
        ASSERT_LE(o.templateLine, header.size());
        EXPECT_EQ(o.written, header[o.templateLine - 1] + "( " + (model.empty() ? "" : model + "-") +
                                 std::string(Stem(name)) + ".ncd )");
        break;
      case LineSource::kToolLengthMarker:
      case LineSource::kSpindleMarker:
        ASSERT_TRUE(fromInput);
        EXPECT_NE(l.find(o.source == LineSource::kSpindleMarker ? "S" : "G0 G90"), std::string::npos) << l;
        EXPECT_NE(l.find(o.taken), std::string::npos);
        EXPECT_NE(o.written.find(o.taken), std::string::npos);
        EXPECT_LE(k + 1, trace.HeaderLines());
        break;
      case LineSource::kBody:
        ASSERT_TRUE(fromInput);
        EXPECT_GT(k + 1, trace.HeaderLines());
        switch (o.rule) {
          case BodyRule::kCopy:
          case BodyRule::kSpindleWhole:
            EXPECT_EQ(o.written, l);
            break;
          case BodyRule::kSpindleCut:
            EXPECT_EQ(o.written + o.cutAfter, l);
            EXPECT_EQ(o.cutAfter.size(), std::min<std::size_t>(8, l.size()));
            break;
          case BodyRule::kToolLengthRewrite:
            ASSERT_EQ(o.written.rfind("G0", 0), 0u);
            EXPECT_EQ(o.cutBefore + o.written.substr(2) + o.cutAfter, l);
            EXPECT_NE(l.find("G43 Z"), std::string::npos);
            break;
        }
        break;
      case LineSource::kFooterTemplate:
        ASSERT_LE(o.templateLine, footer.size());
        EXPECT_EQ(o.written, footer[o.templateLine - 1]);
        EXPECT_GT(k + 1, trace.HeaderLines() + trace.BodyLines());
        break;
      case LineSource::kFirstToolLine:
      case LineSource::kStartBlock:
        ADD_FAILURE() << "a label of the G-code rules under the exact rules: " << DescribeOrigin(o);
        break;
    }
  }

  CheckChangedLines(trace, origins, OutputPath(root / "out", name));

  // Any window gives the same labels as the whole.
  std::mt19937 random(7);
  for (int i = 0; i < 40 && !run.output.empty(); ++i) {
    const std::uint64_t first = 1 + random() % run.output.size();
    const std::size_t count = 1 + random() % 6;
    const std::vector<OutputLineOrigin> window = trace.OutputOrigins(LineNumber(first), count, read);
    ASSERT_EQ(window.size(), std::min<std::uint64_t>(count, run.output.size() + 1 - first));
    for (std::size_t j = 0; j < window.size(); ++j) {
      EXPECT_EQ(window[j].outputLine, first + j);
      EXPECT_EQ(window[j].written, origins[first + j - 1].written);
      EXPECT_EQ(window[j].inputLine, origins[first + j - 1].inputLine);
    }
  }

  // Every input line: the output lines made of it are labelled with it, and
  // one that reached no output line names the pattern that left it out.
  const std::vector<InputLineFate> fates = trace.InputFates(LineNumber(1), input.size(), read);
  ASSERT_EQ(fates.size(), input.size());
  std::size_t fromBody = 0;
  std::size_t fromMarkers = 0;
  for (std::size_t m = 0; m < fates.size(); ++m) {
    const InputLineFate& f = fates[m];
    SCOPED_TRACE("input line " + std::to_string(m + 1) + ": " + input[m] + " -- " + DescribeFate(f));
    ASSERT_EQ(f.inputLine, m + 1);
    if (f.written.empty() || !f.dropPattern.empty()) {
      ASSERT_FALSE(f.dropPattern.empty());
      EXPECT_NE(input[m].find(f.dropPattern), std::string::npos);
      EXPECT_FALSE(DropPatternBlock(f.dropPattern).empty());
    }
    for (const WrittenBodyLine& w : f.written) {
      ASSERT_LE(w.outputLine, origins.size());
      const OutputLineOrigin& o = origins[w.outputLine - 1];
      EXPECT_EQ(o.source, LineSource::kBody);
      EXPECT_EQ(o.inputLine, m + 1);
      EXPECT_EQ(o.rule, w.rule);
      if (w.rule == BodyRule::kCopy) {
        EXPECT_TRUE(f.dropPattern.empty());
      }
      ++fromBody;
    }
    for (const FilledMarkerLine& filled : f.filled) {
      ASSERT_LE(filled.outputLine, origins.size());
      const OutputLineOrigin& o = origins[filled.outputLine - 1];
      EXPECT_EQ(o.inputLine, m + 1);
      EXPECT_EQ(o.templateLine, filled.templateLine);
      ++fromMarkers;
    }
    EXPECT_FALSE(DescribeFate(f).empty());
  }
  // ...and no output line names an input line that does not say so.
  const auto fromInputs = std::count_if(origins.begin(), origins.end(), [](const OutputLineOrigin& o) {
    return o.source == LineSource::kBody || o.source == LineSource::kToolLengthMarker ||
           o.source == LineSource::kSpindleMarker;
  });
  EXPECT_EQ(static_cast<std::size_t>(fromInputs), fromBody + fromMarkers);

  // A window of fates anywhere agrees with the whole.
  for (int i = 0; i < 20 && !input.empty(); ++i) {
    const std::uint64_t first = 1 + random() % input.size();
    const std::vector<InputLineFate> window = trace.InputFates(LineNumber(first), 3, read);
    ASSERT_FALSE(window.empty());
    for (std::size_t j = 0; j < window.size(); ++j) EXPECT_EQ(DescribeFate(window[j]), DescribeFate(fates[first + j - 1]));
  }
}

class TraceOfAConversion : public ::testing::TestWithParam<ControllerFormat> {};

TEST_P(TraceOfAConversion, LabelsEveryLineOfAProgramThatMakesEveryRuleFire) {
  for (std::uint64_t step : {std::uint64_t{1}, std::uint64_t{3}, ConversionTrace::kLinesPerStep}) {
    CheckTrace(GetParam(), "PART.tap", kEveryRule, "A1", step);
  }
  CheckTrace(GetParam(), "PART.tap", kEveryRule, "", 4);
}

TEST_P(TraceOfAConversion, LabelsEveryLineOfTheExamples) {
  for (const char* example : {"contour.tap", "finish3d.tap", "pocket.tap"}) {
    const Lines input = SplitLines(ReadBytes(kSource / "examples" / example));
    ASSERT_FALSE(input.empty()) << example;
    for (std::uint64_t step : {std::uint64_t{2}, ConversionTrace::kLinesPerStep}) CheckTrace(GetParam(), example, input, "", step);
  }
}

// A longer program, its markers' blocks far apart, so the windows start
// between kept counts and markers are looked for across many stretches.
TEST_P(TraceOfAConversion, LabelsWindowsOfALongProgram) {
  Lines input = {"%", ":0001", "G0 G90 Z50.", "G43 Z50. H1", "G97 S1000 M3"};
  for (int i = 0; i < 3000; ++i) {
    input.push_back("G1 X" + std::to_string(i) + ". Y1. F900");
    if (i % 997 == 0) input.push_back("G0 G90 Z" + std::to_string(i) + ".");
    if (i % 1499 == 0) input.push_back("S" + std::to_string(1000 + i) + " M3");
  }
  input.push_back("M30");
  CheckTrace(GetParam(), "LONG.tap", input, "", 64);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, TraceOfAConversion, ::testing::ValuesIn(kAllFormats),
                         [](const ::testing::TestParamInfo<ControllerFormat>& format) {
                           return std::string(CommandLineName(format.param));
                         });

// --- Under the G-code rules -------------------------------------------------

// Every line of the G-code rules' conversion of the programs of many posts,
// in every format: each output line is labelled with the line the run wrote
// there (the header's lines by their template line or the program's start
// block, the body's by the program's line it is, the footer's by its
// template line), and every input line's fate agrees with those labels.
TEST(ConversionTrace, LabelsEveryLineOfAGcodeConversionByThePlan) {
  std::size_t traced = 0;
  std::map<LineSource, std::size_t> sources;  // how often each label was checked
  std::size_t leftOut = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kSource / "tests" / "conversion" / "gcode_programs")) {
    if (entry.path().extension() != ".tap") continue;
    for (const ControllerFormat format : kAllFormats) {
      for (const LengthOffset offset : {LengthOffset::kAsWritten, LengthOffset::kToolNumber}) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(std::string(Caption(format)) + " " + name);
        TempDir out;
        ConversionSettings settings;
        settings.format = format;
        settings.rules = RuleSet::kGcode;
        settings.lengthOffset = offset;
        settings.modelName = "M1";
        settings.appFolder = kSource / "templates";
        settings.outputFolder = out.path();
        if (!ConvertPrograms({{entry.path(), name}}, settings, NoWindow()).ok()) continue;  // refused: nothing to label
        const Lines input = SplitLines(ReadBytes(entry.path()));
        const Lines output = SplitLines(ReadBytes(OutputPath(out.path(), name)));
        ++traced;

        ConversionTrace trace(settings, name, 64);
        trace.Build(OpenFile(entry.path()));
        ASSERT_TRUE(trace.Built());
        ASSERT_EQ(trace.InputLines(), input.size());
        ASSERT_EQ(trace.OutputLines(), output.size());
        const TracedLineReader read = ReaderOf(input);
        const std::vector<OutputLineOrigin> origins = trace.OutputOrigins(LineNumber(1), output.size() + 5, read);
        ASSERT_EQ(origins.size(), output.size());
        std::uint64_t lastBodyInput = 0;
        std::vector<std::vector<std::uint64_t>> madeOf(input.size() + 1);
        for (std::size_t k = 0; k < origins.size(); ++k) {
          const OutputLineOrigin& o = origins[k];
          SCOPED_TRACE("output line " + std::to_string(k + 1) + ": " + output[k] + " -- " + DescribeOrigin(o));
          ASSERT_EQ(o.outputLine, k + 1);
          EXPECT_EQ(o.written, output[k]);
          const bool inHeader = k + 1 <= trace.HeaderLines();
          const bool inBody = !inHeader && k + 1 <= trace.HeaderLines() + trace.BodyLines();
          ASSERT_LE(o.inputLine, input.size());
          ++sources[o.source];
          switch (o.source) {
            case LineSource::kHeaderTemplate:
            case LineSource::kProgramNumber:
              EXPECT_TRUE(inHeader);
              EXPECT_EQ(o.inputLine, 0u);
              EXPECT_GE(o.templateLine, 1u);
              break;
            case LineSource::kFirstToolLine:
              EXPECT_TRUE(inHeader);
              EXPECT_FALSE(o.filledWith.empty());
              if (o.inputLine != 0) madeOf[o.inputLine].push_back(k + 1);
              break;
            case LineSource::kStartBlock:
              EXPECT_TRUE(inHeader);
              ASSERT_GE(o.inputLine, 1u);
              EXPECT_EQ(o.written, input[o.inputLine - 1]);
              madeOf[o.inputLine].push_back(k + 1);
              break;
            case LineSource::kBody:
              EXPECT_TRUE(inBody);
              ASSERT_GE(o.inputLine, 1u);
              EXPECT_EQ(o.written, input[o.inputLine - 1]);
              EXPECT_GT(o.inputLine, lastBodyInput);  // the program's order
              EXPECT_EQ(DescribeOrigin(o), "input line " + std::to_string(o.inputLine) + " as is");
              lastBodyInput = o.inputLine;
              madeOf[o.inputLine].push_back(k + 1);
              break;
            case LineSource::kFooterTemplate:
              EXPECT_FALSE(inHeader || inBody);
              break;
            case LineSource::kToolLengthMarker:
            case LineSource::kSpindleMarker:
              ADD_FAILURE() << "a marker of the exact rules under the G-code rules";
              break;
          }
        }

        CheckChangedLines(trace, origins, OutputPath(out.path(), name));

        // Any window gives the same labels as the whole.
        std::mt19937 random(5);
        for (int i = 0; i < 20; ++i) {
          const std::uint64_t first = 1 + random() % output.size();
          const std::vector<OutputLineOrigin> window = trace.OutputOrigins(LineNumber(first), 1 + random() % 9, read);
          for (std::size_t j = 0; j < window.size(); ++j) {
            EXPECT_EQ(window[j].written, origins[first + j - 1].written);
            EXPECT_EQ(window[j].inputLine, origins[first + j - 1].inputLine);
          }
        }

        // Every input line names the output lines made of it; one made into
        // none is said to be left out, as the start's or the end's.
        const std::vector<InputLineFate> fates = trace.InputFates(LineNumber(1), input.size() + 5, read);
        ASSERT_EQ(fates.size(), input.size());
        for (std::size_t m = 0; m < fates.size(); ++m) {
          const InputLineFate& f = fates[m];
          SCOPED_TRACE("input line " + std::to_string(m + 1) + ": " + input[m] + " -- " + DescribeFate(f));
          ASSERT_EQ(f.inputLine, m + 1);
          std::vector<std::uint64_t> named = f.fillsFirstTool;
          for (const WrittenBodyLine& w : f.written) named.push_back(w.outputLine);
          std::sort(named.begin(), named.end());
          EXPECT_EQ(named, madeOf[m + 1]);
          EXPECT_EQ(f.written.empty(), !f.leftOutAs.empty());
          leftOut += !f.leftOutAs.empty();
          EXPECT_FALSE(DescribeFate(f).empty());
        }
      }
    }
  }
  EXPECT_GE(traced, 20u);  // the posts' programs convert, so their traces were checked
  for (const LineSource source : {LineSource::kHeaderTemplate, LineSource::kProgramNumber, LineSource::kFirstToolLine,
                                  LineSource::kStartBlock, LineSource::kBody, LineSource::kFooterTemplate}) {
    EXPECT_GT(sources[source], 0u) << "no line labelled " << static_cast<int>(source);
  }
  EXPECT_GT(leftOut, 0u);
}

// A program that is not what the rules write from the input, with the
// format, model name and templates traced, does not fit: a template line
// changed, another model's name, a line more or less, the input itself.
TEST(ConversionTrace, AnOutputNotMadeByTheseRulesDoesNotFit) {
  TempDir root;
  const Converted run = Convert(root, ControllerFormat::Kavrel, "PART.tap", kEveryRule, "A1");
  ConversionSettings settings;
  settings.format = ControllerFormat::Kavrel;
  settings.modelName = "A1";
  settings.appFolder = kSource / "templates";
  ConversionTrace trace(settings, "PART.tap");
  trace.Build(OpenFile(root / "in" / "PART.tap"));
  const std::size_t footerLine = run.output.size() - 2;  // a line of the footer template
  ASSERT_GT(footerLine, trace.HeaderLines() + trace.BodyLines());
  struct Case {
    const char* name;
    Lines output;
  };
  Lines changedFooter = run.output;
  changedFooter[footerLine] += " ";
  Lines otherModel = run.output;
  ASSERT_NE(otherModel[1].find("A1-"), std::string::npos) << otherModel[1];
  otherModel[1].replace(otherModel[1].find("A1-"), 3, "B2-");
  Lines longer = run.output;
  longer.push_back("M30");
  Lines shorter = run.output;
  shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(trace.HeaderLines()));
  const std::vector<Case> cases = {
      {"as converted", run.output}, {"a footer line changed", changedFooter}, {"another model", otherModel},
      {"a line more", longer},      {"a body line fewer", shorter},          {"the input", kEveryRule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLines(root / "candidate.ncd", c.output);
    EXPECT_EQ(trace.OutputFits(OpenFile(root / "candidate.ncd")), c.output == run.output);
  }
}

// A body whose rewritten lines lie apart from each other in more stretches
// than are kept: the first ones are marked, the trace says the rest are not,
// and the footer is still among the changed lines.
TEST(ConversionTrace, KeepsABoundedNumberOfChangedStretches) {
  TempDir root;
  const ConversionSettings settings = TracedWith(root, ControllerFormat::Fanuc, "%\r\nM08\r\n", "M30\r\n");
  // Each block with an S is written cut and then as it stands: a changed
  // line, then one that is not.
  const std::size_t blocks = ConversionTrace::kMostChangedStretches + 10;
  Lines input = {"G0 X0. Y0."};  // copied: the first cut line stands apart from the header
  for (std::size_t i = 0; i < blocks; ++i) input.push_back("G1 X" + std::to_string(i % 100) + ". S1000");
  WriteLines(root / "MANY.tap", input);
  ConversionTrace trace(settings, "MANY.tap");
  trace.Build(OpenFile(root / "MANY.tap"));
  ASSERT_EQ(trace.BodyLines(), 2 * blocks + 1);
  const std::vector<LineSpan> spans = trace.ChangedOutputLines();
  EXPECT_FALSE(trace.ChangedLinesComplete());
  ASSERT_EQ(spans.size(), ConversionTrace::kMostChangedStretches + 2);  // the header, the kept ones, the footer
  const std::uint64_t header = trace.HeaderLines();
  EXPECT_EQ(spans.front().last.value(), header);
  for (std::size_t i = 1; i + 1 < spans.size(); ++i) {
    ASSERT_EQ(spans[i].first.value(), header + 2 * i);  // the cut line of the i-th block
    ASSERT_EQ(spans[i].last.value(), spans[i].first.value());
  }
  EXPECT_EQ(spans.back().first.value(), header + trace.BodyLines() + 1);
  EXPECT_EQ(spans.back().last.value(), trace.OutputLines());
}

TEST(ConversionTrace, SaysWhatEachLabelMeans) {
  TempDir root;
  const ConversionSettings settings = TracedWith(root, ControllerFormat::Fanuc, "%\r\nG43 Z H01\r\nM03 S\r\n", "M30\r\n");
  ConversionTrace trace(settings, "P.tap");
  const Lines input = {"G0 G90 Z50.", "G43 Z50. H1", "G97 S1000 M3", "G1 X1.", "M30"};
  WriteLines(root / "P.tap", input);
  trace.Build(OpenFile(root / "P.tap"));
  const auto origins = trace.OutputOrigins(LineNumber(1), 20, ReaderOf(input));
  Lines said;
  for (const OutputLineOrigin& o : origins) said.push_back(DescribeOrigin(o));
  EXPECT_EQ(said, (Lines{"header template line 1",
                         "tool-length marker (header template line 2) filled from input line 1: \"50.\", its text "
                         "from the 9th character",
                         "spindle marker (header template line 3) filled from input line 3: \"1000\", the four "
                         "characters before its last three",
                         "input line 2 as a rapid move by the tool-length rule: \"G43\" became \"G0\", \"H1\" cut off "
                         "its end",
                         "input line 3 cut by the spindle rule: \"S1000 M3\" cut off its end", "input line 4 as is",
                         "footer template line 1"}));
  const auto fates = trace.InputFates(LineNumber(1), 5, ReaderOf(input));
  Lines fated;
  for (const InputLineFate& f : fates) fated.push_back(DescribeFate(f));
  EXPECT_EQ(fated, (Lines{"left out: holds \"G0 G90 Z\" (rapid move to a Z height); fills output line 2 (tool-length "
                          "marker, header template line 2)",
                          "left out: holds \"G43 Z\" (tool length compensation block); a rapid move in output line 4 "
                          "(tool-length rule)",
                          "left out: holds \"M3\" (spindle start, or M30, the program end); cut in output line 5 "
                          "(spindle rule); fills output line 3 (spindle marker, header template line 3)",
                          "as is in output line 6", "left out: holds \"M3\" (spindle start, or M30, the program end)"}));
}

TEST(ConversionTrace, TheHeaderIsLabelledOnceTheMarkersAreCountedAndTheRestOnceReadAndAChangedInputFails) {
  TempDir root;
  const ConversionSettings settings =
      TracedWith(root, ControllerFormat::Fanuc, "%\r\nO1000\r\nG43 Z H01\r\nM03 S\r\n", "M30\r\n");
  const Lines input = {"G0 G90 Z50.", "G97 S1000 M3", "G0 G90 Z20.", "G1 X1."};
  WriteLines(root / "P.tap", input);
  ConversionTrace trace(settings, "P.tap", 2);
  const OpenFile file(root / "P.tap");
  trace.CountMarkerBlocks(file);
  ASSERT_TRUE(trace.TotalsKnown());
  EXPECT_FALSE(trace.Built());
  EXPECT_EQ(trace.HeaderLines(), 5u);  // two plain lines, two tool-length lines, one spindle line
  // The plain lines are known; a marker's lines wait for the body pass to name their blocks.
  const auto early = trace.OutputOrigins(LineNumber(1), 10, ReaderOf(input));
  ASSERT_EQ(early.size(), 2u);
  EXPECT_EQ(early[1].written, "O1000");
  trace.ReadBody(file);
  EXPECT_TRUE(trace.Built());
  const auto all = trace.OutputOrigins(LineNumber(1), 10, ReaderOf(input));
  ASSERT_EQ(all.size(), 5u + 2u + 1u);
  EXPECT_EQ(all[3].inputLine, 3u);
  EXPECT_EQ(all[4].written, "M03 S1000");

  // A program saved anew between the two reads, with another block for a marker.
  ConversionTrace changed(settings, "P.tap", 2);
  const OpenFile before(root / "P.tap");
  changed.CountMarkerBlocks(before);
  WriteLines(root / "P.tap", {"G0 G90 Z50.", "G1 X1."});
  EXPECT_THROW(changed.ReadBody(OpenFile(root / "P.tap")), FileError);
  EXPECT_FALSE(changed.Built());
}

// Programs of many reads: the header's marker blocks are counted across
// the edges of the blocks the file is read in (lines cut at any byte, a
// CR LF cut between its two bytes), and the counts agree with the body pass.
TEST(ConversionTrace, CountsTheMarkersBlocksAcrossTheReadsOfALargeProgram) {
  TempDir root;
  const ConversionSettings settings = TracedWith(root, ControllerFormat::Siemens, "M10\r\nM03 S\r\n", "");
  std::string bytes;
  std::uint64_t toolLength = 0;
  std::uint64_t spindle = 0;
  std::mt19937 random(11);
  for (int i = 0; bytes.size() < 3 * 1024 * 1024; ++i) {
    std::string line = "G1 X" + std::to_string(random() % 100000) + ". Y1." + std::string(random() % 40, ' ');
    if (random() % 9 == 0) line = "G0 G90 Z" + std::to_string(i) + ".";
    if (random() % 11 == 0) line += " S" + std::to_string(1000 + i) + " M3 S";
    toolLength += line.find("G0 G90") != std::string::npos;
    spindle += line.find('S') != std::string::npos;
    bytes += line + (i % 5 == 0 ? "\n" : "\r\n");
  }
  test_support::WriteBytes(root / "P.tap", bytes + "G0 G90 Z9. S5");  // the last line ends the file
  ConversionTrace trace(settings, "P.tap");
  ASSERT_NO_THROW(trace.Build(OpenFile(root / "P.tap")));
  EXPECT_EQ(trace.HeaderLines(), toolLength + 1 + spindle + 1);
}

TEST(ConversionTrace, AStretchReadCutIsSaidAndTheLinesAfterItAreTracedAgain) {
  TempDir root;
  const ConversionSettings settings = TracedWith(root, ControllerFormat::UserDefine, "", "");
  ConversionTrace trace(settings, "P.tap", 2);
  const Lines input = {"G1 X1.", "G1 X2.", "G1 X3.", "G1 X4.", "G1 X5."};
  WriteLines(root / "P.tap", input);
  trace.Build(OpenFile(root / "P.tap"));
  // Line 3 read back cut, as a viewer gives a line too long to show.
  const TracedLineReader read = [&](LineIndex first, std::size_t count) {
    std::vector<TracedLine> lines;
    for (std::uint64_t i = first.value(); i < input.size() && lines.size() < count; ++i) lines.push_back({input[i], i != 2});
    return lines;
  };
  const auto origins = trace.OutputOrigins(LineNumber(1), 5, read);
  ASSERT_EQ(origins.size(), 5u);
  EXPECT_TRUE(origins[1].whole);
  EXPECT_FALSE(origins[2].whole);
  EXPECT_FALSE(origins[3].whole);  // the rest of its stretch
  EXPECT_TRUE(origins[4].whole);   // the next stretch starts from the kept counts
  EXPECT_NE(DescribeOrigin(origins[2]).find("may be off"), std::string::npos);
}

TEST(ConversionTrace, FewerLinesReadGiveFewerLabelsAndAStopEndsTheBuild) {
  TempDir root;
  const ConversionSettings settings = TracedWith(root, ControllerFormat::Kavrel, "O0001\r\n", "");
  Lines input(5000, "G1 X1.");
  WriteLines(root / "P.tap", input);
  ConversionTrace trace(settings, "P.tap", 16);
  EXPECT_TRUE(trace.OutputOrigins(LineNumber(1), 3, ReaderOf(input)).empty());  // not built yet
  trace.Build(OpenFile(root / "P.tap"));
  // A viewer that has counted only the first 100 lines so far.
  const Lines counted(input.begin(), input.begin() + 100);
  EXPECT_EQ(trace.OutputOrigins(LineNumber(95), 20, ReaderOf(counted)).size(), 7u);  // made of input lines 94 to 100
  EXPECT_EQ(trace.InputFates(LineNumber(99), 5, ReaderOf(counted)).size(), 2u);

  ConversionTrace stopped(settings, "P.tap", 16);
  CancelToken stop;
  stop.Request();
  EXPECT_THROW(stopped.Build(OpenFile(root / "P.tap"), stop), Cancelled);
  EXPECT_FALSE(stopped.Built());
}

}  // namespace
}  // namespace trelvane
