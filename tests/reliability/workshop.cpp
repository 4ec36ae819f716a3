/*
 * Builds the inputs for reliability runs and reads back what the runs leave behind. Program and
 * FeedProgram make CRLF-ended program texts, WriteFanucTemplates lays down a header and a footer
 * template, and ConvertArgs and ModifyArgs build the command lines that run over them. ReadFolder
 * records a folder's top-level entries as a name-to-bytes map, so a test can take one record
 * before a run and one after. Differences compares two such records and reports only names and
 * sizes. ReadShimLog turns each line of the fault shim's log into a ShimCall.
 */
#include "tests/reliability/workshop.h"

#include <fstream>
#include <sstream>

namespace trelvane::test_support {

std::string Program(std::size_t bytes, int variant) {
  std::string text = "%\r\n:0001\r\n( PART " + std::to_string(variant) + " )\r\nG91 G28 X0 Y0 Z0\r\nT1 M6\r\n"
                     "G0 G90 X0. Y0.\r\nG43 Z50. H1\r\nG97 S8000 M3\r\nG0 G90 Z5.\r\n";
  // The size is checked before each block is appended, so the text can overshoot `bytes` by up to
  // one block plus the closing blocks. If the opening blocks already reach `bytes`, no G1 block is
  // written at all.
  for (int i = 0; text.size() < bytes; ++i) {
    // The moduli keep X at or below 996, Y at or below 990 and F between 100 and 999. For example,
    // i=0 with variant=2 gives "G1 X2. Y2. F102".
    text += "G1 X" + std::to_string((i * 7 + variant) % 997) + ". Y" + std::to_string((i * 3 + variant) % 991) +
            ". F" + std::to_string(100 + (i + variant) % 900) + "\r\n";
  }
  return text + "G91 G28 Z0\r\nM30\r\n%\r\n";
}

std::string FeedProgram(int variant) {
  std::string text = "%\r\n";
  // There are always 2000 blocks whatever the variant. X runs from 0 to 1999, Y stays at the
  // variant, and F cycles through 100 to 149.
  for (int i = 0; i < 2000; ++i) {
    text += "X" + std::to_string(i) + ". Y" + std::to_string(variant) + ". F" + std::to_string(100 + i % 50) + "\r\n";
  }
  return text + "M30\r\n%\r\n";
}

void WriteFanucTemplates(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  WriteLines(folder / "fanuc.h", {"== Fanuc header", "%", "O1000", "G43 Z H01", "M03 S"});
  WriteLines(folder / "fanuc.f", {"M05", "M30", "%"});
}

FolderState ReadFolder(const std::filesystem::path& folder) {
  FolderState state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Entries that are not regular files still get a name in the map, so Differences can report
    // them as extra or missing. The std::map keeps names sorted, so reports come in name order.
    state[name] = entry.is_regular_file() ? ReadBytes(entry.path()) : std::string("<not a file>");
  }
  return state;
}

std::string Differences(const FolderState& actual, const FolderState& expected) {
  std::string text;
  // This first pass finds expected files that are missing or changed. The pass below finds extra
  // ones. Only sizes are printed, for example " a.ncd holds other bytes (10 instead of 12);".
  for (const auto& [name, bytes] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) {
      text += " " + name + " is missing;";
    } else if (it->second != bytes) {
      text += " " + name + " holds other bytes (" + std::to_string(it->second.size()) + " instead of " +
              std::to_string(bytes.size()) + ");";
    }
  }
  for (const auto& [name, bytes] : actual) {
    if (!expected.count(name)) text += " " + name + " is extra;";
  }
  // An empty text means neither pass found a difference.
  return text.empty() ? "the same" : text;
}

void CopyFiles(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    // Subfolders and other non-regular entries are skipped, and nothing below `from` is copied.
    if (entry.is_regular_file()) {
      std::filesystem::copy_file(entry.path(), to / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

bool IsHiddenTemporary(const std::string& name) {
  auto endsWith = [&](const char* end) {
    const std::string e = end;
    return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  // For example, ".x.part" is true, while ".x.ncd", "a.tmp" and "" are all false.
  return !name.empty() && name[0] == '.' && !endsWith(".ncd") && !endsWith(".tmp");
}

std::vector<ShimCall> ReadShimLog(const std::filesystem::path& log) {
  std::vector<ShimCall> calls;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    ShimCall call;
    std::istringstream fields(line);
    // The first two whitespace-separated fields are the number and the call. What follows, minus
    // one leading blank, is the path.
    fields >> call.number >> call.call;
    std::string rest;
    std::getline(fields, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    // For example, "12 rename /w/.a -> /w/a.ncd" gives path "/w/.a" and newPath "/w/a.ncd".
    const std::size_t arrow = rest.find(" -> ");
    if (arrow != std::string::npos) {
      call.newPath = rest.substr(arrow + 4);
      rest.resize(arrow);
    }
    call.path = rest;
    calls.push_back(call);
  }
  return calls;
}

std::vector<std::string> ConvertArgs(const std::filesystem::path& templates, const std::filesystem::path& out,
                                     const std::vector<std::filesystem::path>& inputs) {
  // The input paths come after "--", by the usual convention that nothing after it is read as an
  // option.
  std::vector<std::string> args = {"convert", "-f", "fanuc", "-t", templates.string(), "-o", out.string(), "--"};
  for (const auto& input : inputs) args.push_back(input.string());
  return args;
}

std::vector<std::string> ModifyArgs(const std::vector<std::filesystem::path>& programs) {
  std::vector<std::string> args = {"modify", "--feed", "800", "--spindle", "1500", "--"};
  for (const auto& program : programs) args.push_back(program.string());
  return args;
}

}  // namespace trelvane::test_support
