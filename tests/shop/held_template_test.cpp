// A template read once per program: its lines as a file reader splits them,
// the refusal of an empty one, and the check that the file still holds the
// bytes the program was made from.

#include "shop/held_template.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/file_error.h"
#include "files/line_reader.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::InPlaceWriter;
using test_support::TempDir;
using test_support::WriteBytes;
using Lines = std::vector<std::string>;

Lines ByLineReader(const std::filesystem::path& path) {
  LineReader reader(path);
  Lines lines;
  std::string_view line;
  while (reader.Next(line)) lines.emplace_back(line);
  return lines;
}

TEST(HeldTemplate, SplitsItsBytesAsTheFileReaderSplitsTheFile) {
  const std::string shapes[] = {
      "%\r\nO1000\r\n",    "== note\r\nG43 Z H01", "A\nB\rC\r\nD",     "A\r\r\nB",  "A\n\rB",
      "\r\n",              "\r\n\r\nA\r\n\r\n",    "M30\r",            "M30\r\n\n", "X",
      std::string("\xB0\xFF\x01\t \r\n", 7)};
  for (const std::string& bytes : shapes) {
    TempDir dir;
    WriteBytes(dir / "fanuc.h", bytes);
    const HeldTemplate held(dir / "fanuc.h", "header template");
    Lines lines;
    ForEachLineOf(held.bytes(), [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, ByLineReader(dir / "fanuc.h")) << testing::PrintToString(bytes);
    EXPECT_EQ(held.lines(), static_cast<long long>(lines.size())) << testing::PrintToString(bytes);
    EXPECT_EQ(held.bytes(), bytes);
  }
}

// Templates a conversion must not use, and what it says.
struct RefusalCase {
  const char* name;
  std::string bytes;
  const char* says;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class HeldTemplateRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HeldTemplateRefusal, FailsNamingTheFile) {
  TempDir dir;
  WriteBytes(dir / "fanuc.f", GetParam().bytes);
  try {
    HeldTemplate held(dir / "fanuc.f", "footer template");
    FAIL() << "used";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), "cannot use \"" + (dir / "fanuc.f").string() + "\": " + GetParam().says);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Templates, HeldTemplateRefusal,
    ::testing::Values(
        RefusalCase{"LargerThanATemplateIs", std::string(HeldTemplate::kMaxBytes + 1, 'X'),
                    "the footer template is larger than 1 MiB; a template is a few lines of text"}),
    [](const ::testing::TestParamInfo<RefusalCase>& tc) { return std::string(tc.param.name); });

TEST(HeldTemplate, AnEmptyTemplateOrOneOfNotesOnlyIsRead) {
  TempDir dir;
  WriteBytes(dir / "siemens.f", "== no footer on this machine\r\n");
  EXPECT_EQ(HeldTemplate(dir / "siemens.f", "footer template").lines(), 1);
  WriteBytes(dir / "siemens.f", "");
  EXPECT_EQ(HeldTemplate(dir / "siemens.f", "footer template").lines(), 0);
}

// What happens to the template file after it was read.
struct ChangeCase {
  const char* name;
  // Writes through a map made before the template is read (Windows lets
  // nothing else write to, shorten or replace a mapped file).
  bool inPlace;
  std::function<void(const std::filesystem::path&, std::optional<InPlaceWriter>&)> change;
  bool noticed;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class HeldTemplateChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(HeldTemplateChange, IsNoticedUnlessTheBytesAreTheSame) {
  TempDir dir;
  const std::string bytes = "%\r\nO1000\r\nG43 Z H01\r\nM03 S\r\n";
  WriteBytes(dir / "fanuc.h", bytes);
  std::optional<InPlaceWriter> writer;
  if (GetParam().inPlace) writer.emplace(dir / "fanuc.h");
  const HeldTemplate held(dir / "fanuc.h", "header template");
  GetParam().change(dir / "fanuc.h", writer);
  if (!GetParam().noticed) {
    EXPECT_NO_THROW(held.CheckUnchanged("being converted"));
    return;
  }
  try {
    held.CheckUnchanged("being converted");
    FAIL() << "not noticed";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), "cannot use \"" + (dir / "fanuc.h").string() +
                                "\": it changed while being converted; nothing made from it was kept");
  }
  EXPECT_EQ(held.bytes(), bytes) << "what the program was made from stays as it was read";
}

const std::vector<ChangeCase> kHeldTemplateChangeCases = {
        ChangeCase{"Untouched", false, [](auto&, auto&) {}, false},
        ChangeCase{"SameBytesWrittenAgainInPlace", true, [](auto&, auto& w) { w->Write(3, "O1000"); }, false},
        // The size and the times stay: only the bytes tell.
        ChangeCase{"OtherBytesInPlaceSameSizeAndTimes", true, [](auto&, auto& w) { w->Write(3, "O2000"); }, true},
        ChangeCase{"Appended", false,
                   [](const std::filesystem::path& p, auto&) {
                     WriteBytes(p, "%\r\nO1000\r\nG43 Z H01\r\nM03 S\r\nM08\r\n");
                   },
                   true},
        ChangeCase{"EmptiedByAnEditor", false, [](const std::filesystem::path& p, auto&) { WriteBytes(p, ""); }, true},
        // The held template is not kept open, so Windows lets an editor's
        // save or an upgrade replace it: the same bytes in another file.
        ChangeCase{"ReplacedByARename", false,
                   [](const std::filesystem::path& p, auto&) {
                     WriteBytes(p.string() + ".new", "%\r\nO1000\r\nG43 Z H01\r\nM03 S\r\n");
                     std::filesystem::rename(p.string() + ".new", p);
                   },
                   true},
        ChangeCase{"Removed", false, [](const std::filesystem::path& p, auto&) { std::filesystem::remove(p); }, true},
};

INSTANTIATE_TEST_SUITE_P(
    Changes, HeldTemplateChange, ::testing::ValuesIn(kHeldTemplateChangeCases),
    [](const ::testing::TestParamInfo<ChangeCase>& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace trelvane
