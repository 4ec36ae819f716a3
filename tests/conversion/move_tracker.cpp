/*
 * Turns the lines of a G-code program into a list of Move records and compares two such lists, to
 * check a converted program against its source. SplitLines cuts raw bytes into lines. MovesOf
 * reads each line through Words and carries the modal state (motion, feed, units, plane, work
 * offset, distance mode and axis positions) from line to line. It emits a Move for each line in
 * the requested range that has an axis word. CompareMoves walks two lists in step and reports the
 * first difference or a count mismatch, treating any value the source leaves unknown as a match.
 */
#include "tests/conversion/move_tracker.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace trelvane::test_support {
namespace {

// The words of one line: comments, blanks, the block number, a block delete
// and tape marks taken out; letters in upper case.
std::multimap<char, double> Words(const std::string& line, bool& programNumber) {
  // Parenthesised text is dropped by counting depth: '(' raises it before the copy test and ')'
  // lowers it after, so neither bracket is kept. A ';' outside brackets ends the line.
  std::string text;
  int depth = 0;
  for (char c : line) {
    if (c == '(') ++depth;
    if (depth == 0 && c == ';') break;
    if (depth == 0 && c != ' ' && c != '\t') text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c == ')' && depth > 0) --depth;
  }
  std::multimap<char, double> words;
  programNumber = false;
  if (text.empty() || text[0] == '%') return words;
  if (text[0] == '/') text.erase(0, 1);
  // After an optional leading '/', a line starting with ':' or 'O' is flagged as a program number
  // and gives no words.
  if (text[0] == ':' || text[0] == 'O') {
    programNumber = true;
    return words;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    const char letter = text[i++];
    // A number: a sign, digits and a point, nothing else ("X20.Y15." is two words).
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
    // A letter with no number after it gets 0, since atof of an empty string returns 0;
    // "G1X-2.5F100" gives G 1, X -2.5 and F 100.
    const double value = std::atof(text.substr(start, i - start).c_str());
    // The multimap orders words by letter and keeps line order only among words with the same
    // letter.
    if (letter != 'N') words.emplace(letter, value);
  }
  return words;
}

// Values come from atof, so codes are compared with a small tolerance rather than ==.
bool Is(double a, double b) { return std::fabs(a - b) < 1e-9; }

std::string Show(const std::optional<double>& value) {
  if (!value) return "?";
  std::ostringstream out;
  out << *value;
  return out.str();
}

std::string Describe(const Move& move) {
  std::ostringstream out;
  out << "line " << move.line << " G" << Show(move.motion) << " to";
  const char axes[] = "XYZABC";
  for (std::size_t a = 0; a < move.end.size(); ++a) out << " " << axes[a] << Show(move.end[a]);
  out << " F" << Show(move.feed) << " units G" << Show(move.units);
  return out.str();
}

// True when `converted` holds `program`'s value: anything, where the program's is unknown.
bool Holds(const std::optional<double>& program, const std::optional<double>& converted) {
  return !program || (converted && Is(*program, *converted));
}

}  // namespace

// Lines are numbered from 1, and from and to are inclusive line numbers; every line is still read,
// so state set before from carries into the kept moves.
std::vector<Move> MovesOf(const std::vector<std::string>& lines, std::size_t from, std::size_t to, bool siemens) {
  std::vector<Move> moves;
  Move state;  // the modal state, kept in a Move's fields
  std::optional<double> lastMotion;  // G0 to G3 in effect when a cycle ends
  std::optional<double> distance;
  const std::string axes = "XYZABC";
  for (std::size_t n = 1; n <= lines.size(); ++n) {
    bool programNumber = false;
    const std::multimap<char, double> words = Words(lines[n - 1], programNumber);
    bool positionsOfTheirOwn = false;  // G28, G30, G53, G92: not a move in the work coordinates
    for (const auto& [letter, value] : words) {
      if (letter == 'F') state.feed = value;
      if (letter != 'G') continue;
      // lastMotion remembers the last G0 to G3 so that G80 can restore it; if none was seen, G80
      // leaves the motion unknown.
      if (Is(value, 0) || Is(value, 1) || Is(value, 2) || Is(value, 3)) state.motion = lastMotion = value;
      for (double cycle : {73.0, 74.0, 76.0, 81.0, 82.0, 83.0, 84.0, 85.0, 86.0, 87.0, 88.0, 89.0}) {
        if (Is(value, cycle)) state.motion = value;
      }
      if (Is(value, 80)) state.motion = lastMotion;
      if (Is(value, 90) || Is(value, 91)) distance = value;
      if (Is(value, 20) || Is(value, 21)) state.units = value;
      // With siemens set, G70 and G71 become 20 and 21 (70 - 50 = 20), so they compare equal to
      // G20 and G21.
      if (siemens && (Is(value, 70) || Is(value, 71))) state.units = value - 50;
      if (Is(value, 17) || Is(value, 18) || Is(value, 19)) state.plane = value;
      // Only whole codes G54 to G59 count as work offsets; G54.1 fails the rounding test.
      if (value > 53.5 && value < 59.5 && Is(value, std::round(value))) state.workOffset = value;
      if (Is(value, 28) || Is(value, 30) || Is(value, 53) || Is(value, 92)) positionsOfTheirOwn = true;
    }
    bool axisWord = false;
    for (const auto& [letter, value] : words) axisWord = axisWord || axes.find(letter) != std::string::npos;
    // A line with no axis word gives no Move but has still updated the state.
    if (!axisWord) continue;
    if (positionsOfTheirOwn) {
      // The axes named go where the machine's references say, unknown here.
      for (const auto& [letter, value] : words) {
        const std::size_t a = axes.find(letter);
        if (a != std::string::npos) state.end[a].reset();
      }
      continue;
    }
    Move move = state;
    move.line = n;
    move.centre = {};
    move.cycle = {};
    // Only the cycle codes set motion above 70, since lastMotion holds only 0 to 3.
    const bool cycle = move.motion && *move.motion > 70;
    for (const auto& [letter, value] : words) {
      const std::size_t a = axes.find(letter);
      if (cycle && letter == 'Z') {
        move.cycle[0] = value;  // the depth, not where the cycle ends
        continue;
      }
      if (a != std::string::npos) {
        // With no G90 or G91 seen, positions are absolute. An incremental word on an unknown axis
        // keeps it unknown: G91 X5 after G28 X0 leaves X unset.
        const bool incremental = distance && Is(*distance, 91);
        if (!incremental) {
          state.end[a] = value;
        } else if (state.end[a]) {
          state.end[a] = *state.end[a] + value;
        }
      }
      const std::string centreLetters = "IJKR";
      const std::size_t c = centreLetters.find(letter);
      // I, J, K and R fill centre slots 0 to 3 and are not modal, as centre is cleared for each
      // move.
      if (c != std::string::npos) move.centre[c] = value;
      if (cycle && letter == 'Q') move.cycle[1] = value;
      if (cycle && letter == 'P') move.cycle[2] = value;
    }
    move.end = state.end;
    // A rapid carries no feed, so only the move's feed is cleared; state keeps it for later feed
    // moves.
    if (move.motion && Is(*move.motion, 0)) move.feed.reset();
    if (n >= from && n <= to) moves.push_back(move);
  }
  return moves;
}

std::optional<std::string> CompareMoves(const std::vector<Move>& program, const std::vector<Move>& converted) {
  for (std::size_t i = 0; i < program.size() && i < converted.size(); ++i) {
    const Move& p = program[i];
    const Move& c = converted[i];
    // The first converted move may leave motion unknown; elsewhere motion must match wherever the
    // program's is known.
    bool same = (i == 0 && !c.motion) || Holds(p.motion, c.motion);
    for (std::size_t a = 0; a < p.end.size(); ++a) same = same && Holds(p.end[a], c.end[a]);
    // Centre and cycle words must be present in both or neither, so an extra R in the converted
    // move is a difference.
    for (std::size_t k = 0; k < p.centre.size(); ++k) same = same && p.centre[k].has_value() == c.centre[k].has_value() && Holds(p.centre[k], c.centre[k]);
    for (std::size_t k = 0; k < p.cycle.size(); ++k) same = same && p.cycle[k].has_value() == c.cycle[k].has_value() && Holds(p.cycle[k], c.cycle[k]);
    same = same && Holds(p.feed, c.feed) && Holds(p.units, c.units) && Holds(p.plane, c.plane) &&
           Holds(p.workOffset, c.workOffset);
    // The reported number is the 1-based position in the lists; Describe adds the line numbers.
    if (!same) return "move " + std::to_string(i + 1) + ": program " + Describe(p) + ", converted " + Describe(c);
  }
  // A differing move is reported before a length mismatch.
  if (program.size() != converted.size()) {
    return std::to_string(program.size()) + " moves in the program, " + std::to_string(converted.size()) +
           " in the converted program";
  }
  return std::nullopt;
}

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    line.clear();
    // CR LF counts as one line end; a lone CR or LF also ends a line, and two ends in a row give
    // an empty line.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  // A trailing line end adds no empty line: "a\r\nb\n\nc" gives a, b, an empty line and c.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace trelvane::test_support
