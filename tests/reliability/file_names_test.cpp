// File and folder names that a shell would misread (blanks, quotes,
// semicolons, command substitutions, a leading dash, glob characters, bytes
// that are not UTF-8) are only ever names: trelvane-cli converts and
// modifies such programs like any other, writes the name into the Kavrel
// comment byte for byte (unless a parenthesis in it would end or nest that
// comment), and never runs anything through a shell.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/path_text.h"
#include "tests/reliability/workshop.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;

// Stems of programs. None holds a capital F or S, "G1 " or "( ", so Modify's
// and the body filter's rules leave the lines that carry them alone. A file
// named "PWNED" anywhere would mean a shell ran one of them.
#ifdef _WIN32
// Windows refuses control characters, quotes, "*?|<>" and a trailing blank in
// names, and takes a backslash for a separator; its own shell reads "%", "^"
// and "&".
const std::vector<std::string> kHostileStems = {
    "two  blanks",
    "it's 'quoted'",
    "semi;colon & echo x ^& more",
    "$(touch PWNED)",
    "`touch PWNED`",
    "%PATH% and !x!",
    "-leading dash",
    "--help",
    "non-ascii \xc3\xa9\xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac",
};
#else
const std::vector<std::string> kHostileStems = {
    "two  blanks and a trailing one ",
    "it's \"quoted\"",
    "semi;colon && echo x >PWNED",
    "$(touch PWNED)",
    "`touch PWNED`",
    "-leading dash",
    "--help",
    "*glob?[ab]{c,d}",
    "back\\slash|pipe",
    "non-ascii \xc3\xa9\xe2\x82\xac latin-1 \xe9 invalid \xff\xfe",
};
#endif
// A model name cannot hold a parenthesis (it would end or nest the Kavrel
// comment): its command substitution is the other kind.
const std::string kHostileModel = "M; `touch PWNED` $HOME 'q' \"d\"";

bool HoldsAParenthesis(const std::string& stem) { return stem.find_first_of("()") != std::string::npos; }

// The program a stem gives before and after "modify --feed 800": Kavrel
// writes the model and the name into its comment; Fanuc, which converts the
// names Kavrel refuses, writes neither.
std::string Converted(const std::string& stem, const char* feed) {
  const std::string programNumber =
      HoldsAParenthesis(stem) ? "O0001" : "O0001( " + kHostileModel + "-" + stem + ".ncd )";
  return CrLf({"%", programNumber, "G1 X1. Y2. F100", std::string("X3. Y4. F") + feed, "M30", "%"});
}

bool AnyPwned(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().find("PWNED") == 0) return true;
  }
  return false;
}

TEST(HostileNames, ConvertAndModifyTreatThemAsNamesOnly) {
  TempDir root;
  const fs::path templates = root / "templates";
  const fs::path in = root / "in 'dir'; $(x)";
  const fs::path out = root / "-out dir & more";
  const fs::path cwd = root / "cwd";
  for (const fs::path& folder : {templates, in, out, cwd}) fs::create_directories(folder);
  for (const char* format : {"kavrel", "fanuc"}) {
    WriteLines(templates / (std::string(format) + ".h"), {"%", "O0001"});
    WriteLines(templates / (std::string(format) + ".f"), {"M30", "%"});
  }
  std::vector<std::string> convert = {"convert", "-f", "kavrel", "-m", kHostileModel, "-t", templates.string(),
                                      "-o", out.string(), "--"};
  std::vector<std::string> convertFanuc = {"convert", "-f", "fanuc", "-t", templates.string(), "-o", out.string(),
                                           "--"};
  std::vector<std::string> modify = {"modify", "-F", "800", "--"};
  for (const std::string& stem : kHostileStems) {
    WriteLines(Join(in, stem + ".tap"), {"%", "G1 X1. Y2. F100", "X3. Y4. F100", "M30", "%"});
    convert.push_back(Join(in, stem + ".tap").string());
    if (HoldsAParenthesis(stem)) convertFanuc.push_back(Join(in, stem + ".tap").string());
    modify.push_back(Join(out, stem + ".ncd").string());
  }
  CliOptions options;
  options.workingFolder = cwd;

  // Kavrel refuses the names with a parenthesis and converts the others.
  CliOutcome converted = RunCli(convert, options);
  EXPECT_EQ(converted.exitCode, 1) << converted.err;
  for (const std::string& stem : kHostileStems) {
    if (HoldsAParenthesis(stem)) {
      EXPECT_FALSE(fs::exists(Join(out, stem + ".ncd"))) << stem;
      EXPECT_NE(converted.err.find(stem + ".tap: cannot convert"), std::string::npos) << converted.err;
    } else {
      EXPECT_EQ(ReadBytes(Join(out, stem + ".ncd")), Converted(stem, "100")) << stem;
    }
  }
  CliOutcome fanuc = RunCli(convertFanuc, options);
  ASSERT_EQ(fanuc.exitCode, 0) << fanuc.err;
  for (const std::string& stem : kHostileStems) {
    EXPECT_EQ(ReadBytes(Join(out, stem + ".ncd")), Converted(stem, "100")) << stem;
  }

  CliOutcome modified = RunCli(modify, options);
  ASSERT_EQ(modified.exitCode, 0) << modified.err;
  for (const std::string& stem : kHostileStems) {
    EXPECT_EQ(ReadBytes(Join(out, stem + ".ncd")), Converted(stem, "800")) << stem;
  }
  EXPECT_EQ(FileNames(out).size(), kHostileStems.size()) << "only the programs, no temporary file";
  EXPECT_FALSE(AnyPwned(root.path())) << "a name was run through a shell";
  EXPECT_TRUE(FileNames(cwd).empty());
}

#ifndef _WIN32  // Windows refuses control characters in names before any format sees them
// A name with a control character would break the Kavrel comment it is
// written into, one with a ")" would end it early and leave the rest to run
// as G-code, one with a "(" would nest a comment: that program fails, named
// harmlessly on the terminal, and the others are converted. Formats that
// never write the name convert it.
TEST(HostileNames, AControlCharacterOrAParenthesisInANameFailsThatKavrelProgramOnly) {
  TempDir root;
  WriteLines(root / "kavrel.h", {"O0001"});
  WriteLines(root / "kavrel.f", {"M30"});
  WriteLines(root / "fanuc.h", {"O1000"});
  WriteLines(root / "fanuc.f", {"M30"});
  fs::create_directories(root / "out");
  const std::vector<std::string> stems = {"tab\there", "new\nline G0 Z-50.", "title\x1b]0;x\x07",
                                          "x) G0 Z-50. (", "bracket (rev B)"};
  std::vector<std::string> args = {"convert", "-f", "kavrel", "-t", root.path().string(), "-o",
                                   (root / "out").string()};
  for (const std::string& stem : stems) {
    WriteLines(root / (stem + ".tap"), {"G1 X1."});
    args.push_back((root / (stem + ".tap")).string());
  }
  WriteLines(root / "plain.tap", {"G1 X1."});
  args.push_back((root / "plain.tap").string());

  CliOutcome kavrel = RunCli(args);
  EXPECT_EQ(kavrel.exitCode, 1);
  EXPECT_EQ(FileNames(root / "out"), (std::vector<std::string>{"plain.ncd"}));
  EXPECT_NE(kavrel.err.find("tab\\x09here.tap: cannot convert"), std::string::npos) << kavrel.err;
  EXPECT_NE(kavrel.err.find("x) G0 Z-50. (.tap: cannot convert"), std::string::npos) << kavrel.err;
  EXPECT_NE(kavrel.err.find("its name holds \")\""), std::string::npos) << kavrel.err;
  EXPECT_NE(kavrel.err.find("bracket (rev B).tap: cannot convert"), std::string::npos) << kavrel.err;
  EXPECT_NE(kavrel.err.find("its name holds \"(\""), std::string::npos) << kavrel.err;
  EXPECT_EQ(kavrel.err.find('\x1b'), std::string::npos) << "an escape reached the terminal";
  EXPECT_EQ(kavrel.err.find('\t'), std::string::npos);

  args[2] = "fanuc";
  CliOutcome fanuc = RunCli(args);
  EXPECT_EQ(fanuc.exitCode, 0) << fanuc.err;
  EXPECT_EQ(FileNames(root / "out").size(), stems.size() + 1);
}

#endif

// A name that begins with a dash is an option unless it comes after "--" or
// as a path: told apart, it is converted; not told apart, it is refused as an
// option and nothing is written.
TEST(HostileNames, ALeadingDashIsAnOptionUntilItIsMarkedAsAName) {
  TempDir root;
  WriteLines(root / "kavrel.h", {"O0001"});
  WriteLines(root / "kavrel.f", {"M30"});
  fs::create_directories(root / "out");
  WriteLines(root / "-o.tap", {"G1 X1."});
  CliOptions inRoot;
  inRoot.workingFolder = root.path();
  const std::vector<std::string> options = {"convert", "-f", "kavrel", "-t", root.path().string(), "-o",
                                            (root / "out").string()};

  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> args = options;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  CliOutcome bare = RunCli(with({"-o.tap"}), inRoot);
  EXPECT_EQ(bare.exitCode, 2) << bare.err;
  EXPECT_TRUE(FileNames(root / "out").empty());

  for (const std::vector<std::string>& tail : {std::vector<std::string>{"--", "-o.tap"}, {"./-o.tap"}}) {
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    CliOutcome run = RunCli(with(tail), inRoot);
    EXPECT_EQ(run.exitCode, 0) << tail.back() << ": " << run.err;
    EXPECT_EQ(ReadBytes(root / "out" / "-o.ncd"), CrLf({"O0001( -o.ncd )", "G1 X1.", "M30"})) << tail.back();
  }
}

}  // namespace
}  // namespace trelvane::test_support
